// The shared SQL texts: the parameter positions named at compile time are where the layer's
// placeholder conversion puts them.
#include "db/text.h"
#include "ops/sql.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quarrion;
namespace sql = quarrion::ops::sql;

// Each statement's param(name) is checked against the order in which the conversion meets the
// names in the same text. Reordering placeholders without moving the positions would make a
// position point at a different parameter.
TEST(SharedSql, ParameterPositionsAreThoseOfThePlaceholders) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::size_t, std::string>> params;
    } cases[] = {
        {sql::InsertStopWord::kSql,
         {{sql::InsertStopWord::param("IgnoreWord"), "IgnoreWord"},
          {sql::InsertStopWord::param("RefLanguage"), "RefLanguage"}}},
        {sql::InsertText::kSql,
         {{sql::InsertText::param("RefTxt"), "RefTxt"},
          {sql::InsertText::param("RefLang"), "RefLang"},
          {sql::InsertText::param("PriorText"), "PriorText"}}},
        {sql::Search::kSql,
         {{sql::Search::param("Word"), "Word"},
          {sql::Search::param("RefLanguage"), "RefLanguage"}}},
        {sql::SearchTerms::kSql,
         {{sql::SearchTerms::param("Word"), "Word"},
          {sql::SearchTerms::param("RefLanguage"), "RefLanguage"}}},
        {sql::ShowText::kSql, {{sql::ShowText::param("RefText"), "RefText"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        db::convertPlaceholders(c.text, &names);
        // An assertion that ends the test, because the loop below indexes names by position and
        // could read past the end of a shorter list. It also catches a placeholder that has no
        // entry in the table.
        ASSERT_EQ(names.size(), c.params.size()) << c.text;
        // Positions count from zero, as indexes into names.
        for (const auto& [position, name] : c.params) EXPECT_EQ(names[position], name) << c.text;
    }
}
