#include "db/busy.h"
#include "db/errors.h"
// Work cut off in the middle of a multi-insert: the server killed under the real window, and
// the program itself killed (a start of the real window in a child process) right after it
// logged a pass. Either way every pass the log reported is stored, whole, and no other. A
// connection lost during a commit is said to leave the outcome open.
#include "tests/faults/server.h"
#include "tests/support/check.h"
#include "tests/support/child.h"
#include "tests/support/window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace quarrion;
using test::queryOne;

namespace {

const QString kEditorText = "kestrel passes over the quarry\nand a second line";
const std::string kStoredText = "kestrel passes over the quarry\r\nand a second line";

const QRegularExpression kAdded(R"(^Text added #(\d+) of (\d+)$)");

// The "Text added" lines of a log, in order, by their pass numbers.
std::vector<int> passesLogged(const QStringList& log) {
    std::vector<int> passes;
    for (const QString& line : log)
        if (const auto m = kAdded.match(line); m.hasMatch())
            passes.push_back(m.captured(1).toInt());
    return passes;
}

// ---- the server killed in the middle of a multi-insert ---------------------------------------

struct ServerKill {
    const char* name;
    bool beforeThePass; // at the start of the pass after the 20th line, or when it has returned
    int passesLogged;   // what the log then holds
};

class ServerKilledDuringMultiInsert : public ::testing::TestWithParam<ServerKill> {};

TEST_P(ServerKilledDuringMultiInsert, KeepsEveryPassLoggedAndNoOther) {
    const ServerKill& kill = GetParam();
    test::PrivateServer server(std::string("insert-") + kill.name);
    server.createTextDatabase("texts");
    const std::string database = server.connectionString("texts");
    QStringList log, later;
    {
        test::TestWindow w(database, {server.password()});
        ASSERT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
        w.showPage("tsTextAdd");
        w.get<QLineEdit>("edtMoreThanOnce")->setText("50");
        w.get<QPlainTextEdit>("mmoAddText")->setPlainText(kEditorText);
        w.clearLog();
        // Each database call of the window runs in one busy state; the pass after the 20th
        // logged line is the first call that begins with that line last in the log.
        bool killed = false;
        const auto killAfterLine20 = [&] {
            if (!killed && w.log().value(w.log().size() - 1) == "Text added #20 of 50") {
                killed = true;
                server.kill();
            }
        };
        if (kill.beforeThePass)
            db::Busy::setHooks(killAfterLine20, {});
        else
            db::Busy::setHooks({}, killAfterLine20);
        w.press("btnAddText");
        db::Busy::setHooks({}, {});
        ASSERT_TRUE(killed);
        log = w.log();
        EXPECT_EQ(w.get<QPlainTextEdit>("mmoAddText")->toPlainText(), kEditorText)
            << "the text stays after a failed pass";

        server.start();
        // The next operation logs in again and works.
        const int loginsBefore = w.loginCalls();
        w.showPage("tsStatistic");
        w.clearLog();
        w.press("btnStatRefresh");
        later = w.log();
        EXPECT_EQ(w.loginCalls(), loginsBefore + 1);
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
        EXPECT_TRUE(w.form->isVisible());
    }
    // 1..n logged, then the error (a message of several lines) and nothing after it.
    std::vector<int> expected(static_cast<std::size_t>(kill.passesLogged));
    for (int i = 0; i < kill.passesLogged; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(passesLogged(log), expected) << log.join('\n').toStdString();
    ASSERT_GT(log.size(), kill.passesLogged);
    EXPECT_TRUE(log[kill.passesLogged].startsWith(" -- Error adding text: ISC ERROR CODE:"))
        << log[kill.passesLogged].toStdString();
    EXPECT_EQ(log.filter(QRegularExpression("^ -- ")).size(), 1)
        << "one error line; the rest is its message";
    EXPECT_TRUE(log.mid(kill.passesLogged).join('\n').contains(" data from the connection") ||
                log.mid(kill.passesLogged).join('\n').contains(" data to the connection"))
        << "the lost connection is named";
    EXPECT_FALSE(log.join('\n').contains(db::kCommitOutcomeUnknown))
        << "a pass whose execute failed was surely not stored";
    EXPECT_EQ(later, QStringList{"statistic refreshed"});

    // After the restart: exactly the passes logged, each the whole text.
    const std::string rows =
        queryOne(database, server.password(), R"(SELECT COUNT(*) FROM TXT_TEXT)");
    EXPECT_EQ(rows, std::to_string(kill.passesLogged));
    EXPECT_EQ(queryOne(database, server.password(),
                       R"(SELECT COUNT(*) FROM TXT_TEXT WHERE "Text" = :"T")", &kStoredText),
              rows);
    // A new window on the restarted server finds them all.
    test::TestWindow w(database, {server.password()});
    w.search("kestrel");
    EXPECT_TRUE(
        w.log().value(w.log().size() - 1).startsWith(QString("%1. hits").arg(kill.passesLogged)))
        << w.log().join('\n').toStdString();
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerKilledDuringMultiInsert,
                         ::testing::Values(ServerKill{"beforeThePass", true, 20},
                                           ServerKill{"afterThePassReturned", false, 21}),
                         [](const auto& p) { return std::string(p.param.name); });

// The server killed while it commits a text: the operator is told that the text may be
// stored (a commit can be done before its answer is lost), so that it is looked for before it
// is typed again. A commit trigger of the test's own holds the text's commit open, and says so
// in a row of its own, until the server is killed.
TEST(ServerKilledDuringACommit, TheErrorSaysTheTextMayBeStored) {
    test::PrivateServer server("commit");
    server.createTextDatabase("texts");
    const std::string database = server.connectionString("texts");
    for (const char* ddl : {R"(CREATE TABLE T_COMMITTING (N INTEGER))",
                            R"(CREATE TRIGGER T_SLOW_TEXT_COMMIT ON TRANSACTION COMMIT AS
                               DECLARE I INTEGER = 0;
                               BEGIN
                                 IF (EXISTS(SELECT 1 FROM TXT_TEXT
                                            WHERE RDB$RECORD_VERSION = CURRENT_TRANSACTION)) THEN
                                 BEGIN
                                   IN AUTONOMOUS TRANSACTION DO
                                     INSERT INTO T_COMMITTING (N) VALUES (1);
                                   WHILE (I < 1000000000) DO I = I + 1;
                                 END
                               END)"}) {
        test::CheckStatement check(database, server.password(), ddl);
        check.statement.execute();
        check.transaction.commit();
    }
    test::TestWindow w(database, {server.password()});
    ASSERT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
    w.showPage("tsTextAdd");
    w.get<QPlainTextEdit>("mmoAddText")->setPlainText(kEditorText);
    w.clearLog();
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        for (int i = 0; i < 1200; ++i) {
            if (test::queryOne(database, server.password(), "SELECT COUNT(*) FROM T_COMMITTING") !=
                "0") {
                server.kill();
                killed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    w.press("btnAddText");
    killer.join();
    ASSERT_TRUE(killed) << "the text's commit never began";
    const QStringList log = w.log();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].startsWith(" -- Error adding text: ISC ERROR CODE:"))
        << log[0].toStdString();
    EXPECT_EQ(log.value(log.size() - 1), QString(db::kCommitOutcomeUnknown))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter(kAdded).isEmpty());
    EXPECT_EQ(w.get<QPlainTextEdit>("mmoAddText")->toPlainText(), kEditorText);
    server.start();
    EXPECT_EQ(test::queryOne(database, server.password(), "SELECT COUNT(*) FROM TXT_TEXT"), "0")
        << "this commit never ended";
}

// ---- the program killed right after it logged a pass --------------------------------------

// The window's driver in a child process, its standard output read line by line; its
// standard input is held open, since the driver waits for its end before it exits.
class Driver {
public:
    Driver(const std::string& database, int count)
        : child_(QUARRION_FAULTS_DRIVER,
                 {"QUARRION_TEST_DATABASE=" + database,
                  "QUARRION_TEST_COUNT=" + std::to_string(count),
                  "QUARRION_TEST_TEXT=" + kEditorText.toStdString()},
                 {.input = test::ChildProcess::kPipe, .output = test::ChildProcess::kPipe}) {}

    // The next line, or false at the end of the output.
    bool readLine(QString* line) {
        std::string l;
        if (!child_.readLine(&l)) return false;
        *line = QString::fromStdString(l);
        return true;
    }
    // SIGKILL, and the status it ended with.
    int killNow() { return child_.kill(); }

private:
    test::ChildProcess child_;
};

struct ProgramKill {
    const char* name;
    int count; // the multi-insert's count
    int killAfter;
};

class ProgramKilledDuringMultiInsert : public ::testing::TestWithParam<ProgramKill> {};

TEST_P(ProgramKilledDuringMultiInsert, KeepsEveryPassItLogged) {
    const ProgramKill& kill = GetParam();
    test::TestDatabase db(std::string("faults-program-") + kill.name);
    QStringList lines;
    int status = 0;
    {
        Driver driver(db.connectionString(), kill.count);
        const QString last = QString("Text added #%1 of %2").arg(kill.killAfter).arg(kill.count);
        for (QString line; driver.readLine(&line);) {
            lines << line;
            if (line == last) {
                status = driver.killNow();
                break;
            }
        }
        // What it wrote before it died.
        for (QString line; driver.readLine(&line);) lines << line;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "killed in the middle; it wrote:\n"
        << lines.join('\n').toStdString();
    const std::vector<int> passes = passesLogged(lines);
    const int seen = passes.empty() ? 0 : passes.back();
    EXPECT_GE(seen, kill.killAfter);
    EXPECT_EQ(lines.filter(QRegularExpression("^(box: | -- Error)")), QStringList{})
        << lines.join('\n').toStdString();

    // Every pass whose line was written, and at most the one that had returned but was not
    // yet logged when the kill came; each one whole.
    const long rows = test::countOf(db, R"(SELECT COUNT(*) FROM TXT_TEXT)");
    EXPECT_GE(rows, seen);
    EXPECT_LE(rows, std::min(seen + 1, kill.count));
    EXPECT_EQ(
        test::countOf(db, R"(SELECT COUNT(*) FROM TXT_TEXT WHERE "Text" = :"T")", &kStoredText),
        rows);
    // The key-word links of each stored text are there too: a search finds every one.
    test::TestWindow w(db);
    w.search("kestrel");
    EXPECT_TRUE(w.log().value(w.log().size() - 1).startsWith(QString("%1. hits").arg(rows)))
        << w.log().join('\n').toStdString();
    w.showPage("tsStatistic");
    w.press("btnStatRefresh");
    EXPECT_EQ(w.get<QLabel>("LTextCount")->text(), QString("%1.").arg(rows));
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramKilledDuringMultiInsert,
                         ::testing::Values(ProgramKill{"afterTheOnlyPass", 1, 1},
                                           ProgramKill{"afterTheFirstOf400", 400, 1},
                                           ProgramKill{"afterThe30thOf400", 400, 30}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
