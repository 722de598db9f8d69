// Start-up against a database that is not there or not whole, and stop-word files no editor
// would write, through the real window: each failure is said in the program's words, what is
// valid is stored, and the window goes on working.
#include "ops/encoding.h"
#include "tests/faults/server.h"
#include "tests/support/check.h"
#include "tests/support/scratch.h"
#include "tests/support/window.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quarrion;
using test::countOf;
using test::queryAll;
using test::TestDatabase;
using Window = test::TestWindow;

namespace {

using ops::fromBytes;
QString text(const QStringList& lines) { return lines.join('\n'); }

// ---- start-up failures -----------------------------------------------------------------------

enum class Target { StoppedServer, MissingFile, UnknownAlias, MissingClientLibrary };
struct LoginFault {
    const char* name;
    Target target;
    const char* says; // in each attempt's message
    bool fromServer;  // the message is a database error's
};

class StartUpWithoutTheDatabase : public ::testing::TestWithParam<LoginFault> {};

// Each of the three attempts shows the database's reason, then "Login failed"; the window
// stays up with empty selectors, and a later operation logs its own error line.
TEST_P(StartUpWithoutTheDatabase, ShowsEachAttemptThenLoginFailedAndGoesOn) {
    const LoginFault& fault = GetParam();
    std::unique_ptr<test::PrivateServer> server;
    std::string database, password = test::TestServer::password();
    std::string library = db::Connection::kDefaultClientLibrary;
    switch (fault.target) {
    case Target::StoppedServer:
        // The killed server's port is kept from every other server of the machine until it
        // starts again; that fails only while connections of its own linger on the port, so
        // a new server is made then.
        for (int made = 1;; ++made) {
            ASSERT_LE(made, 5) << "no killed server's port could be kept";
            server.reset(); // its root goes before the next one is made in the same place
            server = std::make_unique<test::PrivateServer>("stopped");
            server->createTextDatabase("texts");
            if (server->killHoldingThePort()) break;
        }
        database = server->connectionString("texts");
        password = server->password();
        break;
    case Target::MissingFile:
        database =
            test::TestServer::host() + ":" + test::TestServer::root() + "/data/no-such-file.fdb";
        break;
    case Target::UnknownAlias:
        database = test::TestServer::host() + ":nosuchalias";
        break;
    case Target::MissingClientLibrary:
        database = test::TestServer::host() + ":vellumdb";
        library = "libfbclient-not-installed.so.2";
        break;
    }
    Window w(database, {password}, library);
    EXPECT_EQ(w.loginCalls(), 3);
    ASSERT_EQ(w.errors.size(), 4) << text(w.errors).toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.errors[i].startsWith("ISC ERROR CODE:"), fault.fromServer)
            << w.errors[i].toStdString();
        EXPECT_TRUE(w.errors[i].contains(fault.says)) << w.errors[i].toStdString();
    }
    EXPECT_EQ(w.errors[3], "Login failed");
    EXPECT_TRUE(w.form->isVisible());
    EXPECT_EQ(w.get<QComboBox>("cbbLang")->count(), 0);

    // A later operation asks for the login again, and logs its failure as its error line.
    w.errors.clear();
    w.showPage("tsStatistic");
    w.clearLog();
    w.press("btnStatRefresh");
    EXPECT_EQ(w.log(), QStringList{" -- Error refreshing statistic: Login failed"});
    EXPECT_EQ(w.errors.size(), 3) << "each attempt shown again";
    EXPECT_EQ(w.loginCalls(), 6);

    if (server) {
        // The server back: the next operation logs in and works.
        server->start();
        w.errors.clear();
        w.clearLog();
        w.press("btnStatRefresh");
        EXPECT_EQ(w.log(), QStringList{"statistic refreshed"});
        EXPECT_EQ(w.get<QLabel>("LTextCount")->text(), "0.");
        // The languages that the start-up could not read are read now: a search runs.
        w.search("zqnothing");
        ASSERT_EQ(w.log().size(), 3) << text(w.log()).toStdString();
        EXPECT_TRUE(w.log()[2].startsWith("0. hits for \"zqnothing\"")) << w.log()[2].toStdString();
        EXPECT_EQ(w.get<QComboBox>("cbbLangSearch")->count(), 2);
        EXPECT_TRUE(w.errors.isEmpty()) << text(w.errors).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StartUpWithoutTheDatabase,
    ::testing::Values(LoginFault{"serverNotRunning", Target::StoppedServer,
                                 "Unable to complete network request", true},
                      LoginFault{"missingFile", Target::MissingFile, "no-such-file.fdb", true},
                      LoginFault{"unknownAlias", Target::UnknownAlias, "nosuchalias", true},
                      LoginFault{"missingClientLibrary", Target::MissingClientLibrary,
                                 "libfbclient-not-installed.so.2 cannot be loaded", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StartUpWithoutTheSearchProcedure, StartsAndSaysWhatIsMissingAtTheSearch) {
    TestDatabase db("faults-nosearch", "drop procedure PRC_TXT_DOSEARCH;");
    Window w(db);
    EXPECT_TRUE(w.errors.isEmpty()) << text(w.errors).toStdString();
    EXPECT_EQ(w.get<QComboBox>("cbbLangSearch")->count(), 2);
    w.search("quarry");
    const QStringList log = w.log();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].startsWith(" -- Error searching word: ISC ERROR CODE:"))
        << text(log).toStdString();
    EXPECT_TRUE(text(log).contains("PRC_TXT_DOSEARCH")) << text(log).toStdString();
    EXPECT_TRUE(w.errors.isEmpty()) << text(w.errors).toStdString();
    // The rest of the program works.
    w.addText("a quarry without a search");
    EXPECT_EQ(w.log(), QStringList{"Text added #1 of 1"});
    EXPECT_EQ(countOf(db, R"(SELECT COUNT(*) FROM TXT_TEXT)"), 1);
}

// ---- stop-word files no editor would write ---------------------------------------------------

struct Counts {
    long languages, texts, keyWords, links;
    bool operator==(const Counts&) const = default;
};
Counts othersOf(const TestDatabase& db) {
    return {countOf(db, "SELECT COUNT(*) FROM TXT_LANGUAGE"),
            countOf(db, "SELECT COUNT(*) FROM TXT_TEXT"),
            countOf(db, "SELECT COUNT(*) FROM TXT_KEYWORD"),
            countOf(db, "SELECT COUNT(*) FROM TXT_KEYWORDTEXT")};
}

class StopWordFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new TestDatabase("faults-input");
        db_->runIsql("execute procedure PRC_TXT_INSERT('one text to stay as it is', 29, null);");
    }
    static void TearDownTestSuite() { delete db_; }

    // Imports the file; returns the log. The other tables stay as they were.
    QStringList import(const std::string& name, const std::string& bytes) {
        const Counts before = othersOf(*db_);
        test::ScratchFile file(name, bytes);
        QStringList log;
        {
            Window w(*db_);
            w.importStopWords(file.path);
            log = w.log();
            EXPECT_TRUE(w.errors.isEmpty()) << text(w.errors).toStdString();
        }
        EXPECT_EQ(othersOf(*db_), before);
        EXPECT_GE(log.size(), 2);
        EXPECT_EQ(log.value(0),
                  "Starting StopWord import from " + QString::fromStdString(file.path));
        EXPECT_EQ(log.value(log.size() - 1), "StopWord import finished");
        return log;
    }
    // The stop words stored since the last call, in the order they came.
    std::vector<std::string> newWords() {
        std::vector<std::string> words =
            queryAll(*db_, R"(SELECT "IgnoreWord" FROM TXT_IGNORDEWORD WHERE "Id" > )" +
                               std::to_string(lastId_) + R"( ORDER BY "Id")");
        lastId_ = std::stol(
            test::queryOne(*db_, R"(SELECT COALESCE(MAX("Id"), 0) FROM TXT_IGNORDEWORD)"));
        return words;
    }
    // The " -- Error with word" lines of a log.
    static QStringList refusals(const QStringList& log) {
        return log.filter(QRegularExpression("^ -- Error with word "));
    }

    static TestDatabase* db_;
    long lastId_ = 0;
};
TestDatabase* StopWordFile::db_ = nullptr;

TEST_F(StopWordFile, InvalidUtf8LinesAreRefusedEachWithItsLineAndTheValidOnesStored) {
    newWords();
    const std::vector<std::pair<std::string, bool>> lines = {
        // a line, and whether it is valid UTF-8
        {"granite", true},
        {"\xff\xfe", false},         // bytes that never occur
        {"caf\xc3", false},          // a sequence cut off at the end
        {"ok\xc3\xa9", true},        // "oké"
        {"mixed\x80middle", false},  // a lone continuation byte
        {"\xc0\xaf", false},         // an overlong "/"
        {"\xed\xa0\x80", false},     // a surrogate half
        {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xe2\x82", false},         // a three-byte sequence one short
        {"basalt", true},
    };
    std::string file;
    for (const auto& [line, valid] : lines) file += line + "\r\n";
    const QStringList log = import("invalid-utf8.txt", file);

    std::vector<std::string> valid;
    QStringList refused;
    for (const auto& [line, ok] : lines) {
        if (ok)
            valid.push_back(line);
        else
            refused << " -- Error with word " + fromBytes(line) + ": ";
    }
    EXPECT_EQ(newWords(), valid);
    const QStringList errors = refusals(log);
    ASSERT_EQ(errors.size(), refused.size()) << text(log).toStdString();
    for (qsizetype i = 0; i < errors.size(); ++i)
        EXPECT_TRUE(errors[i].startsWith(refused[i])) << errors[i].toStdString();
}

TEST_F(StopWordFile, AFiftyMegabyteFileIsStoredCutToTheColumnOrRefused) {
    newWords();
    // Mostly one line of 50 MB; then one of 1 MB with the same first 60 characters (refused as
    // the same stop word), one of multi-byte characters, and a few normal lines.
    const std::string huge = "huge" + std::string(50u << 20, 'h');
    const std::string sameStart = "huge" + std::string(1u << 20, 'h');
    std::string wide;
    for (int i = 0; i < 100000; ++i) wide += "\xc3\xa9"; // é
    const std::string file =
        "first\r\n" + huge + "\r\n" + sameStart + "\r\n" + wide + "\r\nmiddle\n" + "last";
    const QStringList log = import("fifty-megabytes.txt", file);

    std::string wide60;
    for (int i = 0; i < 60; ++i) wide60 += "\xc3\xa9";
    EXPECT_EQ(newWords(),
              (std::vector<std::string>{"first", huge.substr(0, 60), wide60, "middle", "last"}));
    const QStringList errors = refusals(log);
    ASSERT_EQ(errors.size(), 1) << text(log).left(2000).toStdString();
    EXPECT_TRUE(errors[0].contains("already exists")) << errors[0].left(300).toStdString();
}

TEST_F(StopWordFile, ControlCharactersAreStoredAsGiven) {
    newWords();
    // CR and LF end a line, so they cannot stand in one; every other control is a character.
    const std::vector<std::string> words = {
        "tab\there",
        "\t",
        "bell\a",
        "back\bspace",
        "vertical\vtab",
        "form\ffeed",
        "\x1b[31mred",
        "delete\x7f",
        "\x01\x02\x03",
        "unit\x1fsep",
        "next\xc2\x85line" /* U+0085 */,
        "para\xe2\x80\xa9sep" /* U+2029 */,
    };
    std::string file;
    for (const std::string& word : words) file += word + "\r\n";
    const QStringList log = import("controls.txt", file);
    EXPECT_EQ(newWords(), words);
    EXPECT_TRUE(refusals(log).isEmpty()) << text(log).toStdString();
}

TEST_F(StopWordFile, ANulByteEndsTheList) {
    newWords();
    const QStringList log =
        import("nul.txt", std::string("before\r\nhalf\0after\r\nlater\r\n", 27));
    EXPECT_EQ(newWords(), (std::vector<std::string>{"before", "half"}));
    EXPECT_EQ(log.size(), 2) << text(log).toStdString();
}

} // namespace
