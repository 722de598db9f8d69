// The client's key-word rule (keywords/) against the database's own tokeniser PRC_TXT_KEYWORDS on
// the real test server: every code point on its own, the English and German fortune files as the
// benchmark reads them, and the cases where the two could part (cuts, prefixes, neighbours).
// Texts go to the server in batches of up to 32000 bytes joined by blanks, which split words
// and nothing else; a batch that differs is compared again text by text to name the text.
#include "bench/corpus.h"
#include "db/statement.h"
#include "keywords/keywords.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <filesystem>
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

class KeyWordRuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new TestDatabase("keywords"); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        conn_ = std::make_unique<TestConnection>(*db_);
        tokens_ = std::make_unique<db::Statement>("CTokens", conn_->connection.get());
        tokens_->setSql(R"(SELECT "Word", "IsPrefix" FROM PRC_TXT_KEYWORDS(?, 1))");
        tokens_->prepare();
    }
    void TearDown() override {
        tokens_.reset();
        conn_.reset();
    }

    // PRC_TXT_KEYWORDS(text, 1): the key words in text order with their prefix flags.
    Words server(const std::string& text) {
        tokens_->close();
        tokens_->param(0).setString(text);
        Words out;
        for (tokens_->open(); !tokens_->eof(); tokens_->next())
            out.push_back({tokens_->column(0).asString(), tokens_->column(1).asInt() == 1});
        tokens_->close();
        return out;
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

    static TestDatabase* db_;
    std::unique_ptr<TestConnection> conn_;
    std::unique_ptr<db::Statement> tokens_;
};

TestDatabase* KeyWordRuleTest::db_ = nullptr;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST_F(KeyWordRuleTest, SplitsAndFoldsEveryCodePointAsTheDatabase) {
    // Each code point between blanks: a separator gives no key word, a word character gives
    // itself folded. Surrogates are no characters of UTF-8.
    std::vector<std::string> texts;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        texts.push_back(keywords::encodeUtf8(c));
    }
    EXPECT_EQ(joined(differences(texts)), "");
}

TEST_F(KeyWordRuleTest, SplitsAndFoldsTheFortunesAsTheDatabase) {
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

TEST_F(KeyWordRuleTest, AgreesWhereTheRuleHasEdges) {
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
