// Failure types and the assembly of a database error's message.
#include "db/errors.h"

namespace quarrion::db {

ListIndexError::ListIndexError(int index)
    : Error("List index out of bounds (" + std::to_string(index) + ")") {}

SilentAbort::SilentAbort() : Error(kOperationAborted) {}

namespace {
bool isControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// Length of the UTF-8 sequence that starts with byte c (1 for stray continuation bytes).
std::size_t sequenceLength(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    return 1;
}
} // namespace

std::string trimControl(const std::string& s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && isControl(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && isControl(static_cast<unsigned char>(s[end - 1]))) --end;
    return s.substr(begin, end - begin);
}

std::string cutUtf8Bytes(const std::string& s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    // The first byte dropped is s[maxBytes]; when it continues a character, that character
    // straddles the cut and goes too (at most three steps back, for malformed text).
    std::size_t end = maxBytes;
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++k)
        --end;
    if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = maxBytes;
    return s.substr(0, end);
}

std::string cutUtf8Chars(const std::string& s, std::size_t maxChars) {
    std::size_t pos = 0, chars = 0;
    while (pos < s.size() && chars < maxChars) {
        std::size_t len = sequenceLength(static_cast<unsigned char>(s[pos]));
        // A sequence cut short or with a bad continuation byte counts as one byte.
        for (std::size_t k = 1; k < len; ++k) {
            if (pos + k >= s.size() || (static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        pos += len;
        ++chars;
    }
    return s.substr(0, pos);
}

std::string assembleDatabaseMessage(long code, int sqlCode, const std::vector<std::string>& lines,
                                    const std::string& exceptionText) {
    if (sqlCode == -836) return trimControl(exceptionText);
    std::string message =
        "ISC ERROR CODE:" + std::to_string(code) + "\r\n\r\nISC ERROR MESSAGE:\r\n";
    std::string previous;
    bool first = true;
    for (const std::string& raw : lines) {
        const std::string line = trimControl(raw);
        const bool skip = (first && line.empty()) || (!first && line == previous);
        first = false;
        if (skip) continue;
        message += line + "\r\n";
        previous = line;
    }
    return cutUtf8Chars(message, 255);
}

} // namespace quarrion::db
