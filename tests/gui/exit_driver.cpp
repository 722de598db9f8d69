// A test-only run of the real program, ended by a signal: it blocks the exit signals and runs
// the window as the program entry does, logged in with the database string and password of its
// environment (QUARRION_TEST_DATABASE, QUARRION_TEST_PASSWORD), or with the real login dialog
// when QUARRION_TEST_DIALOG is set. It writes "dialog open" once a modal window shows (that
// dialog, or the window of a connect attempt that waits), "ready" once the start-up is done,
// and each line of the results log as it is
// appended; with QUARRION_TEST_COUNT it then adds the text "signal text" that many times, as
// the Add button does, with QUARRION_TEST_IMPORT it imports that stop-word list, and with
// QUARRION_TEST_SEARCH it searches that word; with QUARRION_TEST_BOX it imports a list that
// cannot be opened, whose failure opens the real error box ("box open" once it shows); with
// QUARRION_TEST_FILE_DIALOG it opens the stop-word list's file dialog ("file dialog open").
// QUARRION_TEST_IGNORED names a signal (by its
// number) that the program is started with ignored, as nohup starts it with SIGHUP. It returns
// what the program's run returns, after "ended", and ends as the program does.
#include "app/mainwindow.h"
#include "app/program.h"
#include "app/resultslogedit.h"
#include "tests/support/driver.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using quarrion::test::env;
using quarrion::test::EnvironmentPrompt;
using quarrion::test::writeLine;

int main(int argc, char** argv) {
    // Started as from the desktop, with the exit signals at their default whatever started the
    // test (a shell script's background job ignores SIGINT), unless the test asks for one
    // ignored, as nohup ignores SIGHUP before it starts a program.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
    if (const std::string ignored = env("QUARRION_TEST_IGNORED"); !ignored.empty())
        std::signal(std::stoi(ignored), SIG_IGN);
    quarrion::app::blockExitSignals();
    int code = 0;
    {
        QApplication app(argc, argv);
        EnvironmentPrompt prompt;
        quarrion::app::WindowSetup setup =
            quarrion::test::driverSetup(env("QUARRION_TEST_DIALOG").empty() ? &prompt : nullptr);
        const bool realBox = !env("QUARRION_TEST_BOX").empty();
        if (realBox) setup.errorBox = {};
        quarrion::app::TForm1 form(setup);

        quarrion::test::forwardLogLines(form.resultsLog());
        QTimer dialogSeen;
        QObject::connect(&dialogSeen, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget()) {
                writeLine("dialog open");
                dialogSeen.stop();
            }
        });
        // Also the "Connecting to …" window of a connect attempt that waits.
        dialogSeen.start(10);
        QTimer boxSeen;
        QObject::connect(&boxSeen, &QTimer::timeout, [&] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                writeLine("box open");
                boxSeen.stop();
            }
        });
        if (realBox) boxSeen.start(10);
        // The stop-word list's file dialog, opened by the script (QUARRION_TEST_FILE_DIALOG).
        const bool fileDialog = !env("QUARRION_TEST_FILE_DIALOG").empty();
        QTimer fileDialogSeen;
        QObject::connect(&fileDialogSeen, &QTimer::timeout, [&] {
            if (qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                writeLine("file dialog open");
                fileDialogSeen.stop();
            }
        });
        if (fileDialog) fileDialogSeen.start(10);
        // The scripted steps run as the window's next event after the start-up: a timer that
        // fired while the start-up waited for its connect would otherwise run them inside it,
        // and the start-up would then reset the fields they set.
        QTimer::singleShot(0, &form, [&] {
            form.dispatch([&] {
                if (!env("QUARRION_TEST_DIALOG").empty()) return;
                writeLine("ready");
                if (fileDialog) {
                    form.findChild<QTabWidget*>("pgc")->setCurrentWidget(
                        form.findChild<QWidget*>("tsStopWord"));
                    form.findChild<QAction*>("ActWLSelectFile")->trigger();
                    return;
                }
                if (realBox) {
                    // A list that cannot be opened: the import's failure goes to the error box.
                    form.findChild<QTabWidget*>("pgc")->setCurrentWidget(
                        form.findChild<QWidget*>("tsStopWord"));
                    form.findChild<QLineEdit*>("edtPathWordList")
                        ->setText(QStringLiteral("/nonexistent/quarrion-no-list.txt"));
                    form.findChild<QPushButton*>("btnWordImport")->click();
                    return;
                }
                if (const std::string list = env("QUARRION_TEST_IMPORT"); !list.empty()) {
                    form.findChild<QTabWidget*>("pgc")->setCurrentWidget(
                        form.findChild<QWidget*>("tsStopWord"));
                    form.findChild<QLineEdit*>("edtPathWordList")
                        ->setText(QString::fromStdString(list));
                    form.findChild<QPushButton*>("btnWordImport")->click();
                    return;
                }
                if (const std::string word = env("QUARRION_TEST_SEARCH"); !word.empty()) {
                    form.findChild<QLineEdit*>("edtSearch")->setText(QString::fromStdString(word));
                    form.findChild<QPushButton*>("btnSearch")->click();
                    return;
                }
                const std::string count = env("QUARRION_TEST_COUNT");
                if (count.empty()) return;
                form.findChild<QTabWidget*>("pgc")->setCurrentWidget(
                    form.findChild<QWidget*>("tsTextAdd"));
                form.findChild<QLineEdit*>("edtMoreThanOnce")
                    ->setText(QString::fromStdString(count));
                form.findChild<QPlainTextEdit*>("mmoAddText")->setPlainText("signal text");
                form.findChild<QPushButton*>("btnAddText")->click();
            });
        });
        code = quarrion::app::runUntilClosed(form);
        writeLine("ended");
    }
    quarrion::app::endProcess(code);
}
