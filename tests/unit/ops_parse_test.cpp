// The operations' own parsers: the stop-word file splitter and the repetition count.
#include "ops/stopwords.h"
#include "ops/textinsert.h"

#include <gtest/gtest.h>

using quarrion::ops::repetitionCount;
using quarrion::ops::splitStopWordFile;
using Lines = std::vector<std::string>;

TEST(StopWordFile, SplitsAtEveryKindOfLineBreak) {
    using namespace std::string_literals;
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
    };
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(splitStopWordFile(bytes), lines) << testing::PrintToString(bytes);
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
