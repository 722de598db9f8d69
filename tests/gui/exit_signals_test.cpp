// SIGTERM, SIGINT and SIGHUP end the real program through its normal exit, in a child process:
// exit code 0 soon after the signal, also in the middle of a multi-insert (after the current
// pass), while a connect attempt waits and while a database call does not return, and no
// attachment of the program left on the server. A signal that the program was started with
// ignored (nohup) changes nothing.
#include "tests/support/check.h"
#include "tests/support/child.h"
#include "tests/support/listener.h"
#include "tests/support/relay.h"
#include "tests/support/scratch.h"
#include "tests/support/testdb.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarrion;

namespace {

// The driver in a child process, each line it writes kept in `lines` as it is read.
class Program {
public:
    // The database string, and the driver's other variables ("NAME=value").
    Program(const std::string& database, std::vector<std::string> variables)
        : child_(QUARRION_EXIT_DRIVER, withDatabase(database, std::move(variables))) {}

    pid_t pid() const { return child_.pid(); }
    // Reads lines until one equals `line` (true) or the output ends (false).
    bool readUntil(const QString& line, bool start = false) {
        for (QString l; readLine(&l);)
            if (start ? l.startsWith(line) : l == line) return true;
        return false;
    }
    bool readLine(QString* line) {
        std::string l;
        if (!child_.readLine(&l)) return false;
        *line = QString::fromStdString(l);
        lines << *line;
        return true;
    }
    // Waits for the end, at most `limit`; the status, or -1 when it is still running.
    int waitFor(std::chrono::milliseconds limit) { return child_.waitFor(limit).value_or(-1); }

    QStringList lines;

private:
    static std::vector<std::string> withDatabase(const std::string& database,
                                                 std::vector<std::string> variables) {
        variables.push_back("QUARRION_TEST_DATABASE=" + database);
        return variables;
    }

    test::ChildProcess child_;
};

const char* const kSignalWords =
    R"(SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE "IgnoreWord" STARTING WITH 'signalword')";

const char* const kSearchRunning =
    "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT "
    "CONTAINING 'PRC_TXT_DOSEARCH' AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION";

long attachmentsOf(const test::TestDatabase& db, pid_t pid) {
    return test::countOf(db, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                                 std::to_string(pid));
}

struct Ending {
    const char* name;
    int signal;
    const char* count; // a multi-insert of that many passes runs when the signal comes
    bool inTheLogin;   // or the login dialog of the start-up is open then
    int words = 0;     // or an import of that many new stop words runs then
    // or the start-up's connect attempt waits for a host that drops the connection request
    // (the client library's call would wait for about two minutes)
    bool connecting = false;
    // or a search runs whose call does not return: the server works on it for half a minute,
    // or (stalled) the network between program and server carries nothing any more
    bool stuck = false;
    bool stalled = false;
    // or the program was started with the signal ignored: the multi-insert goes on after it,
    // and SIGTERM ends the program then
    bool ignored = false;
    // or the real error box is open (a stop-word list that cannot be opened)
    bool atTheErrorBox = false;
    // or the stop-word list's file dialog is open
    bool inTheFileDialog = false;
};

// A search that keeps the server busy for half a minute, whatever it is asked.
const char* const kStuckSearch = R"(
set term ^;
alter procedure PRC_TXT_DOSEARCH ("Word" varchar(1024) character set none, "RefLanguage" integer)
returns ("RefText" integer)
as
  declare until_ timestamp;
begin
  until_ = dateadd(30 second to cast('NOW' as timestamp));
  while (cast('NOW' as timestamp) < until_) do
    "RefText" = 0;
  suspend;
end^
set term ;^
)";
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class ExitSignal : public ::testing::TestWithParam<Ending> {};

TEST_P(ExitSignal, EndsTheProgramThroughItsNormalExit) {
    const Ending& e = GetParam();
    test::TestDatabase db(std::string("exit-") + e.name, e.stuck ? kStuckSearch : "");
    const std::string list = e.words ? test::scratchPath(std::string(e.name) + ".txt") : "";
    if (e.words) {
        std::ofstream out(list, std::ios::binary);
        for (int i = 0; i < e.words; ++i) out << "signalword" << i << "\r\n";
    }
    const std::unique_ptr<test::Listener> dropping =
        e.connecting ? std::make_unique<test::Listener>(test::Listener::Kind::NeverAccepts)
                     : nullptr;
    // The stalled network: the program reaches the server through a relay that stops carrying
    // anything once the search runs.
    const std::unique_ptr<test::CuttingRelay> relay =
        e.stalled ? std::make_unique<test::CuttingRelay>(std::stoi(test::TestServer::port()))
                  : nullptr;
    std::string database = db.connectionString();
    if (dropping) database = dropping->database();
    if (relay) database = relay->host() + database.substr(database.find(':'));
    std::vector<std::string> variables;
    if (*e.count) variables.push_back(std::string("QUARRION_TEST_COUNT=") + e.count);
    if (e.inTheLogin) variables.push_back("QUARRION_TEST_DIALOG=1");
    if (e.words) variables.push_back("QUARRION_TEST_IMPORT=" + list);
    if (e.stuck) variables.push_back("QUARRION_TEST_SEARCH=stuck");
    if (e.ignored) variables.push_back("QUARRION_TEST_IGNORED=" + std::to_string(e.signal));
    if (e.atTheErrorBox) variables.push_back("QUARRION_TEST_BOX=1");
    if (e.inTheFileDialog) variables.push_back("QUARRION_TEST_FILE_DIALOG=1");
    Program program(database, variables);
    ASSERT_TRUE(program.readUntil(e.inTheLogin || e.connecting ? "dialog open"
                                  : e.atTheErrorBox            ? "box open"
                                  : e.inTheFileDialog          ? "file dialog open"
                                                               : "ready"))
        << program.lines.join('\n').toStdString();
    if (e.connecting || e.atTheErrorBox || e.inTheFileDialog) {
        // The attempt's window shows half a second into it: well in it. The box waits for
        // the user.
    } else if (e.stuck) {
        ASSERT_TRUE(program.readUntil(" after prepare ", true))
            << program.lines.join('\n').toStdString();
        // The search's call has begun on the server.
        for (int i = 0; i < 500 && test::countOf(db, kSearchRunning) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(test::countOf(db, kSearchRunning), 1);
        if (relay) relay->stall();
    } else if (e.words) {
        ASSERT_TRUE(
            program.readUntil(QString::fromStdString("Starting StopWord import from " + list)));
        // Some words in: each is a commit of its own, which a loaded machine makes slowly.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (test::countOf(db, kSignalWords) < 20 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (e.inTheLogin)
        EXPECT_EQ(attachmentsOf(db, program.pid()), 0);
    else if (*e.count)
        ASSERT_TRUE(program.readUntil(QString("Text added #10 of %1").arg(e.count)))
            << program.lines.join('\n').toStdString();
    else
        EXPECT_EQ(attachmentsOf(db, program.pid()), 1) << "logged in";
    const pid_t pid = program.pid();
    if (e.ignored) {
        ASSERT_EQ(::kill(pid, e.signal), 0);
        ASSERT_TRUE(program.readUntil(QString("Text added #30 of %1").arg(e.count)))
            << "the ignored signal ended the series: " << program.lines.join('\n').toStdString();
    }

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, e.ignored ? SIGTERM : e.signal), 0);
    const int status = program.waitFor(std::chrono::seconds(15));
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_NE(status, -1) << "still running 15 s after the signal";
    for (QString line; program.readLine(&line);) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A call that does not return is given two seconds to end by itself, and when the server
    // does not stop it either, two more before its connection is cut.
    EXPECT_LT(took, std::chrono::seconds(e.stalled ? 8
                                         : e.stuck ? 6
                                                   : 2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(program.lines.last(), "ended") << "through the end of the event loop";
    const QStringList errors = program.lines.filter(QRegularExpression("^(box: | -- Error)"));
    if (e.stuck) {
        // The search says that it did not end; nothing else is reported.
        ASSERT_EQ(errors.size(), 1) << program.lines.join('\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith(" -- Error searching word: ")) << errors[0].toStdString();
        EXPECT_FALSE(program.lines.filter(QRegularExpression(R"(^\d+\. hits for )")).size());
    } else {
        EXPECT_EQ(errors, QStringList{}) << program.lines.join('\n').toStdString();
    }
    if (e.stalled) {
        // The server never heard of the end: its attachment goes as an administrator ends it.
        db.runIsql("delete from mon$attachments where mon$remote_pid = " + std::to_string(pid) +
                   ";");
    } else {
        EXPECT_EQ(attachmentsOf(db, pid), 0) << "the connection was detached";
        if (e.stuck) {
            EXPECT_EQ(test::countOf(db, kSearchRunning), 0) << "the search stopped";
        }
    }
    if (*e.count) {
        // It ended after the pass it was at: every logged pass is stored, and no other.
        const qsizetype logged =
            program.lines.filter(QRegularExpression(R"(^Text added #\d+ of )")).size();
        EXPECT_GE(logged, 10);
        EXPECT_LT(logged, std::stoi(e.count)) << "it did not run the series to its end";
        EXPECT_EQ(test::countOf(db, "SELECT COUNT(*) FROM TXT_TEXT"), logged);
    }
    if (e.words) {
        EXPECT_FALSE(program.lines.contains("StopWord import finished"));
        const long stored = test::countOf(db, kSignalWords);
        EXPECT_GE(stored, 20);
        EXPECT_LT(stored, e.words) << "it stopped after the line it was at";
        unlink(list.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ExitSignal,
    ::testing::Values(Ending{"term", SIGTERM, "", false}, Ending{"int", SIGINT, "", false},
                      Ending{"termDuringMultiInsert", SIGTERM, "5000", false},
                      Ending{"termInTheLoginDialog", SIGTERM, "", true},
                      Ending{"termDuringImport", SIGTERM, "", false, 20000},
                      Ending{"termWhileConnecting", SIGTERM, "", false, 0, true},
                      Ending{"termInACallThatDoesNotReturn", SIGTERM, "", false, 0, false, true},
                      Ending{"intWhileTheNetworkCarriesNothing", SIGINT, "", false, 0, false, true,
                             true},
                      Ending{"hup", SIGHUP, "", false},
                      Ending{"hupDuringMultiInsert", SIGHUP, "5000", false},
                      Ending{"hupInTheLoginDialog", SIGHUP, "", true},
                      Ending{.name = "hupIgnoredAtStart",
                             .signal = SIGHUP,
                             .count = "5000",
                             .inTheLogin = false,
                             .ignored = true},
                      Ending{.name = "termAtTheErrorBox",
                             .signal = SIGTERM,
                             .count = "",
                             .inTheLogin = false,
                             .atTheErrorBox = true},
                      Ending{.name = "hupAtTheErrorBox",
                             .signal = SIGHUP,
                             .count = "",
                             .inTheLogin = false,
                             .atTheErrorBox = true},
                      Ending{.name = "termInTheFileDialog",
                             .signal = SIGTERM,
                             .count = "",
                             .inTheLogin = false,
                             .inTheFileDialog = true},
                      Ending{.name = "intIgnoredAtStart",
                             .signal = SIGINT,
                             .count = "5000",
                             .inTheLogin = false,
                             .ignored = true}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
