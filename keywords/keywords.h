// The key-word rule of the text database on the client: how a text splits into key words and
// how they are folded, exactly as the database's tokeniser (PRC_TXT_KEYWORDS) does it. The hit
// display marks the words a search found with it, and the benchmark counts key words with it.
// No Qt here: the benchmark links this library too.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarrion::keywords {

// A key word holds at most this many characters (code points); a longer run of word
// characters gives its first 60, folded.
inline constexpr std::size_t kMaxLength = 60;

// Separators: every ASCII character other than A-Z, a-z, 0-9; U+0080..U+00BF; U+00D7 and U+00F7;
// U+2000..U+206F. Every other character is a word character.
bool isSeparator(char32_t c);

// The database's LOWER in UTF8: the simple (one character to one character) lowercase mapping of
// ICU, the library the server folds with.
char32_t fold(char32_t c);
std::string fold(std::string_view utf8);

// One key word of a text, in text order.
struct KeyWord {
    std::string word;      // folded, cut to kMaxLength characters, UTF-8
    std::size_t begin = 0; // where the run of word characters starts, in code units of the input
    std::size_t end = 0;   // one past its last code unit (the whole run, also when cut)
    bool prefix = false;   // the run is directly followed by '*' (a prefix search term)

    bool operator==(const KeyWord&) const = default;
};

// The key words of a text, repeats included, as PRC_TXT_KEYWORDS(text, 1) gives them. Offsets
// are in bytes for UTF-8 input and in UTF-16 code units for UTF-16 input. Malformed input (which
// the database refuses) decodes each bad byte or lone surrogate as U+FFFD, a word character.
std::vector<KeyWord> split(std::string_view utf8);
std::vector<KeyWord> split(std::u16string_view utf16);

// The distinct key words of a text.
std::set<std::string> distinct(std::string_view utf8);

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequence): the texts the database accepts.
bool wellFormed(std::string_view utf8);

// UTF-8 helpers with the same decoding of malformed input.
std::vector<char32_t> decodeUtf8(std::string_view utf8);
std::string encodeUtf8(char32_t c);

} // namespace quarrion::keywords
