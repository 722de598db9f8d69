// The operations' own parsers: the stop-word file splitter and the repetition count.
#include "ops/stopwords.h"
#include "ops/textinsert.h"

#include <gtest/gtest.h>

using quarrion::ops::repetitionCount;
using quarrion::ops::splitStopWordFile;
using Lines = std::vector<std::string>;

TEST(StopWordFile, SplitsAtEveryKindOfLineBreak) {
    using namespace std::string_literals;
    const std::string bom = "\xEF\xBB\xBF"; // UTF-8's byte-order mark
    const std::pair<std::string, Lines> cases[] = {
        {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"a\r\nb\r\nc", {"a", "b", "c"}},
        {"a\nb\nc\n", {"a", "b", "c"}},
        {"a\rb\rc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},     // LF CR is two breaks
        {"a\r\n\r\nb", {"a", "", "b"}}, // an empty line stays
        {"\n", {""}},                   // one empty line, no empty last line
        {"", {}},
        {"  the \t\r\nof", {"  the \t", "of"}}, // nothing is trimmed
        {"a\r\nb\0c\r\nd"s, {"a", "b"}},        // the first NUL ends the list
        {"a\r\n\0b"s, {"a"}},                   // a NUL first in its line drops the line
        {"\0a"s, {}},
        {"w\0\0\0o\0r\0d\0"s, {"w"}},
        {"\xFF\xFEw\0o\0r\0d\0\r\0\n\0"s, {"\xFF\xFEw"}}, // UTF-16: the bytes before the first zero
        {"x\r\nx\r\n", {"x", "x"}},                       // duplicates stay
        // The byte-order mark at the very start is left out, once; anywhere else it is text.
        {bom + "the\r\nand", {"the", "and"}},
        {bom, {}},
        {bom + "\r\nx", {"", "x"}},
        {bom + bom + "x", {bom + "x"}},
        {"a\n" + bom + "b", {"a", bom + "b"}},
        {bom.substr(0, 2) + "x", {bom.substr(0, 2) + "x"}}, // not the whole mark: kept
        {bom.substr(0, 2), {bom.substr(0, 2)}},
        {bom.substr(0, 1) + "\0x"s, {bom.substr(0, 1)}},
    };
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(splitStopWordFile(bytes), lines) << testing::PrintToString(bytes);
}

TEST(StopWordFile, ChunksGiveTheLinesOfTheWholeFile) {
    using namespace std::string_literals;
    // Every place where a read can cut the file: inside CR LF, after a CR, before a NUL, inside
    // the byte-order mark.
    const std::string files[] = {
        "a\r\nb\r\nc\r\n",
        "a\rb\r",
        "a\n\rb\n",
        "\r\n\r\n",
        "ab\r\0cd"s,
        "ab\0\r\ncd"s,
        "\r\0"s,
        "x",
        "\xc3\xa9t\xc3\xa9\r\n",
        "\xEF\xBB\xBF\r\n",
        "\xEF\xBB\r\n",
    };
    for (const std::string& file : files) {
        const Lines whole = splitStopWordFile(file);
        for (std::size_t cut1 = 0; cut1 <= file.size(); ++cut1) {
            for (std::size_t cut2 = cut1; cut2 <= file.size(); ++cut2) {
                quarrion::ops::StopWordLines splitter;
                Lines lines;
                if (splitter.feed(std::string_view(file).substr(0, cut1), lines) &&
                    splitter.feed(std::string_view(file).substr(cut1, cut2 - cut1), lines))
                    splitter.feed(std::string_view(file).substr(cut2), lines);
                splitter.finish(lines);
                EXPECT_EQ(lines, whole)
                    << testing::PrintToString(file) << " cut at " << cut1 << ", " << cut2;
            }
        }
    }
}

TEST(StopWordFile, ALineLongerThanTheLimitKeepsItsStartWithoutHalfACharacter) {
    const std::pair<std::string, Lines> cases[] = {
        {"abcdefgh\r\nxy", {"abcd", "xy"}},
        {"abcd\nabcde\n", {"abcd", "abcd"}},
        {"ab\xc3\xa9\xc3\xa9\n", {"ab\xc3\xa9"}},         // a cut inside the second é
        {"a\xe2\x82\xac\xe2\x82\xac", {"a\xe2\x82\xac"}}, // and inside a € that ends the file
    };
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(splitStopWordFile(bytes, 4), lines) << testing::PrintToString(bytes);
}

TEST(RepetitionCount, ConvertsLikeTheStandardIntegerConversionOrGivesOne) {
    const std::pair<const char*, int> cases[] = {
        {"1", 1},
        {"3", 3},
        {"0", 0},
        {"-5", -5},
        {"   7", 7},
        {"+7", 7},
        {"$10", 16},
        {"0x10", 16},
        {"0X1f", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", 1},
        {"   ", 1},
        {"abc", 1},
        {"5 ", 1},
        {"2147483648", 1},
        {"99999999999", 1},
        {"$", 1},
        {"0x", 1},
        {"1.5", 1},
        {"\t7", 1},
        {"--1", 1},
        {"0x80000000", 1},
        {"007", 7},
    };
    for (auto [text, count] : cases) EXPECT_EQ(repetitionCount(text), count) << '"' << text << '"';
}
