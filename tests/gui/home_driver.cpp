// A test-only run of the real main window from start to end, for the test that it writes
// nothing outside the database. It logs in with the database string and password of its
// environment (QUARRION_TEST_DATABASE, QUARRION_TEST_PASSWORD; without a database the login is
// cancelled), opens and cancels the file dialog when its argument is "dialog", then presses
// Exit, and ends as the program does: the event loop ends, the window and its components go.
// Each line of the results log and each error box goes to standard output.
#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "tests/support/driver.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using quarrion::test::env;
using quarrion::test::EnvironmentPrompt;
using quarrion::test::writeLine;

int main(int argc, char** argv) {
    const bool openDialog = argc > 1 && std::strcmp(argv[1], "dialog") == 0;
    QApplication app(argc, argv);
    EnvironmentPrompt prompt;
    quarrion::app::TForm1 form(quarrion::test::driverSetup(&prompt));
    form.show();
    QTimer::singleShot(0, [&] {
        if (openDialog) {
            form.findChild<QTabWidget*>("pgc")->setCurrentIndex(1);
            auto* dialog = form.findChild<QFileDialog*>("dlgOpen");
            QTimer::singleShot(0, [dialog] {
                writeLine(dialog->isVisible() ? "dialog open" : "no dialog");
                dialog->reject();
            });
            form.findChild<QPushButton*>("btnSelectPath")->click();
        }
        writeLine("log: " + form.resultsLog()->toPlainText());
        form.findChild<QPushButton*>("btnClose")->click();
    });
    QApplication::exec();
    writeLine("ended");
    return 0;
}
