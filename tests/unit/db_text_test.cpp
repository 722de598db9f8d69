// The database layer's pure helpers: connection strings, placeholders, messages, plans,
// integer conversion and UTF-8 cuts.
#include "db/errors.h"
#include "db/settings.h"
#include "db/text.h"

#include <cstdint>

#include <gtest/gtest.h>

using namespace quarrion::db;

// The first colon parts server from path, with one exception: when a single character stands
// before it, text follows it and no further colon comes, the whole string is a path. So
// "C:\data\words.fdb" stays whole, while "C:\a:b" gives server C. Without a colon the whole text
// is the path.
TEST(ConnectionString, ParsesByTheLoginDialogRules) {
    struct Case {
        const char* text;
        const char* server;
        const char* path;
        // Follows the split, not the server name: ":x" has an empty server and still gets TCP/IP,
        // because its colon was taken as the separator.
        const char* protocol;
    } cases[] = {
        {"localhost:vellumdb", "localhost", "vellumdb", "TCP/IP"},
        {"localhost/3071:vellumdb", "localhost/3071", "vellumdb", "TCP/IP"},
        {"db.example:/srv/data/a.fdb", "db.example", "/srv/data/a.fdb", "TCP/IP"},
        {"C:\\data\\words.fdb", "", "C:\\data\\words.fdb", ""}, // a drive-letter path
        {"C:\\a:b", "C", "\\a:b", "TCP/IP"},                    // a further colon: server C
        {"C:", "C", "", "TCP/IP"},                              // two characters only
        {"/var/lib/words.fdb", "", "/var/lib/words.fdb", ""},
        {"", "", "", ""},
        {":x", "", "x", "TCP/IP"},
        // Characters, not bytes: "ä" is one character of two bytes.
        {"\xC3\xA4:x", "", "\xC3\xA4:x", ""},
        {"\xC3\xA4:x:y", "\xC3\xA4", "x:y", "TCP/IP"},
        {"\xC3\xA4:", "\xC3\xA4", "", "TCP/IP"},
        {"\xE2\x82\xAC:\xC3\xA4", "", "\xE2\x82\xAC:\xC3\xA4", ""},
    };
    for (const Case& c : cases) {
        const ConnectionTarget t = parseConnectionString(c.text);
        EXPECT_EQ(t.server, c.server) << c.text;
        EXPECT_EQ(t.path, c.path) << c.text;
        EXPECT_EQ(t.protocol, c.protocol) << c.text;
    }
    EXPECT_EQ(buildConnectionString({"localhost", "vellumdb", "TCP/IP"}), "localhost:vellumdb");
    // An empty protocol makes the path the whole result, so the server given here is dropped.
    EXPECT_EQ(buildConnectionString({"ignored", "/a/b.fdb", ""}), "/a/b.fdb");
    EXPECT_EQ(ConnectionSettings{}.target.path, "vellumdb");
}

// Both forms, :"name" and :name, become a single question mark. Literals, quoted identifiers and
// both kinds of comment pass through unchanged, an unterminated literal up to the end of the text.
// A colon followed by a space is no placeholder.
TEST(Placeholders, BecomePositionalMarkersOutsideLiteralsAndComments) {
    struct Case {
        const char* in;
        const char* out;
        // The names in order of appearance, without their quotes and with a doubled quote reduced
        // to one: :"Q""x" is reported as Q"x.
        std::vector<std::string> names;
    } cases[] = {
        {R"(INSERT INTO T ("A", "B") VALUES (:"A", :"B"))",
         R"(INSERT INTO T ("A", "B") VALUES (?, ?))",
         {"A", "B"}},
        {R"(SELECT ':"X"' FROM T WHERE A = :"Y")", R"(SELECT ':"X"' FROM T WHERE A = ?)", {"Y"}},
        {R"(SELECT "a:""b" FROM T -- :"no"
WHERE X = :plain /* :"no" */)",
         R"(SELECT "a:""b" FROM T -- :"no"
WHERE X = ? /* :"no" */)",
         {"plain"}},
        {R"(SELECT 'it''s :"no"' FROM T WHERE A=:"Q""x")",
         R"(SELECT 'it''s :"no"' FROM T WHERE A=?)",
         {"Q\"x"}},
        {"SELECT 1 FROM RDB$DATABASE", "SELECT 1 FROM RDB$DATABASE", {}},
        {"SELECT ':unterminated", "SELECT ':unterminated", {}},
        {"WHERE A = : 5", "WHERE A = : 5", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(convertPlaceholders(c.in, &names), c.out) << c.in;
        EXPECT_EQ(names, c.names) << c.in;
    }
}

TEST(DatabaseMessage, IsAssembledFromTheServerLines) {
    // The first two lines differ only in trailing spaces and come out as one; the third loses its
    // leading tab. The second number, -803, does not appear in the result.
    const std::string m = assembleDatabaseMessage(
        335544665, -803,
        {"violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"  ",
         "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"",
         "\tProblematic key value is (\"ID\" = 1)"});
    EXPECT_EQ(m, "ISC ERROR CODE:335544665\r\n\r\nISC ERROR MESSAGE:\r\n"
                 "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"\r\n"
                 "Problematic key value is (\"ID\" = 1)\r\n");
    // An empty first line is skipped; later empty lines stay.
    EXPECT_EQ(assembleDatabaseMessage(1, -1, {"", "a", "", "b"}),
              "ISC ERROR CODE:1\r\n\r\nISC ERROR MESSAGE:\r\na\r\n\r\nb\r\n");
    // A procedure's own exception: its message alone.
    EXPECT_EQ(assembleDatabaseMessage(335544517, -836,
                                      {"exception 1", "E_X", "own text", "At procedure"},
                                      " own text "),
              "own text");
}

TEST(DatabaseMessage, IsCutTo255CharactersOnACharacterBoundary) {
    const std::string longLine(300, 'x');
    // The limit covers the whole message, heading included. The heading takes 40 characters, so
    // 215 of the 300 x's remain and the closing line break falls away.
    const std::string m = assembleDatabaseMessage(7, -1, {longLine});
    EXPECT_EQ(m.size(), 255u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(m.rfind("ISC ERROR CODE:7\r\n", 0), 0u);
    // 'ä' is two bytes: 255 characters of them, never half a character.
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
    const std::string u = assembleDatabaseMessage(7, -1, {umlauts});
    EXPECT_EQ(cutUtf8Chars(u, 1000), u);
    const std::string head = "ISC ERROR CODE:7\r\n\r\nISC ERROR MESSAGE:\r\n";
    // The heading is ASCII, one byte a character; the other 215 characters take two bytes each,
    // which makes 40 + 430 = 470 bytes.
    EXPECT_EQ(u.size(), head.size() + 2 * (255 - head.size()));
}

TEST(Utf8Cuts, NeverSplitACharacter) {
    // The literal is split before b and c because both are hexadecimal digits: written in one
    // piece, they would be read as part of the preceding \x escape.
    const std::string s = "a\xC3\xA4"
                          "b\xE2\x80\x94"
                          "c\xF0\x9F\x98\x80";
    // bytes: a(0) ä(1-2) b(3) —(4-6) c(7) 😀(8-11)
    const std::pair<std::size_t, std::size_t> bytes[] = {{0, 0}, {1, 1},  {2, 1},   {3, 3},
                                                         {4, 4}, {5, 4},  {6, 4},   {7, 7},
                                                         {9, 8}, {11, 8}, {12, 12}, {50, 12}};
    // A limit inside a character falls back to that character's start: 2 lies within ä and gives
    // 1, 11 lies within the emoji and gives 8. A limit past the end gives all 12 bytes.
    for (auto [limit, expected] : bytes)
        EXPECT_EQ(cutUtf8Bytes(s, limit).size(), expected) << limit;
    EXPECT_EQ(cutUtf8Chars(s, 2), "a\xC3\xA4");
    // Five characters take eight bytes here, since ä counts one for two bytes and the dash one for
    // three.
    EXPECT_EQ(cutUtf8Chars(s, 5), "a\xC3\xA4"
                                  "b\xE2\x80\x94"
                                  "c");
    EXPECT_EQ(cutUtf8Chars("\xFF\xFE", 1), "\xFF"); // malformed bytes count one each
}

TEST(Plan, IsNormalised) {
    EXPECT_EQ(normalisePlan("\nPLAN (T NATURAL)"), "PLAN (T NATURAL)");
    // Line breaks at either end go, along with the trailing space, and the bare LF between the two
    // plans becomes CR LF.
    EXPECT_EQ(normalisePlan("\nPLAN (A INDEX (X))\nPLAN (B NATURAL)\r\n "),
              "PLAN (A INDEX (X))\r\nPLAN (B NATURAL)");
    // A lone CR counts as a line break too.
    EXPECT_EQ(normalisePlan("\r\rX\rY\t"), "X\r\nY");
    EXPECT_EQ(normalisePlan(""), "");
}

TEST(NumberText, IsTheSameInEveryLocale) {
    const std::pair<const char*, double> good[] = {{"3.75", 3.75}, {" -0.5 ", -0.5}, {"+2", 2},
                                                   {"1e3", 1000},  {".5", 0.5},      {"7.", 7}};
    // Each of these values has an exact binary form, so comparing with plain equality is sound.
    for (auto [text, value] : good) EXPECT_EQ(textToDouble(text), value) << text;
    // The whole text has to be a number: "3,75" and "1 2" throw instead of yielding their leading
    // digits. Hexadecimal, inf and nan are refused although strtod takes them, and 1e999 exceeds
    // the range of a double.
    for (const char* bad : {"3,75", "", "+-1", "1 2", "0x10", "inf", "nan", "1e999"})
        EXPECT_THROW(textToDouble(bad), ConversionError) << bad;
    EXPECT_EQ(doubleText(3.75), "3.75");
    EXPECT_EQ(doubleText(1e20), "1e+20");
    // 0.1 has no exact binary form; printing it with 17 significant digits would give
    // 0.10000000000000001.
    EXPECT_EQ(doubleText(0.1), "0.1");
    // The second argument is a power of ten: -5 at scale -2 is -5 × 0.01, padded with zeros up to
    // the point.
    EXPECT_EQ(scaledText(-5, -2), "-0.05");
    // The magnitude of INT64_MIN does not fit in an int64_t, so negating the value before taking
    // its digits would overflow.
    EXPECT_EQ(scaledText(INT64_MIN, -2), "-92233720368547758.08");
}

// Differs from textToDouble in two ways: blank text is 0 instead of an error, and an exponent is
// refused. Fractions are cut towards zero, so -3.99 gives -3, not -4.
TEST(TextToInt, ConvertsLikeAColumnRead) {
    // The smallest int is written as a subtraction because the literal 2147483648 does not itself
    // fit in an int.
    const std::pair<const char*, int> good[] = {{"", 0},
                                                {"  ", 0},
                                                {"42", 42},
                                                {" -7 ", -7},
                                                {"+3", 3},
                                                {"2147483647", 2147483647},
                                                {"-2147483648", -2147483647 - 1},
                                                {"3.99", 3},
                                                {"-3.99", -3},
                                                {".5", 0},
                                                {"7.", 7}};
    for (auto [text, value] : good) EXPECT_EQ(textToInt(text), value) << text;
    // One step beyond either end of the int range throws instead of wrapping round. A point or
    // sign without any digit is refused, whereas ".5" and "7." are accepted.
    for (const char* bad :
         {"abc", "1e3", "2147483648", "-2147483649", "1 2", "--1", ".", "0x10", "+"})
        EXPECT_THROW(textToInt(bad), ConversionError) << bad;
}
