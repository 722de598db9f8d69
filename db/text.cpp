// The database layer's pure text helpers: placeholders, plans, number text, UTF-8 cuts and
// the assembly of a database error's message.
#include "db/text.h"

#include "db/errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quarrion::db {

namespace {
// Character classes by ASCII alone: a locale must not turn a byte of a UTF-8 sequence into a
// letter or a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isIdentStart(char c) { return isAlpha(c) || c == '_'; }
// A digit or "$" may continue a name but not start one, so ":1" stays plain text.
bool isIdentChar(char c) { return isAlpha(c) || isDigit(c) || c == '_' || c == '$'; }
// The space counts as a control here. The byte is taken unsigned so that UTF-8 bytes, 0x80 and
// above, are not read as negative values and trimmed.
bool isControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// Length of the UTF-8 sequence that starts with byte c (1 for stray continuation bytes).
std::size_t sequenceLength(unsigned char c) {
    // 0xC0, 0xC1 and 0xF5 to 0xFF start no well-formed sequence, so these tests let them fall
    // through to 1, like a stray continuation byte.
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    return 1;
}
} // namespace

// Scans the text once; each branch consumes a whole token and leaves i just past it, so a colon
// inside a literal or a comment is not taken for a placeholder. A bare :name is converted like a
// quoted one. A name used twice is pushed twice, in step with the markers: "a = :x or b = :x"
// gives "a = ? or b = ?" and the names x, x.
std::string convertPlaceholders(const std::string& sql, std::vector<std::string>* names) {
    std::string out;
    out.reserve(sql.size());
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A string literal or a quoted identifier, with doubled quotes inside.
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        // A doubled quote is content: in 'it''s :x' the scan goes on past it, so
                        // :x stays literal text.
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const std::size_t end = (j < n) ? j + 1 : n;
            out.append(sql, i, end - i);
            i = end;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t j = sql.find('\n', i);
            // The line break is left out of the comment; the next round copies it as an ordinary
            // character.
            const std::size_t end = (j == std::string::npos) ? n : j;
            out.append(sql, i, end - i);
            i = end;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            const std::size_t end = (j == std::string::npos) ? n : j + 2;
            out.append(sql, i, end - i);
            i = end;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == '"') {
            std::size_t j = i + 2;
            std::string name;
            while (j < n) {
                if (sql[j] == '"') {
                    if (j + 1 < n && sql[j + 1] == '"') {
                        name += '"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += sql[j++];
            }
            if (j >= n) { // an unterminated name is left to the server to refuse
                out.append(sql, i, n - i);
                break;
            }
            // Reached only when the closing quote was found, so an unterminated name adds neither
            // a marker nor an entry.
            if (names) names->push_back(name);
            out += '?';
            i = j + 1;
        } else if (c == ':' && i + 1 < n && isIdentStart(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && isIdentChar(sql[j])) ++j;
            if (names) names->push_back(sql.substr(i + 1, j - i - 1));
            out += '?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string normalisePlan(const std::string& plan) {
    std::string out;
    out.reserve(plan.size() + 8);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const char c = plan[i];
        if (c == '\r') {
            // The LF of a CR LF pair is consumed with its CR; otherwise one break would come out
            // as two.
            if (i + 1 < plan.size() && plan[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return trimControl(out);
}

std::int32_t textToInt(const std::string& raw) {
    const std::string text = trimControl(raw);
    if (text.empty()) return 0;
    auto fail = [&]() -> std::int32_t {
        throw ConversionError("'" + text + "' is not a valid integer value");
    };
    std::size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    long long value = 0;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        // The bound is one past the largest int so that -2147483648 can still be read; the range
        // check after the sign is applied refuses the positive 2147483648. Stopping here also
        // keeps value from overflowing, however many digits follow.
        if (value > 2147483648LL) return fail();
        ++i;
        ++digits;
    }
    if (i < text.size()) {
        // A decimal fraction: its integer part, cut toward zero.
        if (text[i] != '.') return fail();
        std::size_t fraction = 0;
        for (++i; i < text.size(); ++i, ++fraction)
            if (!isDigit(text[i])) return fail();
        // One side of the point may be empty, so "5." gives 5 and "-.5" gives 0, but a lone "."
        // fails.
        if (digits + fraction == 0) return fail();
    } else if (digits == 0) {
        return fail();
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return fail();
    return static_cast<std::int32_t>(value);
}

double textToDouble(const std::string& raw) {
    const std::string text = trimControl(raw);
    // from_chars reads no leading "+" and, unlike strtod, never the locale's decimal comma.
    const std::size_t start = (!text.empty() && text[0] == '+') ? 1 : 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // After a skipped "+", from_chars would still accept a "-", so "+-5" has to be refused here.
    const bool signOk = start == 0 || (first != last && *first != '-' && *first != '+');
    // The test of end refuses trailing text such as "1.5x"; isfinite refuses the "inf" and "nan"
    // that from_chars reads.
    if (text.empty() || error != std::errc() || end != last || !signOk || !std::isfinite(value))
        throw ConversionError("'" + text + "' is not a valid floating point value");
    return value;
}

std::string doubleText(double value) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

std::string scaledText(std::int64_t value, int scale) {
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit
    // value, whose negation does not fit the signed type.
    const std::uint64_t magnitude =
        value < 0 ? 0ULL - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string text = value < 0 ? "-" : "";
    if (scale < 0) {
        const std::size_t s = static_cast<std::size_t>(-scale);
        // Pads so that at least one digit stands before the point: -5 with scale -2 becomes "005"
        // and then "-0.05".
        if (digits.size() <= s) digits = std::string(s - digits.size() + 1, '0') + digits;
        text += digits.substr(0, digits.size() - s);
        text += '.';
        text += digits.substr(digits.size() - s);
    } else {
        text += digits;
    }
    return text;
}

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
    // With the bytes 61 C3 A9 and maxBytes 2, s[2] is a continuation byte, so end steps back to 1
    // and only the 61 is kept. If the steps find no starting byte, the text is malformed and the
    // cut returns to maxBytes.
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++k)
        --end;
    if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = maxBytes;
    return s.substr(0, end);
}

std::size_t utf8CharLength(const std::string& s, std::size_t pos) {
    const std::size_t len = sequenceLength(static_cast<unsigned char>(s[pos]));
    // A sequence cut short or with a bad continuation byte counts as one byte.
    for (std::size_t k = 1; k < len; ++k)
        if (pos + k >= s.size() || (static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80)
            return 1;
    return len;
}

std::string cutUtf8Chars(const std::string& s, std::size_t maxChars) {
    std::size_t pos = 0, chars = 0;
    // utf8CharLength never counts past the end of s, so pos stays within the text even when its
    // last sequence is incomplete.
    for (; pos < s.size() && chars < maxChars; ++chars) pos += utf8CharLength(s, pos);
    return s.substr(0, pos);
}

std::string assembleDatabaseMessage(long code, int sqlCode, const std::vector<std::string>& lines,
                                    const std::string& exceptionText) {
    // This text is returned whole: the 255-character cut below does not apply to it, and code and
    // lines go unused.
    if (sqlCode == -836) return trimControl(exceptionText);
    std::string message =
        "ISC ERROR CODE:" + std::to_string(code) + "\r\n\r\nISC ERROR MESSAGE:\r\n";
    std::string previous;
    bool first = true;
    for (const std::string& raw : lines) {
        const std::string line = trimControl(raw);
        // previous starts empty, so further empty lines right after a skipped first one are
        // dropped too. Only neighbours are compared: A, B, A keeps all three.
        const bool skip = (first && line.empty()) || (!first && line == previous);
        first = false;
        if (skip) continue;
        message += line + "\r\n";
        previous = line;
    }
    return cutUtf8Chars(message, 255);
}

} // namespace quarrion::db
