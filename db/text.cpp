// Pure text helpers of the work statement: placeholder conversion, plan normalisation and the
// text-to-integer conversion of column reads.
#include "db/errors.h"
#include "db/statement.h"

#include <cctype>
#include <limits>

namespace quarrion::db {

namespace {
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
} // namespace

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
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL) return fail();
        ++i;
        ++digits;
    }
    if (i < text.size()) {
        // A decimal fraction: its integer part, cut toward zero.
        if (text[i] != '.') return fail();
        std::size_t fraction = 0;
        for (++i; i < text.size(); ++i, ++fraction)
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return fail();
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

} // namespace quarrion::db
