// Secrets, exposure and failures through the real window: the login password is written
// nowhere, the servers our scripts start listen on loopback only, hostile search words, stop
// words and texts are data and never SQL, and a server killed in the middle of a stop-word
// import ends it at the lost connection, loses nothing reported stored, and the window logs in
// again once the server is back.
#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "db/busy.h"
#include "db/statement.h"
#include "tests/faults/server.h"
#include "tests/support/check.h"
#include "tests/support/scratch.h"
#include "tests/support/testdb.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

extern char** environ;

using namespace quarrion;
using quarrion::test::TestDatabase;
namespace fs = std::filesystem;

namespace {

using Window = test::TestWindow;

using test::queryOne;

// The row count of every table and the number of user tables.
struct Counts {
    long languages, stopWords, texts, keyWords, links, tables;
    bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Counts& c) {
    return o << "languages " << c.languages << ", stop words " << c.stopWords << ", texts "
             << c.texts << ", key words " << c.keyWords << ", links " << c.links << ", tables "
             << c.tables;
}
Counts counts(const TestDatabase& db) {
    std::istringstream in(queryOne(db, R"(SELECT (SELECT COUNT(*) FROM TXT_LANGUAGE) || ' ' ||
        (SELECT COUNT(*) FROM TXT_IGNORDEWORD) || ' ' || (SELECT COUNT(*) FROM TXT_TEXT) || ' ' ||
        (SELECT COUNT(*) FROM TXT_KEYWORD) || ' ' || (SELECT COUNT(*) FROM TXT_KEYWORDTEXT) || ' ' ||
        (SELECT COUNT(*) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0) FROM RDB$DATABASE)"));
    Counts c{};
    in >> c.languages >> c.stopWords >> c.texts >> c.keyWords >> c.links >> c.tables;
    return c;
}

// Read through the stream buffer in blocks, not a character at a time: the secrets scan reads
// every file changed under /tmp while the test ran, hundreds of megabytes on a busy machine,
// which took minutes a character at a time in the unoptimised sanitizer build.
std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream bytes;
    if (f) bytes << f.rdbuf();
    return bytes.str();
}

std::string hex(std::size_t bytes) {
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) out += "0123456789abcdef"[urandom.get() & 15];
    return out;
}

// ---- the password lives in memory only -----------------------------------------------------

// Regular files under dir (to the given depth) changed since `since`, with the password found
// in any of them; the ones read go to *seen. Other tests make and remove directories under
// /tmp meanwhile: one that goes while it is read ends only its own listing.
void scanFiles(const fs::path& dir, int depth, fs::file_time_type since,
               const std::vector<std::string>& secrets, std::vector<std::string>* seen,
               std::vector<std::string>* found) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_symlink(fec)) continue;
        if (it->is_directory(fec)) {
            if (depth > 0) scanFiles(it->path(), depth - 1, since, secrets, seen, found);
            continue;
        }
        if (!it->is_regular_file(fec)) continue;
        if (it->last_write_time(fec) < since || fec) continue;
        if (it->file_size(fec) > (64u << 20) || fec) continue;
        const std::string bytes = readFile(it->path());
        seen->push_back(it->path().string());
        for (const std::string& secret : secrets)
            if (bytes.find(secret) != std::string::npos) found->push_back(it->path().string());
    }
}
std::vector<std::string> filesHolding(const fs::path& dir, int depth, fs::file_time_type since,
                                      const std::vector<std::string>& secrets,
                                      std::vector<std::string>* seen) {
    std::vector<std::string> found;
    scanFiles(dir, depth, since, secrets, seen, &found);
    return found;
}

TEST(Secrets, ThePasswordTypedAtLoginIsWrittenNowhere) {
    const auto since = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    TestDatabase db("faults-secret");
    const std::string password = test::TestServer::password();
    const std::string wrong = "wrong-" + hex(24);
    const test::ScratchFile listFile("secret-list.txt", "alpha\r\nbeta\r\n");
    const std::string& list = listFile.path;
    QStringList log, errors;
    {
        // A wrong password first, then the right one.
        Window w(db.connectionString(), {wrong, password});
        EXPECT_EQ(w.loginCalls(), 2);
        ASSERT_EQ(w.errors.size(), 1) << "the failed attempt is shown";
        w.importStopWords(list);
        log << w.log();
        w.addText("secret keeping text");
        log << w.log();
        w.search("keeping");
        log << w.log();
        EXPECT_TRUE(log.last().startsWith("1. hits for \"keeping\""))
            << log.join('\n').toStdString();
        w.showPage("tsStatistic");
        w.press("btnStatRefresh");
        log << w.log();
        errors = w.errors;
    } // the window is gone, and with it whatever it writes at the end
    const std::vector<std::string> secrets{password, wrong};
    for (const std::string& secret : secrets) {
        EXPECT_FALSE(log.join('\n').contains(QString::fromStdString(secret)));
        EXPECT_FALSE(errors.join('\n').contains(QString::fromStdString(secret)));
    }

    std::vector<std::string> seen, found;
    const char* home = std::getenv("HOME");
    for (const auto& [dir, depth] : std::vector<std::pair<fs::path, int>>{
             {fs::current_path(), 8}, {home ? home : "/root", 6}, {"/tmp", 8}})
        for (const std::string& f : filesHolding(dir, depth, since, secrets, &seen))
            found.push_back(f);
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), list) != seen.end())
        << "the scan reads new files";
    EXPECT_TRUE(found.empty()) << "the password is in " << found.front();

    // The process's own command line and environment, less the variable the harness holds.
    std::string cmdline = readFile("/proc/self/cmdline");
    std::string startEnvironment = readFile("/proc/self/environ");
    std::string environment;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("QUARRION_TEST_PASSWORD=", 0) != 0)
            environment += std::string(*e) + '\n';
    std::string startRest;
    std::istringstream entries(startEnvironment);
    for (std::string entry; std::getline(entries, entry, '\0');)
        if (entry.rfind("QUARRION_TEST_PASSWORD=", 0) != 0) startRest += entry + '\n';
    for (const std::string& secret : secrets) {
        EXPECT_EQ(cmdline.find(secret), std::string::npos);
        EXPECT_EQ(environment.find(secret), std::string::npos);
        EXPECT_EQ(startRest.find(secret), std::string::npos);
    }
    unlink(list.c_str());
}

// The servers the scripts start: the test command's own and a test's private one, whose set-up
// ran with its password (and the test server's) in the environment. Neither server holds a
// password in its environment, and neither can leave a core file behind.
TEST(Secrets, NoServerOfTheScriptsHoldsAPasswordOrDumpsCore) {
    test::PrivateServer server("environ");
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {test::TestServer::root(), {test::TestServer::password()}},
        {server.root(), {server.password(), test::TestServer::password()}},
    };
    for (const auto& [root, secrets] : cases) {
        SCOPED_TRACE(root);
        const std::string pid = readFile(root + "/server.pid");
        ASSERT_FALSE(pid.empty());
        const std::string proc = "/proc/" + pid.substr(0, pid.find('\n'));
        const std::string environment = readFile(proc + "/environ");
        ASSERT_NE(environment.find("FIREBIRD="), std::string::npos) << "the server's environment";
        for (const std::string& secret : secrets)
            EXPECT_EQ(environment.find(secret), std::string::npos);
        EXPECT_TRUE(QString::fromStdString(readFile(proc + "/limits"))
                        .contains(QRegularExpression("Max core file size +0 +0 ")));
    }
}

// ---- servers listen on loopback only -------------------------------------------------------

// The local addresses of the listening sockets on a port, as /proc/net/tcp{,6} writes them.
std::vector<std::string> listeningAddresses(const char* table, int port) {
    std::vector<std::string> addresses;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = local.rfind(':');
        if (state != "0A" || colon == std::string::npos) continue; // 0A: LISTEN
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            addresses.push_back(local.substr(0, colon));
    }
    return addresses;
}

void expectLoopbackOnly(int port) {
    EXPECT_EQ(listeningAddresses("/proc/net/tcp", port), std::vector<std::string>{"0100007F"})
        << "one listener on 127.0.0.1:" << port;
    EXPECT_TRUE(listeningAddresses("/proc/net/tcp6", port).empty())
        << "no IPv6 listener on " << port;
}

TEST(Exposure, TheTestServerListensOnLoopbackOnly) {
    expectLoopbackOnly(std::stoi(test::TestServer::port()));
}

TEST(Exposure, APrivateServerOfTheScriptsListensOnLoopbackOnly) {
    test::PrivateServer server("listen");
    expectLoopbackOnly(server.port());
}

// ---- hostile values are data ---------------------------------------------------------------

// Texts that would do harm if they ever became part of a statement.
const std::vector<std::string> kHostile = {
    "x'; DROP TABLE TXT_TEXT; --",
    "'; DELETE FROM TXT_LANGUAGE; --",
    "' OR '1'='1",
    "\"; DROP TABLE TXT_KEYWORD; --",
    "/* an unclosed comment",
    "*/ ; COMMIT; --",
    "x'); INSERT INTO TXT_LANGUAGE VALUES (99, 'Evil'); --",
    ":\"Word\" :RefLanguage ? ?",
    "a;b;c",
    "back\\slash \\' \\\"",
    "\x01\x02\x03\t\x1B[31m\x1F\x7F",
    "ИЛИ 1=1; -- ‘curly’ “quotes”",
};

class HostileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new TestDatabase("faults-hostile"); }
    static void TearDownTestSuite() { delete db_; }
    static TestDatabase* db_;
};
TestDatabase* HostileTest::db_ = nullptr;

TEST_F(HostileTest, SearchWordsAreSearchedForAndChangeNothing) {
    db_->runIsql("execute procedure PRC_TXT_INSERT('drop the table, or not', 29, null);");
    const Counts before = counts(*db_);
    Window w(db_->connectionString(), {test::TestServer::password()});
    std::vector<std::string> words = kHostile;
    words.push_back(std::string(5000, 'w'));
    for (const std::string& word : words) {
        const QString shown = QString::fromStdString(word);
        w.search(shown);
        const QStringList log = w.log();
        ASSERT_FALSE(log.isEmpty());
        // A search runs and counts, or the server refuses the word; either way it is logged.
        EXPECT_TRUE(log.last().contains(". hits for \"" + shown + "\" in ") ||
                    log.last().startsWith(" -- Error searching word: "))
            << word << ": " << log.last().toStdString();
    }
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
    w.search("x'; DROP TABLE TXT_TEXT; --");
    EXPECT_TRUE(w.log().last().startsWith("0. hits")) << "no text holds the word x';";
    w.search("DROP");
    EXPECT_TRUE(w.log().last().startsWith("1. hits")) << w.log().last().toStdString();
    EXPECT_EQ(counts(*db_), before);
}

TEST_F(HostileTest, StopWordsAreStoredAsTheyAre) {
    const Counts before = counts(*db_);
    std::string file;
    for (const std::string& word : kHostile) file += word + "\r\n";
    const test::ScratchFile pathFile("hostile-stop.txt", file);
    const std::string& path = pathFile.path;
    {
        Window w(db_->connectionString(), {test::TestServer::password()});
        w.importStopWords(path);
        EXPECT_EQ(w.log(),
                  (QStringList{"Starting StopWord import from " + QString::fromStdString(path),
                               "StopWord import finished"}));
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
    }
    for (const std::string& word : kHostile)
        EXPECT_EQ(queryOne(*db_,
                           R"(SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE "IgnoreWord" = :"W")",
                           &word),
                  "1")
            << word;
    Counts expected = before;
    expected.stopWords += static_cast<long>(kHostile.size());
    EXPECT_EQ(counts(*db_), expected);
    unlink(path.c_str());
}

TEST_F(HostileTest, TextsAreStoredByteForByteOrRefusedWhole) {
    std::vector<std::pair<QString, std::string>> texts; // the editor's text, what is stored
    for (const std::string& t : kHostile) texts.emplace_back(QString::fromStdString(t), t);
    texts.emplace_back("line one';\nDROP TABLE TXT_TEXT;\n-- end",
                       "line one';\r\nDROP TABLE TXT_TEXT;\r\n-- end");
    texts.emplace_back(QString(32000, 'q'), std::string(32000, 'q')); // one word of 32000 bytes
    Window w(db_->connectionString(), {test::TestServer::password()});
    for (const auto& [text, stored] : texts) {
        SCOPED_TRACE(stored.substr(0, 60));
        const Counts before = counts(*db_);
        w.addText(text);
        const Counts after = counts(*db_);
        EXPECT_EQ(after.languages, before.languages);
        EXPECT_EQ(after.stopWords, before.stopWords);
        EXPECT_EQ(after.tables, before.tables);
        const QStringList log = w.log();
        if (log == QStringList{"Text added #1 of 1"}) {
            EXPECT_EQ(after.texts, before.texts + 1);
            EXPECT_EQ(
                queryOne(
                    *db_,
                    R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = (SELECT MAX("Id") FROM TXT_TEXT))"),
                stored);
            EXPECT_EQ(w.get<QPlainTextEdit>("mmoAddText")->toPlainText(), "");
        } else {
            // Refused: logged, nothing of it stored, and the text kept for the user.
            ASSERT_EQ(log.size(), 1) << log.join('|').toStdString();
            EXPECT_TRUE(log[0].startsWith(" -- Error adding text: ")) << log[0].toStdString();
            EXPECT_EQ(after, before);
            EXPECT_EQ(w.get<QPlainTextEdit>("mmoAddText")->toPlainText(), text);
        }
    }
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
}

// ---- the server killed in the middle of an import ------------------------------------------

// The server dies during a stop-word import: the import ends at the first line that meets the
// lost connection, with that line's one error, and is not finished. Once the server is back,
// the next operation logs in again and works.
TEST(ServerKilled, DuringAStopWordImportTheImportEndsAndTheNextOperationLogsInAgain) {
    test::PrivateServer server("killed");
    server.createTextDatabase("words");
    const std::string database = server.connectionString("words");
    std::vector<std::string> words;
    std::string file;
    for (int i = 1; i <= 300; ++i) {
        words.push_back("word" + std::to_string(1000 + i));
        file += words.back() + "\r\n";
    }
    const test::ScratchFile pathFile("killed-list.txt", file);
    const std::string& path = pathFile.path;
    QStringList log, afterRestart;
    std::set<std::string> failed;
    {
        Window w(database, {server.password()});
        ASSERT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
        w.addText("a kestrel over the field");
        ASSERT_EQ(w.log(), QStringList{"Text added #1 of 1"});
        // The server dies right after the 100th database call of the import has returned.
        int calls = 0;
        db::Busy::setHooks({}, [&] {
            if (++calls == 100) server.kill();
        });
        w.importStopWords(path);
        db::Busy::setHooks({}, {});
        log = w.log();
        ASSERT_GE(calls, 100);
        EXPECT_FALSE(w.form->connection().connected()) << "the lost connection counts as closed";

        server.start();
        // The next operation logs in again (the prompt is asked once more) and finds the text.
        const int loginsBefore = w.loginCalls();
        w.search("kestrel");
        afterRestart = w.log();
        EXPECT_EQ(w.loginCalls(), loginsBefore + 1);
        EXPECT_TRUE(
            afterRestart.value(afterRestart.size() - 1).startsWith("1. hits for \"kestrel\""))
            << afterRestart.join('\n').toStdString();
        w.showPage("tsStatistic");
        w.press("btnStatRefresh");
        EXPECT_EQ(w.get<QLabel>("LTextCount")->text(), "1.");
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
        EXPECT_TRUE(w.form->isVisible());
    }
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.first(), "Starting StopWord import from " + QString::fromStdString(path));
    EXPECT_FALSE(log.contains("StopWord import finished")) << "the import did not run through";
    // One error line (its message runs over the lines after it), for the first word not stored.
    EXPECT_EQ(log.filter(QRegularExpression("^ -- ")).size(), 1) << log.join('\n').toStdString();
    const QRegularExpression failure(R"(^ -- Error with word (\S+): ISC ERROR CODE:\d+$)");
    for (const QString& line : log) {
        if (const auto m = failure.match(line); m.hasMatch())
            failed.insert(m.captured(1).toStdString());
    }
    ASSERT_EQ(failed.size(), 1u) << log.join('\n').toStdString();
    EXPECT_TRUE(log.join('\n').contains(" data from the connection") ||
                log.join('\n').contains(" data to the connection"))
        << "the lost connection is named";

    // After the restart: exactly the words before the failed one are there.
    std::set<std::string> stored;
    {
        std::istringstream in(queryOne(database, server.password(),
                                       R"(SELECT LIST("IgnoreWord", ' ') FROM TXT_IGNORDEWORD)"));
        for (std::string word; in >> word;) stored.insert(word);
    }
    std::set<std::string> expected;
    for (const std::string& word : words) {
        if (failed.count(word)) break;
        expected.insert(word);
    }
    EXPECT_EQ(stored, expected);
    EXPECT_GT(expected.size(), 50u) << "the kill came in the middle";
    unlink(path.c_str());
}

} // namespace
