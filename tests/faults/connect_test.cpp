// Connect attempts against listeners on 127.0.0.1 that are not a Firebird server: one that
// takes the connection and never answers, one whose connection requests are never taken
// (its backlog is full, so the kernel drops them). Each attempt ends within its bound with a
// message; the window shows that it runs; the client offers Srp only in its first packet.
#include "app/mainwindow.h"
#include "db/attach.h"
#include "db/errors.h"
#include "tests/support/listener.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QTimer>

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace quarrion;
using namespace std::chrono_literals;

namespace {

using test::Listener;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct SilentCase {
    const char* name;
    Listener::Kind kind;
    const char* says; // after "No answer from <database>"
};
class AttemptAgainst : public ::testing::TestWithParam<SilentCase> {};

// One attempt with the program's own bounds: it ends by itself, within 15 seconds (and a
// margin for a loaded machine), with a message that says what happened.
TEST_P(AttemptAgainst, EndsWithinItsBoundWithAMessage) {
    const SilentCase& c = GetParam();
    Listener listener(c.kind);
    test::ScriptedPrompt prompt(listener.database(), "any-password");
    test::CollectingReporter reporter;
    db::Connection connection("COWords");
    connection.settings().loginAttempts = 1;
    connection.setLoginPrompt(&prompt);
    connection.setErrorReporter(&reporter);
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.connect();
        ADD_FAILURE() << "connected to a listener that is no server";
    } catch (const db::ConnectionError& e) {
        EXPECT_STREQ(e.what(), "Login failed");
    }
    const double took = secondsSince(start);
    EXPECT_LT(took, 15.0 + 3.0) << "one attempt";
    ASSERT_EQ(reporter.messages.size(), 1u);
    const std::string& message = reporter.messages[0];
    EXPECT_EQ(message, "No answer from " + listener.database() + " " + c.says);
}

INSTANTIATE_TEST_SUITE_P(Faults, AttemptAgainst,
                         ::testing::Values(SilentCase{"listenerThatNeverAnswers",
                                                      Listener::Kind::Silent, "within 10 seconds"},
                                           SilentCase{"listenerThatNeverAccepts",
                                                      Listener::Kind::NeverAccepts,
                                                      "within 15 seconds"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The start-up against a listener that never answers: each attempt shows "Connecting to …"
// with the wait pointer while it runs, and ends in its error box; after the third, "Login
// failed", and the window comes up.
TEST(ConnectingWindow, ShowsWhileEachAttemptRunsAndTheLoginLoopStays) {
    Listener listener(Listener::Kind::Silent);
    test::ScriptedPrompt prompt(listener.database(), "any-password");
    QStringList boxes;
    app::TForm1::Setup setup;
    setup.loginPrompt = &prompt;
    setup.errorBox = [&](const QString& m) { boxes << m; };
    app::TForm1 form(setup);
    form.connection().settings().connectTimeout = 2; // three attempts in a few seconds

    QStringList seen;
    bool waitPointer = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "ConnectingWindow" || !w->isVisible()) continue;
            if (auto* label = w->findChild<QLabel*>("lblConnecting"))
                if (!seen.contains(label->text())) seen << label->text();
            waitPointer = QApplication::overrideCursor() &&
                          QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        }
    });
    watch.start(100);
    form.show();
    watch.stop();

    EXPECT_EQ(prompt.calls, 3);
    ASSERT_EQ(boxes.size(), 4) << boxes.join('|').toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(boxes[i], "No answer from " + QString::fromStdString(listener.database()) +
                                " within 2 seconds");
    EXPECT_EQ(boxes[3], "Login failed");
    EXPECT_EQ(seen, QStringList{QString::fromUtf8("Connecting to %1 \u2026")
                                    .arg(QString::fromStdString(listener.database()))});
    EXPECT_TRUE(waitPointer);
    EXPECT_TRUE(form.isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "ConnectingWindow" && w->isVisible()) << "gone after";
}

// Closing the "Connecting" window (its close box, the desktop's close request), or Escape in
// it, gives the connect up as a cancelled login does: no error box, no further attempt, the
// window comes up with its initial texts. (Before, the window came back at once and the
// attempts went on.)
class ClosingTheConnectingWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosingTheConnectingWindow, GivesTheConnectUpAsACancelledLogin) {
    const bool escape = std::string(GetParam()) == "escape";
    auto listener = std::make_unique<Listener>(Listener::Kind::Silent);
    test::ScriptedPrompt prompt(listener->database(), "any-password");
    QStringList boxes;
    app::TForm1::Setup setup;
    setup.loginPrompt = &prompt;
    setup.errorBox = [&](const QString& m) { boxes << m; };
    app::TForm1 form(setup); // an attempt that is not given up waits 10 seconds for an answer

    int closes = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ConnectingWindow" && w->isVisible() && closes == 0) {
                ++closes;
                if (escape) {
                    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(w, &key);
                } else {
                    w->close();
                }
            }
    });
    watch.start(50);
    const auto start = std::chrono::steady_clock::now();
    form.show();
    watch.stop();

    EXPECT_EQ(closes, 1);
    EXPECT_LT(secondsSince(start), 8.0) << "given up, not waited for";
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_FALSE(form.connection().connected());
    EXPECT_TRUE(form.isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "ConnectingWindow" && w->isVisible()) << "gone after";
    // The given-up attempt's call in the client library ends once the listener is gone; the
    // test waits for it, so that no call of it is left when the process ends.
    listener.reset();
    for (int i = 0; i < 600 && db::attemptsStillRunning(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(db::attemptsStillRunning());
}

INSTANTIATE_TEST_SUITE_P(ConnectingWindow, ClosingTheConnectingWindow,
                         ::testing::Values("closeBox", "escape"),
                         [](const auto& p) { return std::string(p.param); });

// What a listener in the server's place is offered: Srp, never the DES-based Legacy_Auth, by
// the program and by the scripts' own clients.
TEST(FirstPacket, OffersSrpOnly) {
    {
        Listener listener(Listener::Kind::Silent);
        test::ScriptedPrompt prompt(listener.database(), "any-password");
        db::Connection connection("COWords");
        connection.settings().loginAttempts = 1;
        connection.settings().connectTimeout = 1;
        connection.setLoginPrompt(&prompt);
        EXPECT_THROW(connection.connect(), db::ConnectionError);
        const std::string offered = listener.received();
        EXPECT_NE(offered.find("Srp"), std::string::npos) << "the program's client";
        EXPECT_EQ(offered.find("Legacy_Auth"), std::string::npos) << "the program's client";
    }
    {
        Listener listener(Listener::Kind::Silent);
        std::string out;
        // The scripts' clients take their configuration from the instance's client directory.
        // isql would wait for the answer for minutes: its first packet is all that counts.
        test::runCommand("FIREBIRD='" + test::TestServer::root() +
                             "/client' ISC_USER=SYSDBA ISC_PASSWORD=any-password timeout -s KILL 3 "
                             "isql-fb -q '" +
                             listener.database() + "' </dev/null",
                         &out);
        const std::string offered = listener.received();
        EXPECT_NE(offered.find("Srp"), std::string::npos) << "isql: " << out;
        EXPECT_EQ(offered.find("Legacy_Auth"), std::string::npos) << "isql";
    }
    {
        // The shared-server scripts, which talk to servers that are not ours.
        Listener listener(Listener::Kind::Silent);
        std::string out;
        test::runCommand("ISC_USER=SYSDBA ISC_PASSWORD=any-password timeout -s KILL 3 bash '" +
                             std::string(QUARRION_SOURCE_DIR) + "/scripts/create-textdb.sh' '" +
                             listener.database() + "' </dev/null",
                         &out);
        const std::string offered = listener.received();
        EXPECT_NE(offered.find("Srp"), std::string::npos) << "create-textdb.sh: " << out;
        EXPECT_EQ(offered.find("Legacy_Auth"), std::string::npos) << "create-textdb.sh";
    }
}

} // namespace
