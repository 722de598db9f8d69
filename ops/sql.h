// The SQL texts that the operations, the start-up and the benchmark run. Each statement names
// the positions of its parameters (param("Name"), found among its placeholders when the program
// is compiled) and of its columns (in the order of its select list).
#pragma once

#include <cstddef>
#include <string_view>

namespace quarrion::ops::sql {

// The zero-based position of the placeholder :"name" in sql: the number of placeholders
// before it. A name the text does not hold stops the compilation.
consteval std::size_t placeholder(std::string_view sql, std::string_view name) {
    std::size_t count = 0;
    for (std::size_t i = sql.find(":\""); i != std::string_view::npos; i = sql.find(":\"", i)) {
        const std::size_t end = sql.find('"', i + 2);
        if (sql.substr(i + 2, end - i - 2) == name) return count;
        ++count;
        i = end;
    }
    throw "the statement has no placeholder of that name";
}

// A statement's parameters by name: param("Word") is the position of :"Word" in S::kSql.
template <typename S> struct Placeholders {
    static consteval std::size_t param(std::string_view name) { return placeholder(S::kSql, name); }
};

// The languages the three selectors offer, read once at start-up (columns by name).
struct Languages {
    static constexpr const char* kSql = "SELECT \"Id\",\"Name\" FROM TXT_LANGUAGE\n"
                                        "WHERE \"Id\" IN (29,31)";
    static constexpr const char* kId = "Id";
    static constexpr const char* kName = "Name";
};

// One stop word of a language.
struct InsertStopWord : Placeholders<InsertStopWord> {
    static constexpr const char* kSql =
        R"(INSERT INTO TXT_IGNORDEWORD ("IgnoreWord", "RefLanguage"))"
        R"( VALUES (:"IgnoreWord", :"RefLanguage"))";
};

// One text of a language, tokenised and indexed by the procedure.
struct InsertText : Placeholders<InsertText> {
    static constexpr const char* kSql =
        R"(EXECUTE PROCEDURE PRC_TXT_INSERT(:"RefTxt", :"RefLang", :"PriorText"))";
};

// The texts that hold a word, in a language.
struct Search : Placeholders<Search> {
    static constexpr const char* kSql =
        R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH(:"Word", :"RefLanguage"))";
    struct Columns {
        enum : std::size_t { RefText };
    };
};

// The terms of a search as the search procedure reads them (the word cut to its parameter's
// 1024 bytes, split by the same tokeniser), each with the stop words of the language that
// start with it: the search leaves those out, and so do the marks.
struct SearchTerms : Placeholders<SearchTerms> {
    static constexpr const char* kSql = R"(SELECT K."Word", K."IsPrefix", SW."FoldedWord"
FROM PRC_TXT_KEYWORDS(CAST(:"Word" AS VARCHAR(1024) CHARACTER SET NONE), 1) K
LEFT JOIN TXT_IGNORDEWORD SW
  ON SW."RefLanguage" = :"RefLanguage" AND SW."FoldedWord" STARTING WITH K."Word")";
    struct Columns {
        enum : std::size_t { Word, IsPrefix, FoldedWord };
    };
};

// The text of a hit.
struct ShowText : Placeholders<ShowText> {
    static constexpr const char* kSql = R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = :"RefText")";
    struct Columns {
        enum : std::size_t { Text };
    };
};

// The three counts of the statistic page, each one row of one column.
struct Counts {
    static constexpr const char* kTexts = R"(SELECT Count("Id") FROM TXT_TEXT)";
    static constexpr const char* kStopWords = R"(SELECT Count("Id") FROM TXT_IGNORDEWORD)";
    static constexpr const char* kKeyWords = R"(SELECT Count("Id") FROM TXT_KEYWORD)";
};

} // namespace quarrion::ops::sql
