// The key-word rule: separators, folding and splitting, over UTF-8 and UTF-16 text.
#include "keywords/keywords.h"

#include <unicode/uchar.h>

namespace quarrion::keywords {

namespace {

// Splits text into lower-cased key words. Both encodings take one path: decodeAt yields a code
// point, isSeparator decides whether it ends a run, fold lowers it and appendUtf8 writes it, so
// words are UTF-8 even when the input is UTF-16. Malformed input raises no error; it becomes
// U+FFFD, which is not a separator and so counts as a character of the word.
constexpr char32_t kReplacement = 0xFFFD;

// One code point of the input and the code units it takes.
struct Decoded {
    char32_t c;
    std::size_t length;
};

// Decodes the code point at i (i < s.size()); a malformed sequence gives U+FFFD for its first
// byte only, so that decoding resumes at the next byte.
Decoded decodeAt(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t c;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    // Must precede the loop, which reads up to n - 1 bytes past i.
    if (i + n > s.size()) return {kReplacement, 1};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {kReplacement, 1};
        c = (c << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 passes the loop but gives 0, below 0x800. E2 82
    // AC gives 0x20AC and passes.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kReplacement, 1};
    return {c, n};
}

Decoded decodeAt(std::u16string_view s, std::size_t i) {
    const char16_t u = s[i];
    if (u < 0xD800 || u > 0xDFFF) return {u, 1};
    // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 + 0xF400
    // + 0x200 = 0x1F600. A lone one takes a single unit, so the next unit is decoded on its own.
    if (u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        return {0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00), 2};
    return {kReplacement, 1};
}

// Does not check c: the caller must pass a code point up to U+10FFFF that is no surrogate, as
// decodeAt does.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Positions are code units of the input, with end exclusive: "ab* c" gives ab at 0 to 2 with
// prefix set, then c at 4 to 5.
template <typename View> std::vector<KeyWord> splitText(View text) {
    std::vector<KeyWord> words;
    KeyWord current;
    std::size_t characters = 0; // in the current run
    bool inWord = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = decodeAt(text, i);
        if (isSeparator(d.c)) {
            if (inWord) {
                current.end = i;
                // Only a star directly after the word marks it; in "ab *" the blank has already
                // closed the word.
                current.prefix = d.c == U'*';
                words.push_back(std::move(current));
                current = KeyWord{};
                inWord = false;
            }
        } else {
            if (!inWord) {
                current.begin = i;
                characters = 0;
                inWord = true;
            }
            // Characters past the limit are dropped, yet the run goes on, so end still covers the
            // whole run and the rest does not become a second word.
            if (characters++ < kMaxLength) appendUtf8(current.word, fold(d.c));
        }
        i += d.length;
    }
    // A word that reaches the end of the text has no separator to close it.
    if (inWord) {
        current.end = i;
        words.push_back(std::move(current));
    }
    return words;
}

} // namespace

bool isSeparator(char32_t c) {
    if (c < 0x80)
        return !((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'));
    // U+0080 to U+00BF, the multiplication and division signs, and the general punctuation block.
    return c <= 0xBF || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F);
}

char32_t fold(char32_t c) {
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
    // Maps one code point to one, independent of locale, so folding keeps the character count.
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string fold(std::string_view utf8) {
    std::string out;
    // Only an estimate, as folding can change a character's byte length.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        appendUtf8(out, fold(d.c));
        i += d.length;
    }
    return out;
}

std::vector<KeyWord> split(std::string_view utf8) { return splitText(utf8); }
std::vector<KeyWord> split(std::u16string_view utf16) { return splitText(utf16); }

// Duplicates are judged after folding and cutting, so "Ab ab" gives one entry; positions and
// prefix marks are lost.
std::set<std::string> distinct(std::string_view utf8) {
    std::set<std::string> out;
    for (KeyWord& k : split(utf8)) out.insert(std::move(k.word));
    return out;
}

bool wellFormed(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        // A malformed sequence decodes as U+FFFD of one byte; the character itself takes three.
        if (d.c == kReplacement && d.length == 1) return false;
        i += d.length;
    }
    return true;
}

std::vector<char32_t> decodeUtf8(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        out.push_back(d.c);
        i += d.length;
    }
    return out;
}

std::string encodeUtf8(char32_t c) {
    std::string out;
    appendUtf8(out, c);
    return out;
}

} // namespace quarrion::keywords
