// The compiled tokeniser's work on the engine's messages, without the engine: reading the text
// from the input message and writing one key word at a time into the output message, with the
// results of PRC_TXT_KEYWORDS in PSQL (the key-word rule of keywords/). Kept apart from the
// engine's interfaces so that the fuzz target runs exactly this code.
#pragma once

#include "keywords/keywords.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quarrion::udr {

// Where a field lies in a message: its value, its NULL flag (a 16-bit integer, nonzero for
// NULL) and, for a VARCHAR, its declared length in bytes (the value is a 16-bit length and
// then that many bytes at most).
struct Field {
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned length = 0;
};

// The fields of PRC_TXT_KEYWORDS ("Txt" VARCHAR CHARACTER SET NONE, "WithPrefix" SMALLINT)
// RETURNS ("Word" VARCHAR(60) CHARACTER SET UTF8, "IsPrefix" SMALLINT), and the sizes of the
// two messages, which hold them whole.
struct Layout {
    Field text, withPrefix;
    Field word, isPrefix;
    unsigned inSize = 0, outSize = 0;

    // True when every field lies inside its message, the word field takes any key word
    // (60 characters of up to four bytes) and no two of the output message's pieces overlap.
    bool valid() const;
};

// One call's key words, in text order.
class KeyWordCursor {
public:
    enum class Opened { Words, NotUtf8 };

    // Reads the input message (layout.inSize bytes, as laid out by a valid layout). A NULL or
    // empty text has no key words; a text that is not well-formed UTF-8 is refused before any
    // word. A length beyond the declared one is taken as the declared one.
    Opened open(const unsigned char* in, const Layout& layout);

    // Writes the next key word and its prefix flag into the output message (layout.outSize
    // bytes); false when there is none left.
    bool next(unsigned char* out, const Layout& layout);

private:
    std::vector<keywords::KeyWord> words_;
    std::size_t at_ = 0;
    bool withPrefix_ = false;
};

} // namespace quarrion::udr
