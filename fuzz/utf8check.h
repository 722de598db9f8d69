// Strict UTF-8 facts that the fuzz targets check the text helpers against: which bytes of a
// string belong to a well-formed sequence (no overlong forms, no surrogates, nothing above
// U+10FFFF), and how many code points a well-formed string holds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarrion::fuzz {

// Length of the well-formed sequence starting at s[i], or 0 when none starts there.
inline std::size_t wellFormedAt(const std::string& s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c == 0xE0) {
        len = 3;
        lo = 0xA0;
    } else if (c == 0xED) {
        len = 3;
        hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF)
        len = 3;
    else if (c == 0xF0) {
        len = 4;
        lo = 0x90;
    } else if (c == 0xF4) {
        len = 4;
        hi = 0x8F;
    } else if (c >= 0xF1 && c <= 0xF3)
        len = 4;
    else
        return 0;
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return len;
}

// For each byte position p in 0..size: true when cutting s before p splits no well-formed
// sequence.
inline std::vector<bool> cutPoints(const std::string& s) {
    std::vector<bool> ok(s.size() + 1, true);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = wellFormedAt(s, i);
        if (len == 0) {
            ++i;
            continue;
        }
        for (std::size_t k = 1; k < len; ++k) ok[i + k] = false;
        i += len;
    }
    return ok;
}

inline bool isWellFormed(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = wellFormedAt(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Code points of a well-formed string.
inline std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The bytes as C-style escapes, for the report of a failed property.
inline std::string escaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
    }
    return out;
}

inline bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace quarrion::fuzz

// Fails the run loudly with what went wrong.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
