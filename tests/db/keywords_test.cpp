// The client's key-word rule (keywords/) against the database's own tokeniser PRC_TXT_KEYWORDS on
// the real test server, in both of its forms: the PSQL procedure of sql/textdb.sql and the
// compiled one that sql/textdb-udr.sql switches to (one database of each). Every code point on
// its own, the English and German fortune files as the benchmark reads them, the cases where
// the two could part (cuts, prefixes, neighbours), and the inputs at the edges: NULL, empty, the
// longest text, invalid UTF-8 (refused by both with the database's own exception).
// Texts go to the server in batches of up to 32000 bytes joined by blanks, which split words
// and nothing else; a batch that differs is compared again text by text to name the text.
#include "bench/corpus.h"
#include "db/errors.h"
#include "db/statement.h"
#include "keywords/keywords.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace quarrion;
using quarrion::test::TestConnection;
using quarrion::test::TestDatabase;

namespace {

// The fortune files of the Debian packages fortunes and fortunes-de, which the test command
// installs (as the benchmark does).
const char* kFortunesEnglish = "/usr/share/games/fortunes";
const char* kFortunesGerman = "/usr/share/games/fortunes/de";

constexpr std::size_t kBatchBytes = 32000;

struct Word {
    std::string word;
    bool prefix;
    bool operator==(const Word&) const = default;
};
using Words = std::vector<Word>;

std::ostream& operator<<(std::ostream& os, const Word& w) {
    return os << '"' << w.word << '"' << (w.prefix ? "*" : "");
}

Words client(const std::string& text) {
    Words out;
    for (const keywords::KeyWord& k : keywords::split(text)) out.push_back({k.word, k.prefix});
    return out;
}

std::string showWords(const Words& words, std::size_t from, std::size_t count) {
    std::ostringstream os;
    for (std::size_t i = from; i < words.size() && i < from + count; ++i) os << words[i] << ' ';
    return os.str();
}

enum class Tokeniser { Psql, Compiled };

std::string tokeniserName(const ::testing::TestParamInfo<Tokeniser>& info) {
    return info.param == Tokeniser::Psql ? "Psql" : "Compiled";
}

class KeyWordRuleTest : public ::testing::TestWithParam<Tokeniser> {
protected:
    static void SetUpTestSuite() {
        psql_ = new TestDatabase("keywords_psql", {}, TestDatabase::Kind::TextDatabasePsql);
        compiled_ =
            new TestDatabase("keywords_compiled", {}, TestDatabase::Kind::TextDatabaseCompiled);
    }
    static void TearDownTestSuite() {
        delete psql_;
        delete compiled_;
        psql_ = compiled_ = nullptr;
    }
    void SetUp() override {
        conn_ =
            std::make_unique<TestConnection>(GetParam() == Tokeniser::Psql ? *psql_ : *compiled_);
        tokens_ = std::make_unique<db::Statement>("CTokens", conn_->connection.get());
        tokens_->setSql(R"(SELECT "Word", "IsPrefix" FROM PRC_TXT_KEYWORDS(?, ?))");
        tokens_->prepare();
    }
    void TearDown() override {
        tokens_.reset();
        conn_.reset();
    }

    // PRC_TXT_KEYWORDS(text, withPrefix): the key words in text order with their prefix flags;
    // NULL for a null argument.
    Words server(const std::optional<std::string>& text, std::optional<int> withPrefix = 1) {
        tokens_->close();
        if (text)
            tokens_->param(0).setString(*text);
        else
            tokens_->param(0).clear();
        if (withPrefix)
            tokens_->param(1).setInt(*withPrefix);
        else
            tokens_->param(1).clear();
        Words out;
        try {
            for (tokens_->open(); !tokens_->eof(); tokens_->next()) {
                EXPECT_FALSE(tokens_->column(0).isNull());
                EXPECT_FALSE(tokens_->column(1).isNull());
                out.push_back({tokens_->column(0).asString(), tokens_->column(1).asInt() == 1});
            }
        } catch (...) {
            tokens_->close();
            throw;
        }
        tokens_->close();
        return out;
    }

    // The database error the text raises: its message and code ("" when none).
    std::pair<std::string, long> refusal(const std::string& text) {
        try {
            server(text);
        } catch (const db::DatabaseError& e) {
            return {e.what(), e.code()};
        }
        return {"", 0};
    }

    // Compares client and server on each text; returns a description of every difference
    // (empty when there is none).
    std::vector<std::string> differences(const std::vector<std::string>& texts) {
        std::vector<std::string> found;
        std::size_t i = 0;
        while (i < texts.size()) {
            std::size_t j = i;
            std::string batch;
            while (j < texts.size() &&
                   (j == i || batch.size() + 1 + texts[j].size() <= kBatchBytes)) {
                if (j > i) batch += ' ';
                batch += texts[j++];
            }
            if (client(batch) != server(batch)) {
                for (std::size_t k = i; k < j; ++k) {
                    const Words ours = client(texts[k]), theirs = server(texts[k]);
                    if (ours == theirs) continue;
                    std::size_t d = 0;
                    while (d < ours.size() && d < theirs.size() && ours[d] == theirs[d]) ++d;
                    found.push_back("text #" + std::to_string(k) + " \"" + texts[k].substr(0, 80) +
                                    "\": from key word " + std::to_string(d) +
                                    " the client gives " + showWords(ours, d, 3) +
                                    "and the database " + showWords(theirs, d, 3));
                }
            }
            i = j;
        }
        return found;
    }

    static TestDatabase* psql_;
    static TestDatabase* compiled_;
    std::unique_ptr<TestConnection> conn_;
    std::unique_ptr<db::Statement> tokens_;
};

TestDatabase* KeyWordRuleTest::psql_ = nullptr;
TestDatabase* KeyWordRuleTest::compiled_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Tokenisers, KeyWordRuleTest,
                         ::testing::Values(Tokeniser::Psql, Tokeniser::Compiled), tokeniserName);

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST_P(KeyWordRuleTest, SplitsAndFoldsEveryCodePointAsTheDatabase) {
    // Each code point between blanks: a separator gives no key word, a word character gives
    // itself folded. Surrogates are no characters of UTF-8.
    std::vector<std::string> texts;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        texts.push_back(keywords::encodeUtf8(c));
    }
    EXPECT_EQ(joined(differences(texts)), "");
}

TEST_P(KeyWordRuleTest, SplitsAndFoldsTheFortunesAsTheDatabase) {
    for (const char* dir : {kFortunesEnglish, kFortunesGerman}) {
        ASSERT_TRUE(std::filesystem::is_directory(dir))
            << dir << " is missing: install the packages fortunes and fortunes-de "
            << "(scripts/test.sh does)";
        const std::vector<std::string> texts = bench::readFortunes(dir);
        ASSERT_GT(texts.size(), 1000u) << dir;
        std::size_t words = 0;
        for (const auto& t : texts) words += keywords::split(t).size();
        EXPECT_EQ(joined(differences(texts)), "") << dir;
        std::cout << dir << ": " << texts.size() << " texts, " << words
                  << " key words, the same on both sides\n";
    }
}

TEST_P(KeyWordRuleTest, AgreesWhereTheRuleHasEdges) {
    const std::string quadA = "\U0001D538"; // four bytes, no case
    std::string sixtyOne;
    for (int i = 0; i < 61; ++i) sixtyOne += "Ä";
    std::string longQuad = "x";
    for (int i = 0; i < 70; ++i) longQuad += quadA;
    const std::vector<std::string> cases = {
        "bank* Bank*s *bank ba*nk* *", // prefixes: only a word right before '*'
        "word*\u2014next* last*",      // '*' then a dash; the last word of the text
        sixtyOne + "* tail",           // a cut word that is a prefix
        longQuad + "*",                // cut inside a four-byte character
        "\u201CQuoted\u201D \u2018single\u2019 'plain' \"double\" --dashed-- \u2013en\u2013",
        "\u00D6\u00D7\u00D8\u00F7\u00BF\u00C0 \u2070\u206F\u2000x",
        "\U0001F600emoji\U0001F600 \U00010400\U00010428 \u0130stanbul \u1E9E \u01C5ungla",
        "CR\r\nLF\nTAB\tNUL" + std::string(1, '\0') + "end",
    };
    EXPECT_EQ(joined(differences(cases)), "");
    // The same cases one by one, so that a blank between them hides nothing.
    for (const auto& c : cases) EXPECT_EQ(client(c), server(c)) << c;
}

TEST_P(KeyWordRuleTest, IsTheTokeniserItSaysItIs) {
    // Each database has the tokeniser it is meant to test: the compiled one is external.
    db::Statement st("CEngine", conn_->connection.get());
    st.setSql("SELECT TRIM(COALESCE(RDB$ENGINE_NAME, 'PSQL')) FROM RDB$PROCEDURES "
              "WHERE RDB$PROCEDURE_NAME = 'PRC_TXT_KEYWORDS'");
    st.prepare();
    st.open();
    ASSERT_FALSE(st.eof());
    EXPECT_EQ(st.column(0).asString(), GetParam() == Tokeniser::Psql ? "PSQL" : "UDR");
}

TEST_P(KeyWordRuleTest, HandlesTheEdgesOfItsInput) {
    // NULL and empty give nothing; without "WithPrefix" = 1 no word is a prefix.
    EXPECT_EQ(server(std::nullopt), Words{});
    EXPECT_EQ(server(std::nullopt, std::nullopt), Words{});
    EXPECT_EQ(server(""), Words{});
    EXPECT_EQ(server(" *\t"), Words{});
    const std::string prefixes = "Bank* \U0001F600* x*y *";
    const Words flagged = {{"bank", true}, {"\U0001F600", true}, {"x", true}, {"y", false}};
    EXPECT_EQ(server(prefixes, 1), flagged);
    Words unflagged = flagged;
    for (Word& w : unflagged) w.prefix = false;
    for (const std::optional<int> off :
         {std::optional<int>(0), std::optional<int>(2), std::optional<int>()})
        EXPECT_EQ(server(prefixes, off), unflagged) << (off ? *off : -1);

    // The longest text, 32765 bytes: many words with characters of every length; and one word
    // of them all (cut to 60 characters), ending in a prefix mark.
    std::string many;
    for (int i = 0;; ++i) {
        const std::string piece = i % 2 ? "Wörter€\U0001F600 " : "ABC-def*";
        if (many.size() + piece.size() > 32765) break;
        many += piece;
    }
    many += std::string(32765 - many.size(), 'z');
    EXPECT_EQ(server(many), client(many));
    std::string one;
    while (one.size() + 4 <= 32764) one += "\U0001D538";
    one += std::string(32764 - one.size(), 'Q') + "*";
    ASSERT_EQ(one.size(), 32765u);
    EXPECT_EQ(server(one), client(one));
    ASSERT_EQ(client(one).size(), 1u);
}

TEST_P(KeyWordRuleTest, RefusesInvalidUtf8WithTheDatabasesException) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte FF", "word \xFF"},
        {"stray continuation byte", "\x80word"},
        {"lead byte before ASCII", "word \xC3(word"},
        {"truncated at the end", "word \xE2\x80"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"UTF-16 surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"byte F5", "\xF5\x80\x80\x80"},
        {"last byte of the longest text", std::string(32764, 'a') + "\xC3"},
        {"deep inside, after many words", repeat("word ", 5000) + "\xFE tail"},
    };
    constexpr long kUserException = 335544517; // isc_except: an exception of the database
    for (const auto& [what, text] : cases) {
        const auto [message, code] = refusal(text);
        EXPECT_EQ(message, "Text is not valid UTF-8") << what;
        EXPECT_EQ(code, kUserException) << what;
    }

    // PSQL catches the refusal by the exception's name, as with the PSQL tokeniser.
    db::Statement st("CCatch", conn_->connection.get());
    st.setSql("EXECUTE BLOCK RETURNS (R VARCHAR(10)) AS DECLARE W VARCHAR(60) CHARACTER SET UTF8; "
              "BEGIN R = 'none'; BEGIN FOR SELECT \"Word\" FROM PRC_TXT_KEYWORDS("
              "CAST(x'41FF42' AS VARCHAR(3) CHARACTER SET NONE)) INTO W DO R = 'row'; "
              "WHEN EXCEPTION E_TXT_NOT_UTF8 DO R = 'caught'; END SUSPEND; END");
    st.prepare();
    st.open();
    ASSERT_FALSE(st.eof());
    EXPECT_EQ(st.column(0).asString(), "caught");
}

// Offsets in both encodings, with a character beyond the BMP (two UTF-16 units, four bytes).
TEST(KeyWordRule, GivesOffsetsInTheInputsCodeUnits) {
    const std::string utf8 = "\U0001F600 Caf\u00E9\u2014d\u00E9j\u00E0*";
    const std::u16string utf16 = u"\U0001F600 Caf\u00E9\u2014d\u00E9j\u00E0*";
    const std::vector<keywords::KeyWord> bytes = keywords::split(utf8);
    const std::vector<keywords::KeyWord> units = keywords::split(utf16);
    ASSERT_EQ(bytes.size(), 3u);
    ASSERT_EQ(units.size(), 3u);
    const struct {
        std::string word;
        std::size_t begin8, end8, begin16, end16;
        bool prefix;
    } expected[] = {
        {"\U0001F600", 0, 4, 0, 2, false},
        {"caf\u00E9", 5, 10, 3, 7, false},
        {"d\u00E9j\u00E0", 13, 19, 8, 12, true},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(bytes[i], (keywords::KeyWord{e.word, e.begin8, e.end8, e.prefix})) << i;
        EXPECT_EQ(units[i], (keywords::KeyWord{e.word, e.begin16, e.end16, e.prefix})) << i;
    }
}

} // namespace
