// The text database of sql/textdb.sql on the real test server, used the way the program uses
// it: a connection without a character set, texts bound as UTF-8 bytes, PRC_TXT_INSERT,
// PRC_TXT_DOSEARCH and the stop-word INSERT.
//
// All tests of the file share one database. Each test works with its own invented words
// ("zq..."), so that the hits of one test never depend on what another stored.
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "tests/db/postings.h"
#include "tests/db/textdb.h"
#include "tests/db/words.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace quarrion;
using namespace quarrion::db;
using quarrion::test::kEnglish;
using quarrion::test::kGerman;
using quarrion::test::letters;
using quarrion::test::TestConnection;
using quarrion::test::TestDatabase;

namespace {

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

using Words = std::vector<std::string>;

class TextDbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new TestDatabase("textdb"); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        conn_ = std::make_unique<TestConnection>(*db_);
        work_ = std::make_unique<Statement>("CWork", conn_->connection.get());
    }
    void TearDown() override {
        work_.reset();
        conn_.reset();
    }

    Connection* connection() { return conn_->connection.get(); }

    // EXECUTE PROCEDURE PRC_TXT_INSERT as the program calls it; returns the new text's Id.
    int insertText(const std::string& text, int language, std::optional<int> prior = std::nullopt) {
        work_->close();
        work_->setSql("EXECUTE PROCEDURE PRC_TXT_INSERT(?, ?, ?)");
        work_->prepare();
        work_->param(0).setString(text);
        work_->param(1).setInt(language);
        if (prior)
            work_->param(2).setInt(*prior);
        else
            work_->param(2).clear();
        work_->execute();
        const int id = work_->column(0).asInt();
        work_->close();
        return id;
    }

    // The message of the database error that inserting the text raises ("" when none).
    std::string insertError(const std::string& text, int language,
                            std::optional<int> prior = std::nullopt) {
        try {
            insertText(text, language, prior);
        } catch (const DatabaseError& e) {
            work_->close();
            return e.what();
        }
        return {};
    }

    // The message of the database error that the statement with integer parameters raises
    // ("" when none).
    std::string statementError(const std::string& sql, const std::vector<int>& params) {
        try {
            work_->close();
            work_->setSql(sql);
            work_->prepare();
            for (std::size_t i = 0; i < params.size(); ++i) work_->param(i).setInt(params[i]);
            work_->execute();
            work_->close();
        } catch (const DatabaseError& e) {
            work_->close();
            return e.what();
        }
        return {};
    }

    std::vector<int> search(const std::string& word, int language) {
        return test::search(connection(), word, language);
    }

    // The key words the tokeniser gives for a text, in text order.
    Words keywords(const std::string& text) {
        Statement st("CTokens", connection());
        st.setSql(R"(SELECT "Word" FROM PRC_TXT_KEYWORDS(?, 0))");
        st.prepare();
        st.param(0).setString(text);
        Words words;
        for (st.open(); !st.eof(); st.next()) words.push_back(st.column(0).asString());
        return words;
    }

    // The program's stop-word INSERT; returns the error message, "" when it was accepted.
    std::string addStopWord(const std::optional<std::string>& word, int language) {
        Statement st("CStop", connection());
        st.setSql(R"(INSERT INTO TXT_IGNORDEWORD ("IgnoreWord", "RefLanguage") VALUES (?, ?))");
        st.prepare();
        if (word)
            st.param(0).setString(*word);
        else
            st.param(0).clear();
        st.param(1).setInt(language);
        try {
            st.execute();
        } catch (const DatabaseError& e) {
            return e.what();
        }
        return {};
    }

    // A single value from a query with optional integer / text parameters.
    std::string value(const std::string& sql, const std::vector<std::string>& params = {}) {
        Statement st("CValue", connection());
        st.setSql(sql);
        st.prepare();
        for (std::size_t i = 0; i < params.size(); ++i) st.param(i).setString(params[i]);
        st.open();
        EXPECT_FALSE(st.eof()) << sql;
        return st.eof() ? std::string() : st.column(0).asString();
    }
    int intValue(const std::string& sql, const std::vector<std::string>& params = {}) {
        return std::stoi(value(sql, params));
    }

    struct Counts {
        int texts, keywords, links;
        bool operator==(const Counts&) const = default;
    };
    Counts counts() {
        return {intValue(R"(SELECT Count("Id") FROM TXT_TEXT)"),
                intValue(R"(SELECT Count("Id") FROM TXT_KEYWORD)"),
                intValue(R"(SELECT Count(*) FROM TXT_KEYWORDTEXT)")};
    }

    // Moves every pending text's links into TXT_KEYWORDTEXT.
    void mergePending() {
        Statement st("CMerge", connection());
        st.setSql("EXECUTE PROCEDURE PRC_TXT_MERGE");
        st.execute();
        EXPECT_EQ(intValue("SELECT Count(*) FROM TXT_PENDING"), 0);
    }
    // Merges until no closed segment is left to pack: one merge packs only a slice, as little
    // as one key word (or none) when it runs slowly on a loaded machine, and older tests'
    // segments come first.
    void mergeAndPackAll() {
        mergePending();
        for (int i = 0; i < 10000 && intValue(R"(SELECT Count(*) FROM TXT_SEGMENT S, TXT_MERGE M
                WHERE S."Packed" = 0
                  AND (S."Segment" + 1) * M."SegmentSize" - 1 <= GEN_ID(SEQ_TXT_TEXT, 0))") > 0;
             ++i)
            mergePending();
    }

    // Records of TABLE that this connection's statements have backed out so far (the
    // engine's undo of a failed insert is one), from the monitoring tables.
    int backouts(const std::string& table) {
        return intValue(R"(SELECT Coalesce(Sum(R.MON$RECORD_BACKOUTS), 0)
            FROM MON$ATTACHMENTS A
            JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID
            JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID
            WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION AND T.MON$TABLE_NAME = ?)",
                        {table});
    }

    std::string storedText(int id) {
        Statement st("CRead", connection());
        st.setSql(R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = ?)");
        st.prepare();
        st.param(0).setInt(id);
        st.open();
        EXPECT_FALSE(st.eof()) << "text " << id << " is not there";
        return st.column(0).asString();
    }

    static TestDatabase* db_;
    std::unique_ptr<TestConnection> conn_;
    std::unique_ptr<Statement> work_;
};

TestDatabase* TextDbTest::db_ = nullptr;

// ---- the key-word rule ----------------------------------------------------------------------

struct TokenCase {
    const char* what;
    std::string text;
    Words words;
};

TEST_F(TextDbTest, SplitsAndFoldsByTheKeyWordRule) {
    const std::vector<TokenCase> cases = {
        {"ASCII punctuation", "Hello, World! (again)", {"hello", "world", "again"}},
        {"apostrophe splits", "don't", {"don", "t"}},
        {"digits are word characters",
         "abc123 4x4 2024-01-05",
         {"abc123", "4x4", "2024", "01", "05"}},
        {"CR LF and tabs", "line1\r\nline2\tline3\n", {"line1", "line2", "line3"}},
        {"NUL byte", std::string("a\0b", 3), {"a", "b"}},
        {"umlauts and sharp s", "Größe ÄRGER Straße", {"größe", "ärger", "straße"}},
        {"Cyrillic", "Привет, МИР!", {"привет", "мир"}},
        {"CJK", "東京 大阪", {"東京", "大阪"}},
        {"em dash U+2014", "black—white", {"black", "white"}},
        {"curly quotes U+201C U+201D", "\u201Cquoted\u201D", {"quoted"}},
        {"ellipsis U+2026", "wait\u2026what", {"wait", "what"}},
        {"zero-width space U+200B", "zero\u200Bwidth", {"zero", "width"}},
        {"first of the range U+2000", "a\u2000b", {"a", "b"}},
        {"last of the range U+206F", "a\u206Fb", {"a", "b"}},
        {"U+2070 after the range is a word character", "a\u2070b", {"a\u2070b"}},
        {"U+1FFE before the range is a word character", "a\u1FFEb", {"a\u1FFEb"}},
        {"euro sign U+20AC is a word character", "5\u20AC", {"5\u20AC"}},
        {"times and divide", "3\u00D74\u00F72", {"3", "4", "2"}},
        {"neighbours of times are letters", "\u00D6\u00D7\u00D8", {"\u00F6", "\u00F8"}},
        {"guillemets, copyright, degree", "«Zitat» ©2024 20°C", {"zitat", "2024", "20", "c"}},
        {"U+0080 and U+00BF", "a\u0080b\u00BFc", {"a", "b", "c"}},
        {"inverted question mark, one half", "¿Qué? ½kg", {"qué", "kg"}},
        {"U+00C0 after the range is a letter", "\u00C0", {"\u00E0"}},
        {"separators only", " ,.;:!?-—«»…\r\n\t ", {}},
        {"empty", "", {}},
        {"repeats stay (the insert links once)", "echo Echo ECHO", {"echo", "echo", "echo"}},
    };
    for (const auto& c : cases) EXPECT_EQ(keywords(c.text), c.words) << c.what;
}

TEST_F(TextDbTest, EveryAsciiCharacterButLettersAndDigitsSeparates) {
    for (int b = 0; b < 128; ++b) {
        const char ch = static_cast<char>(b);
        const bool wordChar =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        const std::string text = std::string("x") + ch + "y";
        const Words expected =
            wordChar ? Words{"x" + std::string(1, static_cast<char>(std::tolower(b))) + "y"}
                     : Words{"x", "y"};
        EXPECT_EQ(keywords(text), expected) << "byte " << b;
    }
}

TEST_F(TextDbTest, FoldsAsTheServersLowerDoes) {
    // Whatever LOWER does in UTF8 is the rule, including letters outside Latin-1.
    for (const std::string word : {"ΣΟΦΙΑ", "İSTANBUL", "ẞ", "ĀĒĪŌŪ", "ǅungla", "ÆØÅ"}) {
        const std::string lower = value("SELECT LOWER(CAST(CAST(? AS VARCHAR(240) CHARACTER SET "
                                        "NONE) AS VARCHAR(60) CHARACTER SET UTF8)) "
                                        "FROM RDB$DATABASE",
                                        {word});
        EXPECT_EQ(keywords(word), Words{lower}) << word;
    }
}

TEST_F(TextDbTest, CutsKeyWordsToSixtyCharacters) {
    const std::string quadA = "\U0001D538"; // 4 bytes, no case
    const struct {
        const char* what;
        std::string word;
        std::string expected;
    } cases[] = {
        {"ASCII", repeat("a", 70), repeat("a", 60)},
        {"exactly sixty", repeat("b", 60), repeat("b", 60)},
        {"two-byte letters, folded", repeat("Ä", 70), repeat("ä", 60)},
        {"four-byte characters", repeat(quadA, 70), repeat(quadA, 60)},
        // 1 + 59 * 4 = 237 bytes: byte 240 falls inside the 61st character.
        {"cut inside a character", "x" + repeat(quadA, 70), "x" + repeat(quadA, 59)},
        {"three-byte characters", repeat("東", 100), repeat("東", 60)},
        {"fewer than sixty characters in more than sixty bytes", repeat("Ä", 50), repeat("ä", 50)},
        {"fewer than sixty four-byte characters", repeat(quadA, 59), repeat(quadA, 59)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keywords(c.word + " tail"), (Words{c.expected, "tail"})) << c.what;
}

// ---- storing texts ----------------------------------------------------------------------------

TEST_F(TextDbTest, TextsRoundTripByteForByte) {
    const std::vector<std::string> texts = {
        "Grüße aus Köln, Straße Nr. 5\r\nЗдравствуй, мир!\r\n",
        "  leading and trailing blanks   ",
        "tabs\tand\nlone LF and lone CR\r",
        std::string("nul\0inside", 10),
        "«Zitat» — “quoted” … 3×4÷2 © ½ € 東京 \U0001F600",
        repeat("Ärger über Öl, Привет\r\n",
               32000 / std::string("Ärger über Öl, Привет\r\n").size()),
    };
    for (const auto& t : texts) {
        const int id = insertText(t, kGerman);
        const std::string back = storedText(id);
        EXPECT_TRUE(back == t) << t.substr(0, 40) << " (" << t.size() << " bytes) came back as "
                               << back.substr(0, 40) << " (" << back.size() << " bytes)";
    }
}

TEST_F(TextDbTest, AnEmptyTextIsStoredWithoutKeyWords) {
    for (const std::string t : {"", " ", ",.;—«»\r\n"}) {
        const Counts before = counts();
        const int id = insertText(t, kEnglish);
        EXPECT_GT(id, 0);
        EXPECT_EQ(storedText(id), t);
        const Counts after = counts();
        EXPECT_EQ(after.texts, before.texts + 1);
        EXPECT_EQ(after.keywords, before.keywords);
        EXPECT_EQ(after.links, before.links);
    }
}

TEST_F(TextDbTest, InvalidUtf8IsRefusedAndNothingIsStored) {
    const std::string longWord = repeat("a", 30000);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"byte FF", "zqbad \xFF"},
        {"stray continuation byte", "zqbad \x80zqbad"},
        {"lead byte before ASCII", "zqbad \xC3(zqbad"},
        {"truncated at the end", "zqbad \xC3"},
        {"truncated three-byte sequence", "zqbad \xE2\x80"},
        {"0xC2 not followed by a continuation byte", "zqbad \xC2"
                                                     "A zqbad"},
        {"0xE2 0x80 followed by ASCII", "zqbad \xE2\x80"
                                        "A zqbad"},
        {"overlong slash", "zqbad \xC0\xAF"},
        {"UTF-16 surrogate", "zqbad \xED\xA0\x80"},
        {"beyond U+10FFFF", "zqbad \xF4\x90\x80\x80"},
        {"invalid byte in the third 8191-byte piece", repeat("zqbad ", 3000) + "\xFF"},
        {"invalid byte deep inside one long word", longWord + "\xFF" + "aaaa"},
        {"five continuation bytes across a piece border",
         repeat("a", 8189) + "\xC3\xA4\x80\x80\x80\x80\x80"},
    };
    const Counts before = counts();
    for (const auto& [what, text] : cases) {
        EXPECT_EQ(insertError(text, kEnglish), "Text is not valid UTF-8") << what;
        EXPECT_EQ(counts(), before) << what;
    }
    EXPECT_TRUE(search("zqbad", kEnglish).empty());
}

TEST_F(TextDbTest, ValidTextsAcrossThePieceBordersAreAccepted) {
    // The UTF-8 check works in pieces of at most 8191 bytes that must not split a character:
    // multi-byte characters placed on every offset around the borders.
    const std::vector<std::string> fill = {"ä", "€", "\U0001F600"};
    for (const auto& f : fill) {
        for (int shift = 0; shift < 4; ++shift) {
            const std::string text =
                repeat("a", static_cast<std::size_t>(shift)) +
                repeat(f, (32000 - static_cast<std::size_t>(shift)) / f.size());
            std::string error;
            int id = 0;
            try {
                id = insertText(text, kGerman);
            } catch (const DatabaseError& e) {
                error = e.what();
            }
            EXPECT_EQ(error, "") << f << " shifted by " << shift;
            if (id) {
                EXPECT_EQ(storedText(id), text);
            }
        }
    }
}

TEST_F(TextDbTest, LongTextsAreStoredAndIndexed) {
    // 32000 bytes of many words: every word is found.
    std::string many;
    int n = 0;
    while (many.size() < 32000 - 16) many += "zqmany" + std::to_string(n++) + " ";
    many.resize(32000, 'x'); // and a filler word
    const int manyId = insertText(many, kEnglish);
    EXPECT_EQ(storedText(manyId), many);
    for (const std::string& w :
         Words{"zqmany0", "zqmany1", "zqmany1000", "zqmany" + std::to_string(n - 1)})
        EXPECT_EQ(search(w, kEnglish), std::vector<int>{manyId}) << w;
    // Its key words fill several pending rows; merged, each is linked once.
    EXPECT_GT(intValue(R"(SELECT Count(*) FROM TXT_PENDING WHERE "RefText" = ?)",
                       {std::to_string(manyId)}),
              1);
    mergePending();
    EXPECT_EQ(search("zqmany1000", kEnglish), std::vector<int>{manyId});
    EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_KEYWORDTEXT WHERE "RefText" = ?)",
                       {std::to_string(manyId)}),
              n + 1);

    // One word of 32000 bytes is indexed as its first 60 characters; the search cuts the same.
    const std::string word = "zqlong" + repeat("w", 32000 - 6);
    const int wordId = insertText(word, kEnglish);
    EXPECT_EQ(storedText(wordId), word);
    EXPECT_EQ(search(word.substr(0, 60), kEnglish), std::vector<int>{wordId});
    EXPECT_EQ(search(word.substr(0, 200), kEnglish), std::vector<int>{wordId});
    EXPECT_TRUE(search(word.substr(0, 59), kEnglish).empty());

    // The same with two-byte letters, folded.
    const std::string umlauts = "zqÜ" + repeat("Ü", 15998);
    const int umlautId = insertText(umlauts, kGerman);
    EXPECT_EQ(storedText(umlautId), umlauts);
    EXPECT_EQ(search("zqü" + repeat("ü", 57), kGerman), std::vector<int>{umlautId});

    // The column and the parameter take 32765 bytes.
    const std::string longest = repeat("zqmax ", 32765 / 6) + repeat("y", 32765 % 6);
    ASSERT_EQ(longest.size(), 32765u);
    EXPECT_EQ(storedText(insertText(longest, kEnglish)), longest);
}

TEST_F(TextDbTest, KeyWordIdsNeverRepeat) {
    // Key word Ids have no index of their own; they come from the generator only. A key word
    // inserted by hand without an Id gets the next one; an Id chosen by hand, on insert or
    // update, is refused (it could be one the generator has given or will give).
    insertText("zqkwid zqkwidtwo", kEnglish);
    const int taken = intValue(R"(SELECT "Id" FROM TXT_KEYWORD WHERE "Word" = 'zqkwid')");
    const int above = intValue(R"(SELECT Max("Id") + 1000 FROM TXT_KEYWORD)");
    const auto refused = [&](const std::string& sql, const std::vector<int>& params) {
        return statementError(sql, params).find("Key word Ids are given by the database") !=
               std::string::npos;
    };
    const char* insert =
        R"(INSERT INTO TXT_KEYWORD ("Id", "RefLanguage", "Word") VALUES (?, ?, 'zqkwidhand'))";
    const char* renumber = R"(UPDATE TXT_KEYWORD SET "Id" = ? WHERE "Id" = ?)";
    EXPECT_TRUE(refused(insert, {taken, kEnglish}));
    EXPECT_TRUE(refused(insert, {above, kEnglish}));
    EXPECT_EQ(statementError(
                  R"(INSERT INTO TXT_KEYWORD ("RefLanguage", "Word") VALUES (?, 'zqkwidhand'))",
                  {kEnglish}),
              "");
    const int hand = intValue(R"(SELECT "Id" FROM TXT_KEYWORD WHERE "Word" = 'zqkwidhand')");
    EXPECT_TRUE(refused(renumber, {above, hand}));
    EXPECT_TRUE(refused(renumber, {taken, hand}));
    insertText("zqkwidthree zqkwidfour zqkwid", kEnglish);
    EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_KEYWORD WHERE "Word" STARTING WITH 'zqkwid')"),
              5);
    EXPECT_EQ(
        intValue(R"(SELECT Count(*) FROM TXT_KEYWORD WHERE "Id" = ?)", {std::to_string(taken)}), 1);
    EXPECT_EQ(
        intValue(
            R"(SELECT Count(*) FROM (SELECT "Id" FROM TXT_KEYWORD GROUP BY "Id" HAVING Count(*) > 1))"),
        0);
}

TEST_F(TextDbTest, AKeyWordThatExistsIsRefusedBeforeItsRowIsWritten) {
    // A key word made by hand that the language has already, inserted or changed into, is
    // refused with the reason by its trigger, before its row is written: no insert fails on
    // the unique key, so nothing is left to the engine's undo of a failed insert.
    insertText("zqexists", kEnglish);
    insertText("zqexistsde", kGerman);
    ASSERT_EQ(statementError(
                  R"(INSERT INTO TXT_KEYWORD ("RefLanguage", "Word") VALUES (?, 'zqexistsfree'))",
                  {kEnglish}),
              "");
    const std::string free = R"(WHERE "Word" = 'zqexistsfree')";
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        {"inserted", R"(INSERT INTO TXT_KEYWORD ("RefLanguage", "Word") VALUES (29, 'zqexists'))",
         R"(Key word "zqexists" already exists for language 29)"},
        {"a word changed", R"(UPDATE TXT_KEYWORD SET "Word" = 'zqexists' )" + free,
         R"(Key word "zqexists" already exists for language 29)"},
        {"a language changed",
         R"(UPDATE TXT_KEYWORD SET "Word" = 'zqexistsde', "RefLanguage" = 31 )" + free,
         R"(Key word "zqexistsde" already exists for language 31)"},
    };
    for (const auto& [what, sql, reason] : cases) {
        const int before = backouts("TXT_KEYWORD");
        const std::string error = statementError(sql, {});
        EXPECT_NE(error.find(reason), std::string::npos) << what << ": " << error;
        EXPECT_EQ(backouts("TXT_KEYWORD"), before) << what << ": an insert failed and was undone";
    }
    EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_KEYWORD WHERE "Word" STARTING WITH 'zqexists'
                          PLAN (TXT_KEYWORD NATURAL))"),
              3);
    // A change into a word the language does not have is taken.
    EXPECT_EQ(statementError(R"(UPDATE TXT_KEYWORD SET "Word" = 'zqexistsnew' )" + free, {}), "");
    const int id = insertText("zqexistsnew zqexists", kEnglish);
    EXPECT_EQ(search("zqexistsnew", kEnglish), std::vector<int>{id});
}

TEST_F(TextDbTest, LanguageAndPriorTextAreChecked) {
    const Counts before = counts();
    EXPECT_EQ(insertError("zqlang", 30), "Unknown language: 30");
    EXPECT_EQ(counts(), before);

    const int first = insertText("zqprior first", kEnglish);
    const int second = insertText("zqprior second", kEnglish, first);
    EXPECT_EQ(
        intValue(R"(SELECT "RefPriorText" FROM TXT_TEXT WHERE "Id" = ?)", {std::to_string(second)}),
        first);
    EXPECT_EQ(
        value(
            R"(SELECT Coalesce(Cast("RefPriorText" AS VARCHAR(12)), 'null') FROM TXT_TEXT WHERE "Id" = ?)",
            {std::to_string(first)}),
        "null");

    const Counts middle = counts();
    EXPECT_NE(insertError("zqprior missing", kEnglish, second + 100000).find("does not exist"),
              std::string::npos);
    EXPECT_NE(insertError("zqprior other language", kGerman, first).find("does not exist"),
              std::string::npos);
    EXPECT_EQ(counts(), middle);
    EXPECT_EQ(search("zqprior", kEnglish), (std::vector<int>{first, second}));

    // The same rules hold for statements on the tables themselves.
    const auto has = [](const std::string& message, const char* part) {
        return message.find(part) != std::string::npos;
    };
    EXPECT_TRUE(has(statementError(R"(DELETE FROM TXT_TEXT WHERE "Id" = ?)", {first}),
                    "is followed by other texts"));
    EXPECT_TRUE(has(statementError(R"(UPDATE TXT_TEXT SET "RefPriorText" = ? WHERE "Id" = ?)",
                                   {second + 100000, second}),
                    "does not exist"));
    EXPECT_TRUE(
        has(statementError(R"(UPDATE TXT_TEXT SET "RefLanguage" = ? WHERE "Id" = ?)", {30, first}),
            "Unknown language: 30"));
    EXPECT_TRUE(has(
        statementError(
            R"(INSERT INTO TXT_KEYWORD ("Id", "RefLanguage", "Word") VALUES (?, ?, 'zqnolang'))",
            {-1, 30}),
        "Unknown language: 30"));
    EXPECT_TRUE(has(statementError(R"(DELETE FROM TXT_LANGUAGE WHERE "Id" = ?)", {kEnglish}),
                    "is used by texts"));
    EXPECT_EQ(counts(), middle);
    EXPECT_EQ(
        intValue(R"(SELECT "RefPriorText" FROM TXT_TEXT WHERE "Id" = ?)", {std::to_string(second)}),
        first);
}

// ---- searching --------------------------------------------------------------------------------

TEST_F(TextDbTest, SearchGivesEachTextOnceInAscendingOrder) {
    const int a = insertText("zqorder zqorder, ZQORDER!", kEnglish);
    insertText("nothing here", kEnglish);
    const int c = insertText("Zqorder", kEnglish);
    const int d = insertText("the end: zqorder.", kEnglish);
    EXPECT_EQ(search("zqorder", kEnglish), (std::vector<int>{a, c, d}));
    // One link per text, however often the text repeats the word (once merged).
    mergePending();
    EXPECT_EQ(search("zqorder", kEnglish), (std::vector<int>{a, c, d}));
    EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_KEYWORDTEXT WHERE "RefText" = ?)",
                       {std::to_string(a)}),
              1);
}

TEST_F(TextDbTest, SearchOrderIsTheIdOrderNotTheStorageOrder) {
    // A text stored later with a lower Id (the generator set back into an unused range) must
    // still come first.
    work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 2000000");
    work_->execute();
    const int high = insertText("zqstorage high", kEnglish);
    work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 1000000");
    work_->execute();
    const int low = insertText("zqstorage low", kEnglish);
    ASSERT_LT(low, high);
    EXPECT_EQ(search("zqstorage", kEnglish), (std::vector<int>{low, high}));
}

TEST_F(TextDbTest, TextIdsComeAsFromAPlainSequence) {
    // A connection keeps a few text Ids in hand so that most of its texts write no generator
    // page. Its Ids still follow one another while it writes alone, and once another
    // connection has taken an Id (or the generator was set anew) they go on past that one,
    // never from the Ids it had kept.
    TestConnection other(*db_);
    Statement otherWork("CWork", other.connection.get());
    const auto insertByOther = [&](const std::string& text) {
        otherWork.close();
        otherWork.setSql("EXECUTE PROCEDURE PRC_TXT_INSERT(?, ?, NULL)");
        otherWork.prepare();
        otherWork.param(0).setString(text);
        otherWork.param(1).setInt(kEnglish);
        otherWork.execute();
        const int id = otherWork.column(0).asInt();
        otherWork.close();
        return id;
    };
    std::vector<int> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(insertText("zqids " + std::to_string(i), kEnglish));
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << i;
    for (int round = 0; round < 3; ++round) {
        const int theirs = insertByOther("zqids other " + std::to_string(round));
        EXPECT_GT(theirs, ids.back());
        ids.push_back(insertText("zqids after " + std::to_string(round), kEnglish));
        EXPECT_EQ(ids.back(), theirs + 1);
    }
    work_->close();
    work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 4000000");
    work_->execute();
    EXPECT_EQ(insertText("zqids restarted", kEnglish), 4000001);
    EXPECT_EQ(insertText("zqids restarted again", kEnglish), 4000002);
    std::vector<int> found = search("zqids", kEnglish);
    EXPECT_EQ(found.size(), ids.size() + 3 + 2);
}

TEST_F(TextDbTest, IdsOfARolledBackTransactionAreNeverGivenAgain) {
    // Several texts in one transaction take consecutive Ids from the connection's kept ones;
    // after a rollback neither this connection nor another gives those Ids again.
    const auto storeInOneTransaction = [&](Connection* c, int n, bool commit) {
        Transaction tr("trMany", c);
        Statement st("CMany", c, &tr);
        st.setSql("EXECUTE PROCEDURE PRC_TXT_INSERT(?, ?, NULL)");
        st.prepare();
        std::vector<int> ids;
        for (int i = 0; i < n; ++i) {
            st.param(0).setString("zqrollback " + std::to_string(i));
            st.param(1).setInt(kEnglish);
            st.execute();
            ids.push_back(st.column(0).asInt());
        }
        st.close();
        if (commit)
            tr.commit();
        else
            tr.rollback();
        return ids;
    };
    const std::vector<int> rolledBack = storeInOneTransaction(connection(), 3, false);
    for (std::size_t i = 1; i < rolledBack.size(); ++i)
        EXPECT_EQ(rolledBack[i], rolledBack[i - 1] + 1);
    TestConnection other(*db_);
    const std::vector<int> mine = storeInOneTransaction(connection(), 3, true),
                           theirs = storeInOneTransaction(other.connection.get(), 3, true);
    for (int id : mine) EXPECT_GT(id, rolledBack.back());
    for (int id : theirs) EXPECT_GT(id, rolledBack.back());
    EXPECT_EQ(search("zqrollback", kEnglish).size(), 6u);
}

TEST_F(TextDbTest, AnIdHeldAlreadyDoesNotRefuseTheText) {
    // The generator can give an Id again: set back by hand, or after a server crash that lost
    // its last moves, while a transaction the crash cut off (or a text) still holds the Id.
    // The text then takes the next free Id instead of being refused, its pending rows with it
    // (a text of many key words writes some before its own row).
    work_->close();
    work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 5000000");
    work_->execute();
    TestConnection other(*db_);
    Transaction held("trHeld", other.connection.get());
    Statement hold("CHold", other.connection.get(), &held);
    hold.setSql(R"(INSERT INTO TXT_TEXT ("Id", "Text", "RefLanguage") VALUES (?, 'zqheld', ?))");
    hold.prepare();
    hold.param(0).setInt(5000001); // held by a transaction still running
    hold.param(1).setInt(kEnglish);
    hold.execute();
    EXPECT_EQ(statementError(R"(INSERT INTO TXT_TEXT ("Id", "Text", "RefLanguage")
                                VALUES (?, 'zqheld', ?))",
                             {5000002, kEnglish}),
              ""); // held by a text
    std::string text;
    for (int i = 0; i < 150; ++i) text += "zqheld" + letters(static_cast<std::uint64_t>(i)) + " ";
    const int id = insertText(text, kEnglish);
    EXPECT_EQ(id, 5000003);
    EXPECT_GE(intValue(R"(SELECT Count(*) FROM TXT_PENDING WHERE "RefText" = 5000003)"), 2);
    for (int i : {0, 75, 149}) // in the first pending row, in between, in the last one
        EXPECT_EQ(search("zqheld" + letters(static_cast<std::uint64_t>(i)), kEnglish),
                  std::vector<int>{5000003})
            << i;
    held.rollback();
    EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_PENDING WHERE "RefText" IN (5000001, 5000002))"),
              0);
    EXPECT_EQ(storedText(5000003), text);
}

TEST_F(TextDbTest, AnIdHeldByATextIsPassedWithoutAFailedInsert) {
    // An Id that a committed text, or a text of the same transaction, holds already is passed
    // before the text's row is written: no insert fails on the primary key, so nothing is left
    // to the engine's undo of a failed insert (which could leave a second record of the Id).
    // Each case sets the generator back so that the next Ids are held.
    TestConnection other(*db_);
    Statement otherWork("COther", other.connection.get());
    const auto restartAt = [&](int id) { // from another connection: drops this one's kept Ids
        otherWork.close();
        otherWork.setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(id - 1));
        otherWork.execute();
    };
    std::string many; // a text of several pending rows, written before its own row
    for (int i = 0; i < 150; ++i) many += "zqpass" + letters(static_cast<std::uint64_t>(i)) + " ";
    struct Case {
        const char* what;
        int first;      // the first Id the generator gives
        int heldBefore; // committed texts holding the Ids from first on
        bool sameTransaction;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"one committed text", 6000001, 1, false, "zqpass zqpassone"},
        {"a run of committed texts", 6000101, 3, false, "zqpass zqpassrun"},
        {"a text of many key words", 6000201, 2, false, many},
        {"a text of the same transaction", 6000301, 0, true, "zqpass zqpasssame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restartAt(c.first);
        for (int i = 0; i < c.heldBefore; ++i) insertText("zqpass holder", kEnglish);
        restartAt(c.first);
        const int before = backouts("TXT_TEXT");
        int id = 0;
        if (c.sameTransaction) {
            Transaction tr("trSame", connection());
            Statement st("CSame", connection(), &tr);
            st.setSql("EXECUTE PROCEDURE PRC_TXT_INSERT(?, ?, NULL)");
            st.prepare();
            st.param(0).setString("zqpass first");
            st.param(1).setInt(kEnglish);
            st.execute();
            ASSERT_EQ(st.column(0).asInt(), c.first);
            restartAt(c.first);
            st.param(0).setString(c.text);
            st.execute();
            id = st.column(0).asInt();
            st.close();
            tr.commit();
        } else {
            id = insertText(c.text, kEnglish);
        }
        EXPECT_EQ(id, c.first + std::max(c.heldBefore, 1));
        EXPECT_EQ(backouts("TXT_TEXT"), before) << "an insert failed and was undone";
        EXPECT_EQ(storedText(id), c.text);
        EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_TEXT WHERE "Id" + 0 BETWEEN ? AND ?
                              PLAN (TXT_TEXT NATURAL))",
                           {std::to_string(c.first), std::to_string(id)}),
                  id - c.first + 1)
            << "one record per Id, also for a natural scan";
        for (const std::string& word : c.text == many
                                           ? Words{"zqpass" + letters(0), "zqpass" + letters(149)}
                                           : Words{c.text.substr(c.text.rfind(' ') + 1)})
            EXPECT_EQ(search(word, kEnglish), std::vector<int>{id}) << word;
    }
}

TEST_F(TextDbTest, AMergeThatMeetsARunningOneDoesNothing) {
    // Another transaction holds the merge lock (a merge, or a text's delete, not ended yet): a
    // merge run by hand, and the one that a text's insert runs, do nothing and report no
    // error; the text is stored and stays pending, and the next merge takes it.
    const int id = insertText("zqbusy pending", kEnglish);
    TestConnection other(*db_);
    Transaction lock("trLock", other.connection.get());
    Statement hold("CLock", other.connection.get(), &lock);
    hold.setSql(R"(UPDATE TXT_MERGE SET "Merges" = "Merges")");
    hold.execute();
    const std::string merges = R"(SELECT "Merges" FROM TXT_MERGE)";
    const int mergesBefore = intValue(merges);
    const int pending = intValue("SELECT Count(*) FROM TXT_PENDING");
    ASSERT_GE(pending, 1);
    intValue("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', 1) FROM RDB$DATABASE");
    EXPECT_EQ(statementError("EXECUTE PROCEDURE PRC_TXT_MERGE", {}), "");
    const int stored = insertText("zqbusy stored meanwhile", kEnglish); // runs a merge too
    EXPECT_EQ(value("SELECT RDB$GET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY') FROM RDB$DATABASE"),
              "1")
        << "a merge that did nothing does not size the next ones";
    EXPECT_EQ(intValue("SELECT Count(*) FROM TXT_PENDING"), pending + 1);
    EXPECT_EQ(intValue(merges), mergesBefore);
    EXPECT_EQ(search("zqbusy", kEnglish), (std::vector<int>{id, stored}));
    lock.rollback();
    intValue("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', NULL) FROM RDB$DATABASE");
    mergePending();
    EXPECT_EQ(intValue(merges), mergesBefore + 1);
    EXPECT_EQ(search("zqbusy", kEnglish), (std::vector<int>{id, stored}));
}

TEST_F(TextDbTest, AKeyWordLeftUncommittedHoldsOtherTextsOnlyForTheBoundedWait) {
    // A session that stores a text and does not commit (isql commits nothing by itself) holds
    // none of its new key words: they are created in a transaction of their own. A key word
    // inserted by hand in such a session does hold the texts that bring it (it holds the
    // word's slot), and not for ever: after TXT_KEYWORD_WAIT_MS the text is refused with the
    // reason, and once the session has ended the same text is stored, the word created once.
    work_->close();
    work_->setSql("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TXT_KEYWORD_WAIT_MS', 300) "
                  "FROM RDB$DATABASE");
    work_->open();
    work_->close();
    const auto wordCount = [&](const char* word) {
        return intValue(R"(SELECT Count(*) FROM TXT_KEYWORD WHERE "Word" = ?)", {word});
    };
    TestConnection other(*db_);
    {
        Transaction held("trHeld", other.connection.get());
        Statement hold("CHold", other.connection.get(), &held);
        hold.setSql("EXECUTE PROCEDURE PRC_TXT_INSERT('zqkeptopen by hand', ?, NULL)");
        hold.prepare();
        hold.param(0).setInt(kEnglish);
        hold.execute();
        const int id = insertText("zqkeptopen at a desk", kEnglish);
        EXPECT_EQ(wordCount("zqkeptopen"), 1);
        EXPECT_EQ(search("zqkeptopen", kEnglish), std::vector<int>{id});
        held.commit();
        EXPECT_EQ(search("zqkeptopen", kEnglish).size(), 2u);
        EXPECT_EQ(search("zqkeptopen desk", kEnglish), std::vector<int>{id});
    }
    {
        Transaction held("trHeld", other.connection.get());
        Statement hold("CHold", other.connection.get(), &held);
        hold.setSql(
            R"(INSERT INTO TXT_KEYWORD ("RefLanguage", "Word") VALUES (?, 'zqkeptbyhand'))");
        hold.prepare();
        hold.param(0).setInt(kEnglish);
        hold.execute();
        const Counts before = counts();
        const std::string error = insertError("zqkeptbyhand at a desk", kEnglish);
        EXPECT_NE(error.find(R"(Key word "zqkeptbyhand" is being added by a transaction that )"
                             R"(has not ended in 300 ms)"),
                  std::string::npos)
            << error;
        EXPECT_EQ(counts(), before) << "the refused text left nothing behind";
        held.commit();
    }
    const int id = insertText("zqkeptbyhand at a desk", kEnglish);
    EXPECT_EQ(wordCount("zqkeptbyhand"), 1);
    EXPECT_EQ(search("zqkeptbyhand", kEnglish), std::vector<int>{id});
    work_->close();
    work_->setSql("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TXT_KEYWORD_WAIT_MS', NULL) "
                  "FROM RDB$DATABASE");
    work_->open();
    work_->close();
}

TEST_F(TextDbTest, SearchWordIsSplitAndFoldedLikeTheTexts) {
    const int id = insertText("Die Grüße von zqwort-Straße", kGerman);
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"zqwort", {id}},
        {"ZQWORT", {id}},
        {"  «zqwort»!  ", {id}},
        {"GRÜSSE", {}},          // LOWER does not turn SS into ß
        {"zqwort-straße", {id}}, // the first key word of the search text
        {"", {}},
        {"   ", {}},
        {" ,.;—«»… ", {}},
        {"zqnowhere", {}},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(search(word, kGerman), expected) << "'" << word << "'";
}

TEST_F(TextDbTest, LanguagesAreSeparate) {
    const int en = insertText("zqboth zqenglish", kEnglish);
    const int de = insertText("zqboth zqdeutsch", kGerman);
    EXPECT_EQ(search("zqboth", kEnglish), std::vector<int>{en});
    EXPECT_EQ(search("zqboth", kGerman), std::vector<int>{de});
    EXPECT_TRUE(search("zqenglish", kGerman).empty());
    EXPECT_TRUE(search("zqboth", 30).empty());
    // The same word is a key word once per language.
    EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_KEYWORD WHERE "Word" = 'zqboth')"), 2);
}

TEST_F(TextDbTest, PrefixTermsAndSeveralKeyWords) {
    const int a = insertText("zqbank zqbanking", kEnglish);
    const int b = insertText("zqbanks zqriver", kEnglish);
    const int c = insertText("zqriver, zqbank!", kEnglish);
    const int d = insertText("zqban", kEnglish);
    ASSERT_EQ(addStopWord("zqof", kEnglish), "");
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"zqbank*", {a, b, c}},
        {"ZQBANK*", {a, b, c}},
        {"zqbank**", {a, b, c}},
        {"zqban*", {a, b, c, d}},
        {"zqbank", {a, c}},
        {"zqbank *", {a, c}}, // a star after a blank is only a separator
        {"zqriver zqbank", {c}},
        {"zqbank zqriver", {c}},
        {"zqbank zqbank", {a, c}},
        {"zqof zqriver", {b, c}}, // stop words among several terms are left out
        {"zqbank* zqriver", {b, c}},
        {"zqriver zqbank*", {b, c}},
        {"zqban* zqbank*", {a, b, c}},
        {"zqriver zqnowhere", {}},
        {"zqriver zqnowhere*", {}},
        {"zqnowhere*", {}},
        {"*", {}},
        {"zqof", {}},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(search(word, kEnglish), expected) << "'" << word << "'";
    EXPECT_TRUE(search("zqbank*", kGerman).empty());
    // A key word that is now a stop word is not found through a prefix either.
    ASSERT_EQ(addStopWord("ZQBANKING", kEnglish), "");
    EXPECT_TRUE(search("zqbanking*", kEnglish).empty());
    EXPECT_EQ(search("zqbank*", kEnglish), (std::vector<int>{a, b, c}));
}

TEST_F(TextDbTest, PendingAndMergedTextsAreFoundAlike) {
    // Texts stored before a merge are read from their pending rows, the others from the link
    // index; every search gives the same texts either way, in Id order, and after the next
    // merge. The pending texts c and d get lower Ids than the merged a and b (as a text whose
    // transaction stayed open over a merge does), so the two sources interleave.
    ASSERT_EQ(addStopWord("zqmxstop", kEnglish), "");
    const auto restartTextIds = [&](int at) {
        work_->close();
        work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(at));
        work_->execute();
    };
    restartTextIds(3000000);
    const int a = insertText("zqmx zqmxalpha zqmxbeta", kEnglish);
    const int b = insertText("zqmx zqmxalpha", kEnglish);
    mergePending();
    restartTextIds(2500000);
    const int c = insertText("zqmx zqmxbeta zqmxgamma", kEnglish);
    const int d = insertText("ZQMX zqmxalpha zqmxgamma", kEnglish);
    const int e = insertText("zqmx zqmxalpha zqmxbeta", kEnglish);
    restartTextIds(3000100);
    const int f = insertText("zqmx zqmxbeta", kEnglish);
    const int g = insertText("zqmx", kGerman);
    ASSERT_LT(e, a);
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"zqmx", {c, d, e, a, b, f}},
        {"ZqMx", {c, d, e, a, b, f}},   // a key word as it stands, in any case
        {"«zqmx»", {c, d, e, a, b, f}}, // the same through the tokeniser
        {"zqmxalpha", {d, e, a, b}},
        {"zqmxbeta", {c, e, a, f}},
        {"zqmxgamma", {c, d}},
        {"zqmxalp*", {d, e, a, b}},
        {"zqmxa* zqmxg*", {d}},
        {"zqmxbeta zqmx", {c, e, a, f}},
        {"zqmxalpha zqmxbeta", {e, a}},
        {"zqmxgamma zqmxbeta*", {c}},
        {"zqmx* zqmxstop", {c, d, e, a, b, f}},
        {"zqmxalpha zqmxnone", {}},
    };
    const auto check = [&](const char* when) {
        for (const auto& [word, expected] : cases)
            EXPECT_EQ(search(word, kEnglish), expected) << "'" << word << "' " << when;
        EXPECT_EQ(search("zqmx", kGerman), std::vector<int>{g}) << when;
    };
    check("with c to g pending");
    // A key word that becomes a stop word is not matched by a prefix in a pending text either.
    ASSERT_EQ(addStopWord("zqmxgamma", kEnglish), "");
    EXPECT_TRUE(search("zqmxg*", kEnglish).empty());
    EXPECT_EQ(search("zqmxalpha zqmx*", kEnglish), (std::vector<int>{d, e, a, b}));
    ASSERT_EQ(statementError(R"(DELETE FROM TXT_IGNORDEWORD WHERE "FoldedWord" = 'zqmxgamma')", {}),
              "");
    mergePending();
    check("after the merge");
}

// Texts merged out of Id order (a writer's text that commits after later ones were merged and
// packed) land in their place: inside a packed segment's chunk (which splits as it grows),
// below its first chunk, among the links of a segment not packed yet. Nothing is doubled, also
// when a text comes to a merge twice, and a deleted text leaves every chunk it was in.
// (6000640 and 7000064 are segment ends for segments of 1024, 2048 or 4096 text Ids:
// 6000000..6000063 and 7000000..7000063 end two segments, packed by the first merge; the rest
// of 7000000's texts are in the next one, still open.)
TEST_F(TextDbTest, TextsMergedOutOfOrderLandInTheirPlace) {
    const auto storeFrom = [&](int at, int n, const std::string& words) {
        work_->close();
        work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(at - 1));
        work_->execute();
        std::vector<int> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(insertText(words + " " + std::to_string(i), kGerman));
        EXPECT_EQ(ids.front(), at);
        return ids;
    };
    std::vector<int> all;
    const auto add = [&](const std::vector<int>& ids) {
        all.insert(all.end(), ids.begin(), ids.end());
        std::sort(all.begin(), all.end());
    };
    // In order first: 64 + 196 + 4 texts, two segments packed into a chunk each.
    add(storeFrom(6000000, 64, "zqooo zqoooa"));
    add(storeFrom(7000000, 196, "zqooo zqooob"));
    add(storeFrom(7000300, 4, "zqooo zqoooc"));
    mergeAndPackAll();
    EXPECT_EQ(search("zqooo", kGerman), all);
    EXPECT_EQ(
        intValue(R"(SELECT Count(*) FROM TXT_POSTING P JOIN TXT_KEYWORD K ON K."Id" = P."RefKeyword"
                          WHERE K."Word" = 'zqooo')"),
        2);
    // Then out of order: 450 texts into the first chunk's segment, 3 below its first chunk, 2
    // among the links of the open segment; searched while pending and after the merge.
    const std::vector<int> inside = storeFrom(6000100, 450, "zqooo zqoooa");
    const std::vector<int> below = storeFrom(5999700, 3, "zqooo zqoood");
    const std::vector<int> inTail = storeFrom(7000250, 2, "zqooo zqoooc");
    add(inside), add(below), add(inTail);
    std::vector<int> a; // the texts of "zqoooa"
    for (int id : all)
        if (id >= 6000000 && id < 7000000) a.push_back(id);
    std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"zqooo", all},
        {"zqoooa", a},
        {"zqoood zqooo", below},
        {"zqooo* zqoooc", {inTail[0], inTail[1], 7000300, 7000301, 7000302, 7000303}},
    };
    const auto check = [&](const char* when) {
        for (const auto& [word, expected] : cases)
            EXPECT_EQ(search(word, kGerman), expected) << "'" << word << "' " << when;
        EXPECT_EQ(quarrion::test::postingFault(connection()), "") << when;
        EXPECT_EQ(intValue(R"(SELECT Count(*) - Count(DISTINCT "RefText") FROM TXT_KEYWORDTEXT L
                              JOIN TXT_KEYWORD K ON K."Id" = L."RefKeyword" WHERE K."Word" = 'zqooo')"),
                  0)
            << when;
    };
    check("pending");
    mergeAndPackAll();
    check("merged");
    EXPECT_GT(
        intValue(R"(SELECT Count(*) FROM TXT_POSTING P JOIN TXT_KEYWORD K ON K."Id" = P."RefKeyword"
                          WHERE K."Word" = 'zqooo')"),
        2)
        << "the first chunk has split";

    // A text that comes to a merge again (its pending row written twice) is not doubled.
    work_->close();
    work_->setSql(R"(INSERT INTO TXT_PENDING ("RefText", "RefLanguage", "Words", "KeywordIds")
                     SELECT "RefText", 31, ';zqooo;', ';' || "RefKeyword" || ';' FROM TXT_KEYWORDTEXT L
                     JOIN TXT_KEYWORD K ON K."Id" = L."RefKeyword"
                     WHERE K."Word" = 'zqooo' AND L."RefText" IN (?, ?, ?, ?))");
    work_->prepare();
    const int again[] = {below[0], inside[7], all.back(), 6000010};
    for (int i = 0; i < 4; ++i) work_->param(i).setInt(again[i]);
    work_->execute();
    mergePending();
    check("merged twice");

    // Deleted texts leave their chunks: a chunk's first and a middle one, and the last link.
    for (int id : {below[0], inside[100], all.back()}) {
        EXPECT_EQ(statementError(R"(DELETE FROM TXT_TEXT WHERE "Id" = ?)", {id}), "");
        all.erase(std::find(all.begin(), all.end(), id));
        a.erase(std::remove(a.begin(), a.end(), id), a.end());
    }
    cases[0].second = all;
    cases[1].second = a;
    cases[2].second = {below[1], below[2]};
    cases[3].second.pop_back();
    check("after deleting");
    storeFrom(8000000, 1, "zqooo zqoooe"); // later tests get Ids above these
    // Renumbering an indexed text would leave its chunks behind: refused.
    EXPECT_NE(statementError(R"(UPDATE TXT_TEXT SET "Id" = ? WHERE "Id" = ?)", {4000000, below[1]})
                  .find("cannot be given another Id"),
              std::string::npos);
}

// A packed chunk gives its texts two to a piece of 18 digits where all of its Ids share the
// first two digits of their 10 (Id + 2147483648), else one by one: chunks of every length
// around the turns of that loop (8 pairs a turn, then single pairs, then a last text), chunks
// across a multiple of 10^8 of those digits, and negative Ids, all packed and searched.
TEST_F(TextDbTest, EveryChunkLayoutGivesAllItsTexts) {
    ASSERT_EQ(intValue(R"(SELECT "SegmentSize" FROM TXT_MERGE)"), 2048);
    const struct {
        const char* word;
        int first, count;
    } cases[] = {
        {"zqlayouta", 152516340, 33}, // 2299999988 to 2300000020: across the first two digits
        {"zqlayoutb", 52516351, 2},   // 2199999999 and 2200000000
        {"zqlayoutc", 52519000, 1},   {"zqlayoutd", 52519100, 16}, {"zqlayoute", 52519200, 17},
        {"zqlayoutf", 52519300, 18},  {"zqlayoutg", 52519400, 35}, {"zqlayouth", 52519500, 128},
        {"zqlayouti", -40, 40},
    };
    std::map<std::string, std::vector<int>> stored;
    for (const auto& c : cases) {
        work_->close();
        work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(c.first - 1));
        work_->execute();
        for (int i = 0; i < c.count; ++i) stored[c.word].push_back(insertText(c.word, kGerman));
        ASSERT_EQ(stored[c.word].front(), c.first) << c.word;
    }
    work_->close();
    work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 152600000"); // closes their segments
    work_->execute();
    mergeAndPackAll();
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.word, kGerman), stored[c.word]) << c.word;
        EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_POSTING P
                              JOIN TXT_KEYWORD K ON K."Id" = P."RefKeyword" WHERE K."Word" = ?)",
                           {c.word}),
                  1)
            << c.word << ": its texts come from a chunk";
    }
    EXPECT_EQ(quarrion::test::postingFault(connection()), "");
}

TEST_F(TextDbTest, PendingTextsKeepTheirKeyWordsAndGoWithTheirText) {
    const int id = insertText("zqpendkeep zqpendword", kEnglish);
    const std::string keyWord =
        value(R"(SELECT "Id" FROM TXT_KEYWORD WHERE "Word" = 'zqpendword' AND "RefLanguage" = 29)");
    // Held by a text that is still pending: the key word stays.
    EXPECT_NE(statementError(R"(DELETE FROM TXT_KEYWORD WHERE "Id" = ?)", {std::stoi(keyWord)})
                  .find("is held by texts"),
              std::string::npos);
    // A deleted text takes its pending row along, and a merge then has nothing of it.
    EXPECT_EQ(statementError(R"(DELETE FROM TXT_TEXT WHERE "Id" = ?)", {id}), "");
    EXPECT_EQ(
        intValue(R"(SELECT Count(*) FROM TXT_PENDING WHERE "RefText" = ?)", {std::to_string(id)}),
        0);
    EXPECT_TRUE(search("zqpendkeep", kEnglish).empty());
    mergePending();
    EXPECT_TRUE(search("zqpendkeep", kEnglish).empty());
}

// A term given many times costs what it costs once: the same rows read (chunks, links and
// texts), the same hits.
TEST_F(TextDbTest, RepeatedTermsCountOnce) {
    for (int i = 0; i < 40; ++i)
        insertText("zqrepeat zqrepother text " + std::to_string(i), kGerman);
    const int one = insertText("zqrepeat zqreprare", kGerman);
    mergePending();
    const auto listReads = [&](const std::string& word, std::vector<int>* hits) {
        TestConnection fresh(*db_);
        *hits = test::search(fresh.connection.get(), word, kGerman);
        Transaction tr("trMon", fresh.connection.get());
        Statement mon("CMon", fresh.connection.get(), &tr);
        mon.setSql("SELECT Coalesce(Sum(r.MON$RECORD_IDX_READS), 0) FROM MON$ATTACHMENTS a "
                   "JOIN MON$TABLE_STATS t ON t.MON$STAT_ID = a.MON$STAT_ID "
                   "JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = t.MON$RECORD_STAT_ID "
                   "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                   "AND t.MON$TABLE_NAME IN ('TXT_POSTING', 'TXT_KEYWORDTEXT', 'TXT_TEXT')");
        mon.open();
        return std::stol(mon.column(0).asString());
    };
    const auto times = [](const std::string& term, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + term;
        return s;
    };
    const struct {
        std::string once, many;
    } cases[] = {
        {"zqrepeat", times("zqrepeat", 110)}, // within the 1024 bytes of the parameter
        {"zqrep*", times("zqrep*", 100)},
        {"zqrepeat zqreprare", times("zqrepeat zqreprare", 50)},
    };
    for (const auto& c : cases) {
        std::vector<int> onceHits, manyHits;
        const long onceReads = listReads(c.once, &onceHits);
        const long manyReads = listReads(c.many, &manyHits);
        EXPECT_GT(onceReads, 0) << c.once;
        EXPECT_EQ(manyHits, onceHits) << c.once;
        EXPECT_EQ(manyReads, onceReads) << c.once;
    }
    std::vector<int> rare;
    listReads(times("zqreprare zqrepeat", 50), &rare);
    EXPECT_EQ(rare, std::vector<int>{one});
}

// ---- stop words -------------------------------------------------------------------------------

TEST_F(TextDbTest, StopWordsAreNeitherIndexedNorFound) {
    ASSERT_EQ(addStopWord("ZqThe", kEnglish), "");
    ASSERT_EQ(addStopWord("ÜBERZQ", kGerman), "");
    const int en = insertText("zqthe ZQTHE zqcat", kEnglish);
    const int de = insertText("überzq Brücken zqthe", kGerman);
    const std::vector<std::tuple<std::string, int, std::vector<int>>> cases = {
        {"zqthe", kEnglish, {}},  {"ZQTHE", kEnglish, {}}, {"zqcat", kEnglish, {en}},
        {"überzq", kGerman, {}},  {"ÜberZQ", kGerman, {}}, {"brücken", kGerman, {de}},
        {"zqthe", kGerman, {de}}, // a stop word of English only
    };
    for (const auto& [word, lang, expected] : cases)
        EXPECT_EQ(search(word, lang), expected) << word << " " << lang;
    EXPECT_EQ(
        intValue(
            R"(SELECT Count(*) FROM TXT_KEYWORD WHERE "Word" = 'zqthe' AND "RefLanguage" = 29)"),
        0);
    EXPECT_EQ(intValue(R"(SELECT Count(*) FROM TXT_KEYWORD WHERE "Word" = 'überzq')"), 0);
}

TEST_F(TextDbTest, AWordThatBecomesAStopWordIsNoLongerFound) {
    const int id = insertText("zqlater and more", kEnglish);
    EXPECT_EQ(search("zqlater", kEnglish), std::vector<int>{id});
    ASSERT_EQ(addStopWord("ZQLater", kEnglish), "");
    EXPECT_TRUE(search("zqlater", kEnglish).empty());
}

TEST_F(TextDbTest, StopWordsAreCheckedWhenAdded) {
    const struct {
        const char* what;
        std::optional<std::string> word;
        int language;
        const char* error; // a part of the message; nullptr: accepted
    } cases[] = {
        {"empty", std::string(), kEnglish, "Stop word is empty"},
        {"blanks only", std::string("   "), kEnglish, "Stop word is empty"},
        {"NULL", std::nullopt, kEnglish, "Stop word is empty"},
        {"new", std::string("Zqdup"), kEnglish, nullptr},
        {"same word", std::string("Zqdup"), kEnglish, "already exists"},
        {"other case", std::string("ZQDUP"), kEnglish, "already exists"},
        {"same word, other language", std::string("zqdup"), kGerman, nullptr},
        {"umlaut word", std::string("ÄRGERZQ"), kGerman, nullptr},
        {"umlaut word in lower case", std::string("ärgerzq"), kGerman, "already exists"},
        {"trailing blanks", std::string("zqdup  "), kEnglish, "already exists"},
        {"unknown language", std::string("zqnolang"), 30, "Unknown language"},
    };
    for (const auto& c : cases) {
        const std::string error = addStopWord(c.word, c.language);
        if (c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        else
            EXPECT_EQ(error, "") << c.what;
    }
    EXPECT_EQ(
        intValue(R"(SELECT Count(*) FROM TXT_IGNORDEWORD WHERE Lower("IgnoreWord") = 'zqdup')"), 2);
}

TEST_F(TextDbTest, StopWordsAreStoredAsGivenWithTheirOwnId) {
    ASSERT_EQ(addStopWord(" Zq Blank ", kEnglish), "");
    ASSERT_EQ(addStopWord("ZqSecond", kEnglish), "");
    const int first =
        intValue(R"(SELECT "Id" FROM TXT_IGNORDEWORD WHERE "IgnoreWord" = ' Zq Blank ')");
    const int second =
        intValue(R"(SELECT "Id" FROM TXT_IGNORDEWORD WHERE "IgnoreWord" = 'ZqSecond')");
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(value(R"(SELECT "IgnoreWord" || '|' FROM TXT_IGNORDEWORD WHERE "Id" = ?)",
                    {std::to_string(first)}),
              " Zq Blank |");
}

// ---- index use --------------------------------------------------------------------------------

// The queries inside PRC_TXT_INSERT and PRC_TXT_DOSEARCH (sql/textdb.sql), prepared on their
// own: the server does not report the plans of statements inside a procedure.
TEST_F(TextDbTest, QueriesInsideTheProceduresUseIndexes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(SELECT "Texts" FROM TXT_POSTING WHERE "RefKeyword" = ? ORDER BY "RefKeyword", "FirstText")",
         "PLAN (TXT_POSTING ORDER PK_TXT_POSTING)"},
        {R"(SELECT "FirstText" FROM TXT_POSTING WHERE "RefKeyword" = ? AND "FirstText" >= ?
            AND "FirstText" <= ? ORDER BY "RefKeyword", "FirstText")",
         "PLAN (TXT_POSTING ORDER PK_TXT_POSTING)"},
        {R"(SELECT "RefText" FROM TXT_KEYWORDTEXT WHERE "Segment" = ? AND "RefKeyword" = ?
            ORDER BY "Segment", "RefKeyword", "RefText")",
         "PLAN (TXT_KEYWORDTEXT ORDER PK_TXT_KEYWORDTEXT)"},
        {R"(SELECT "RefKeyword", "RefText" FROM TXT_KEYWORDTEXT WHERE "Segment" = ?
            AND "RefKeyword" >= ? ORDER BY "Segment", "RefKeyword", "RefText")",
         "PLAN (TXT_KEYWORDTEXT ORDER PK_TXT_KEYWORDTEXT)"},
        {R"(SELECT 1 FROM TXT_KEYWORDTEXT WHERE "Segment" = ? AND "RefKeyword" = ? AND "RefText" = ?)",
         "PLAN (TXT_KEYWORDTEXT INDEX (PK_TXT_KEYWORDTEXT))"},
        {R"(SELECT "Segment", "RefKeyword" FROM TXT_KEYWORDTEXT WHERE "RefText" = ?)",
         "PLAN (TXT_KEYWORDTEXT INDEX (FK_TXT_KEYWORDTEXT_TEXT))"},
        {R"(SELECT "Segment" FROM TXT_SEGMENT WHERE "Packed" = 0 ORDER BY "Packed", "Segment")",
         "PLAN (TXT_SEGMENT ORDER IX_TXT_SEGMENT_PACKED)"},
        {R"(SELECT "Packed", "PackedTo" FROM TXT_SEGMENT WHERE "Segment" = ?)",
         "PLAN (TXT_SEGMENT INDEX (PK_TXT_SEGMENT))"},
        {R"(SELECT "Words" FROM TXT_TEXT WHERE "Id" = ?)", "PLAN (TXT_TEXT INDEX (PK_TXT_TEXT))"},
        {R"(SELECT "Id" FROM TXT_KEYWORD WHERE "RefLanguage" = ? AND "Word" = ?)",
         "PLAN (TXT_KEYWORD INDEX (UQ_TXT_KEYWORD_WORD))"},
        {R"(SELECT 1 FROM TXT_IGNORDEWORD WHERE "RefLanguage" = ? AND "FoldedWord" = ?)",
         "PLAN (TXT_IGNORDEWORD INDEX (UQ_TXT_IGNORDEWORD_FOLDED))"},
        {R"(SELECT 1 FROM TXT_TEXT WHERE "Id" = ? AND "RefLanguage" = ?)",
         "PLAN (TXT_TEXT INDEX (PK_TXT_TEXT))"},
        {R"(SELECT 1 FROM TXT_LANGUAGE WHERE "Id" = ?)",
         "PLAN (TXT_LANGUAGE INDEX (PK_TXT_LANGUAGE))"},
        {R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = ?)", "PLAN (TXT_TEXT INDEX (PK_TXT_TEXT))"},
    };
    for (const auto& [sql, plan] : cases) {
        Statement st("CPlan", connection());
        st.setSql(sql);
        st.prepare();
        EXPECT_EQ(st.plan(), plan) << sql;
    }
}

// What the procedures really read, from the server's per-table record counters of this
// attachment: no sequential read of texts or links, and index reads that follow the hits.
TEST_F(TextDbTest, ProceduresReadByIndexOnly) {
    // The texts in one segment of their own, open at first.
    const int size = intValue(R"(SELECT "SegmentSize" FROM TXT_MERGE)");
    const int start =
        (intValue("SELECT GEN_ID(SEQ_TXT_TEXT, 0) FROM RDB$DATABASE") / size + 2) * size;
    work_->close();
    work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(start - 1));
    work_->execute();
    for (int i = 0; i < 150; ++i) insertText("zqcommon text number " + std::to_string(i), kGerman);
    const int r1 = insertText("zqrare zqcommon", kGerman);
    const int r2 = insertText("zqrare", kGerman);
    mergePending(); // what a search reads of the pending texts is seen below

    struct Reads {
        long long seq = 0, idx = 0;
    };
    // A fresh connection per measurement, so that the counters start at zero.
    auto measure = [&](const std::function<void(Connection*)>& run) {
        TestConnection fresh(*db_);
        run(fresh.connection.get());
        Transaction tr("trMon", fresh.connection.get());
        Statement st("CMon", fresh.connection.get(), &tr);
        st.setSql("SELECT Trim(t.MON$TABLE_NAME), r.MON$RECORD_SEQ_READS, r.MON$RECORD_IDX_READS "
                  "FROM MON$ATTACHMENTS a JOIN MON$TABLE_STATS t ON t.MON$STAT_ID = a.MON$STAT_ID "
                  "JOIN MON$RECORD_STATS r ON r.MON$STAT_ID = t.MON$RECORD_STAT_ID "
                  "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        std::map<std::string, Reads> reads;
        for (st.open(); !st.eof(); st.next())
            reads[st.column(0).asString()] = {std::stoll(st.column(1).asString()),
                                              std::stoll(st.column(2).asString())};
        return reads;
    };
    auto runSearch = [](const std::string& word, std::vector<int>* hits) {
        return [word, hits](Connection* c) { *hits = test::search(c, word, kGerman); };
    };

    // The counters do see a natural scan.
    auto scan = measure([](Connection* c) {
        Statement st("CScan", c);
        st.setSql("SELECT Count(*) FROM TXT_KEYWORDTEXT");
        st.open();
    });
    EXPECT_GT(scan["TXT_KEYWORDTEXT"].seq, 150);

    // Each search's reads of chunks and links at most, with the segment open (its links read)
    // and packed (its chunks read: the common word's 151 texts in two of them).
    const char* tables[] = {"TXT_POSTING", "TXT_KEYWORDTEXT", "TXT_TEXT",
                            "TXT_KEYWORD", "TXT_IGNORDEWORD", "TXT_SEGMENT"};
    const struct {
        const char* words;
        long long chunks[2], links[2];
    } bounds[] = {
        {"zqrare", {0, 1}, {2 + 1, 0}},
        {"zqrar*", {0, 1}, {2 + 1, 0}},
        {"zqcommon", {0, 2}, {151 + 1, 0}},
        // The rarer term drives: counting reads at most 4 texts of each term, then the two
        // texts of the rare term are walked and probed for the common one.
        {"zqcommon zqrare", {0, 3}, {4 + 2 + 2 + 2, 2}},
    };
    const std::map<std::string, std::vector<int>> hits = {
        {"zqrare", {r1, r2}}, {"zqrar*", {r1, r2}}, {"zqcommon zqrare", {r1}}};
    for (int packed = 0; packed < 2; ++packed) {
        if (packed) {
            // Closing the segment: the merges pack it.
            work_->close();
            work_->setSql("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " +
                          std::to_string(start + size));
            work_->execute();
            const std::string isPacked = R"(SELECT "Packed" FROM TXT_SEGMENT WHERE "Segment" = ?)";
            for (int i = 0; i < 10000 && intValue(isPacked, {std::to_string(start / size)}) == 0;
                 ++i)
                mergePending();
            ASSERT_EQ(intValue(isPacked, {std::to_string(start / size)}), 1);
        }
        for (const auto& b : bounds) {
            std::vector<int> found;
            auto reads = measure(runSearch(b.words, &found));
            const char* when = packed ? "packed" : "open";
            if (hits.count(b.words))
                EXPECT_EQ(found, hits.at(b.words)) << b.words << " " << when;
            else
                EXPECT_EQ(found.size(), 151u) << b.words << " " << when;
            for (const char* table : tables)
                EXPECT_EQ(reads.count(table) ? reads.at(table).seq : 0, 0) << table;
            EXPECT_EQ(reads.count("TXT_TEXT"), 0u) << "a search of exact terms reads no text";
            EXPECT_LE(reads["TXT_POSTING"].idx, b.chunks[packed]) << b.words << " " << when;
            EXPECT_LE(reads["TXT_KEYWORDTEXT"].idx, b.links[packed]) << b.words << " " << when;
        }
    }

    auto insertReads = measure([](Connection* c) {
        Statement st("CInsert", c);
        st.setSql("EXECUTE PROCEDURE PRC_TXT_INSERT(?, ?, ?)");
        st.prepare();
        st.param(0).setString("zqcommon zqrare zqcommon and a new zqinsertword");
        st.param(1).setInt(kGerman);
        st.param(2).clear();
        st.execute();
    });
    for (const char* table : tables)
        EXPECT_EQ(insertReads.count(table) ? insertReads.at(table).seq : 0, 0) << table;
    EXPECT_LE(insertReads["TXT_KEYWORDTEXT"].idx, 10);

    // Pending rows (and segments) are read through their index only, by the search, the merge
    // and the key word's delete: after a server crash Firebird 3 can leave a pointer page that
    // marks a data page empty while it holds committed records, and a natural scan skips that page
    // (an index read finds them), so a text whose pending row sits there would be neither found nor
    // merged.
    intValue("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', 1000000000) "
             "FROM RDB$DATABASE");
    const int p1 = insertText("zqpending zqcommon", kGerman);
    const int p2 = insertText("zqpending", kGerman);
    const int p3 = insertText("zqpending", kGerman);
    // The text's delete takes its pending rows by the index too.
    auto textDeleteReads = measure([p3](Connection* c) {
        Statement st("CDelete", c);
        st.setSql(R"(DELETE FROM TXT_TEXT WHERE "Id" = ?)");
        st.prepare();
        st.param(0).setInt(p3);
        st.execute();
    });
    EXPECT_EQ(textDeleteReads["TXT_PENDING"].seq, 0);
    EXPECT_GE(textDeleteReads["TXT_PENDING"].idx, 1);
    EXPECT_EQ(
        intValue(R"(SELECT Count(*) FROM TXT_PENDING WHERE "RefText" = ?)", {std::to_string(p3)}),
        0);
    const std::map<std::string, std::vector<int>> pendingHits = {
        {"zqpending", {p1, p2}}, {"zqpend*", {p1, p2}}, {"zqpending zqcommon", {p1}}};
    // A search reads only its own language's pending rows: English texts pending as well add
    // nothing to a German search's reads (a second look first: rows that merges and the delete
    // left behind may still be read until the garbage collector has removed them).
    std::map<std::string, long long> ownLanguageOnly;
    for (int look = 0; look < 2; ++look)
        for (const auto& [words, expected] : pendingHits) {
            std::vector<int> found;
            ownLanguageOnly[words] = measure(runSearch(words, &found))["TXT_PENDING"].idx;
        }
    for (int i = 0; i < 20; ++i) insertText("zqpending zqcommon", kEnglish);
    intValue("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', NULL) FROM RDB$DATABASE");
    ASSERT_GE(intValue("SELECT Count(*) FROM TXT_PENDING"), 22);
    for (const auto& [words, expected] : pendingHits) {
        std::vector<int> found;
        auto reads = measure(runSearch(words, &found));
        EXPECT_EQ(found, expected) << words;
        EXPECT_EQ(reads["TXT_PENDING"].seq, 0) << words;
        EXPECT_GE(reads["TXT_PENDING"].idx, 2) << words;
        EXPECT_LE(reads["TXT_PENDING"].idx, ownLanguageOnly[words])
            << words << ": the English pending rows are not read";
    }
    auto keywordDeleteReads = measure([](Connection* c) {
        Statement st("CDelete", c);
        st.setSql(R"(DELETE FROM TXT_KEYWORD WHERE "Word" = 'zqpending')");
        EXPECT_THROW(st.execute(), std::exception) << "the key word is held by pending texts";
    });
    EXPECT_EQ(keywordDeleteReads["TXT_PENDING"].seq, 0);
    EXPECT_EQ(keywordDeleteReads["TXT_SEGMENT"].seq, 0);
    auto mergeReads = measure([](Connection* c) {
        Statement st("CMerge", c);
        st.setSql("EXECUTE PROCEDURE PRC_TXT_MERGE");
        st.execute();
    });
    EXPECT_EQ(mergeReads["TXT_PENDING"].seq, 0);
    EXPECT_GE(mergeReads["TXT_PENDING"].idx, 2);
    EXPECT_EQ(intValue("SELECT Count(*) FROM TXT_PENDING"), 0);
    std::vector<int> merged;
    measure(runSearch("zqpending", &merged));
    EXPECT_EQ(merged, (std::vector<int>{p1, p2}));
}

} // namespace
