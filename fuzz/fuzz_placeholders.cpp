// Placeholder conversion. Any text: each name returned stands for one "?" in place of itself. A
// text built from known pieces (plain text, string literals, quoted identifiers, both kinds of
// comment, :name and :"name" placeholders, a colon before a blank) converts to exactly the pieces
// with each placeholder as "?" and every other piece unchanged, and gives the names in order.
#include "db/statement.h"
#include "db/text.h"
#include "fuzz/utf8check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

namespace {

std::string without(std::string s, const std::string& chars) {
    s.erase(std::remove_if(s.begin(), s.end(),
                           [&](char c) { return chars.find(c) != std::string::npos; }),
            s.end());
    return s;
}

std::string doubled(const std::string& s, char quote) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == quote) out += c;
    }
    return out;
}

std::string identifier(FuzzedDataProvider& in) {
    static const char start[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const char rest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789$";
    std::string name(1, start[in.ConsumeIntegralInRange<std::size_t>(0, sizeof start - 2)]);
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 12);
    for (std::size_t i = 0; i < n; ++i)
        name += rest[in.ConsumeIntegralInRange<std::size_t>(0, sizeof rest - 2)];
    return name;
}

std::size_t count(const std::string& s, char c) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        const std::string sql(reinterpret_cast<const char*>(data), size);
        std::vector<std::string> names;
        const std::string out = quarrion::db::convertPlaceholders(sql, &names);
        // Each name becomes one "?" (a quoted name's own question marks go with it).
        std::size_t inNames = 0;
        for (const std::string& name : names) inNames += count(name, '?');
        FUZZ_CHECK(count(out, '?') + inNames == count(sql, '?') + names.size());
        FUZZ_CHECK(quarrion::db::convertPlaceholders(sql) == out);
        if (names.empty()) FUZZ_CHECK(out == sql);
    }

    FuzzedDataProvider in(data, size);
    std::string sql, expected;
    std::vector<std::string> expectedNames;
    while (in.remaining_bytes() > 0) {
        std::string piece;
        const int kind = in.ConsumeIntegralInRange(0, 7);
        if (kind == 2 && !sql.empty() && sql.back() == '"') { // :"a""b" is the one name a"b
            sql += ' ';
            expected += ' ';
        }
        switch (kind) {
        case 0: // plain text: nothing that opens a literal, comment or placeholder
            piece = without(in.ConsumeRandomLengthString(40), "'\":-/");
            sql += piece;
            expected += piece;
            break;
        case 1:
            piece = "'" + doubled(in.ConsumeRandomLengthString(40), '\'') + "'";
            sql += piece;
            expected += piece;
            break;
        case 2:
            piece = "\"" + doubled(in.ConsumeRandomLengthString(40), '"') + "\"";
            sql += piece;
            expected += piece;
            break;
        case 3:
            piece = "--" + without(in.ConsumeRandomLengthString(40), "\n") + "\n";
            sql += piece;
            expected += piece;
            break;
        case 4:
            piece = "/*" + without(in.ConsumeRandomLengthString(40), "/") + "*/";
            sql += piece;
            expected += piece;
            break;
        case 5: { // :name, ended by a blank
            const std::string name = identifier(in);
            sql += ":" + name + " ";
            expected += "? ";
            expectedNames.push_back(name);
            break;
        }
        case 6: {
            const std::string name = in.ConsumeRandomLengthString(20);
            sql += ":\"" + doubled(name, '"') + "\"";
            expected += "?";
            expectedNames.push_back(name);
            break;
        }
        default: // a colon that starts no placeholder
            sql += ": ";
            expected += ": ";
            break;
        }
    }
    std::vector<std::string> names;
    const std::string out = quarrion::db::convertPlaceholders(sql, &names);
    if (out != expected || names != expectedNames)
        std::fprintf(stderr, "sql:      %s\nconverted %s\nexpected: %s\n",
                     quarrion::fuzz::escaped(sql).c_str(), quarrion::fuzz::escaped(out).c_str(),
                     quarrion::fuzz::escaped(expected).c_str());
    FUZZ_CHECK(out == expected);
    FUZZ_CHECK(names == expectedNames);
    return 0;
}
