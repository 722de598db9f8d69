// The program writes nothing outside the database: whole runs of the real window in a child
// process, with HOME and XDG_CONFIG_HOME pointing at an empty directory, leave it empty. (Qt's
// file dialog would write its history there, at the end of every run.)
#include "tests/support/testdb.h"

#include <QDirIterator>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quarrion::test::TestDatabase;
using quarrion::test::TestServer;

namespace {

// Every file and directory below the directory, hidden ones included.
QStringList everythingIn(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

TEST(NothingWritten, ARunLeavesTheUsersDirectoriesEmpty) {
    TestDatabase db("gui_nothing_written");
    struct Case {
        const char* what;
        bool login;
        bool dialog;
    };
    const Case cases[] = {
        {"logged in, the file dialog opened and cancelled", true, true},
        {"logged in, the file dialog never opened", true, false},
        {"the login cancelled", false, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path());
        for (const char* other : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            environment.remove(other); // their defaults lie below HOME
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (c.login) {
            environment.insert("QUARRION_TEST_DATABASE",
                               QString::fromStdString(db.connectionString()));
            environment.insert("QUARRION_TEST_PASSWORD",
                               QString::fromStdString(TestServer::password()));
        } else {
            environment.remove("QUARRION_TEST_DATABASE");
        }
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QUARRION_HOME_DRIVER, c.dialog ? QStringList{"dialog"} : QStringList{});
        ASSERT_TRUE(run.waitForFinished(120000)) << c.what;
        const QString output = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(run.exitCode(), 0) << c.what << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains("\nended\n")) << output.toStdString();
        // A complete start-up empties the log; a cancelled login leaves its initial text.
        EXPECT_TRUE(output.contains(c.login ? "log: \n" : "log: mmoResults\n"))
            << output.toStdString();
        EXPECT_EQ(output.contains("dialog open"), c.dialog) << output.toStdString();
        EXPECT_EQ(output.contains("box: "), false) << output.toStdString();
        EXPECT_EQ(everythingIn(home.path()).join('\n').toStdString(), "") << c.what;
    }
}

} // namespace
