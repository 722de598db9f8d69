// A test-only start of the real main window: it logs in with the database string and password
// of its environment (QUARRION_TEST_DATABASE, QUARRION_TEST_PASSWORD), adds the text
// QUARRION_TEST_TEXT QUARRION_TEST_COUNT times as the Add button does, and writes each line of
// the results log to standard output the moment it is appended, then "done", and waits for the
// end of its standard input before it exits (so that a kill always meets a live process). Error
// boxes go to standard output as "box: <message>". The fault tests kill it in the middle.
#include "tests/support/driver.h"
#include "app/mainwindow.h"
#include "app/resultslogedit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

using quarrion::test::env;
using quarrion::test::EnvironmentPrompt;
using quarrion::test::writeLine;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    EnvironmentPrompt prompt;
    quarrion::app::TForm1 form(quarrion::test::driverSetup(&prompt));

    quarrion::test::forwardLogLines(form.resultsLog());
    form.show();
    QApplication::processEvents();
    auto* pages = form.findChild<QTabWidget*>("pgc");
    pages->setCurrentWidget(form.findChild<QWidget*>("tsTextAdd"));
    form.findChild<QLineEdit*>("edtMoreThanOnce")
        ->setText(QString::fromStdString(env("QUARRION_TEST_COUNT")));
    form.findChild<QPlainTextEdit*>("mmoAddText")
        ->setPlainText(QString::fromStdString(env("QUARRION_TEST_TEXT")));
    form.resultsLog()->clear();
    form.findChild<QPushButton*>("btnAddText")->click();
    writeLine("done");
    while (std::getchar() != EOF) {
    }
    return 0;
}
