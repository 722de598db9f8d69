// A test-only run of the real main window from start to end, for the test that it writes
// nothing outside the database. It logs in with the database string and password of its
// environment (QUARRION_TEST_DATABASE, QUARRION_TEST_PASSWORD; without a database the login is
// cancelled), opens and cancels the file dialog when its argument is "dialog", then presses
// Exit, and ends as the program does: the event loop ends, the window and its components go.
// Each line of the results log and each error box goes to standard output.
#include "app/mainwindow.h"
#include "app/resultslogedit.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class EnvironmentPrompt : public quarrion::db::LoginPrompt {
public:
    bool ask(const std::string&, quarrion::db::LoginValues& values) override {
        values.database = env("QUARRION_TEST_DATABASE");
        values.user = "SYSDBA";
        values.password = env("QUARRION_TEST_PASSWORD");
        return !values.database.empty();
    }
};

void writeLine(const QString& line) {
    std::fputs((line.toUtf8() + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const bool openDialog = argc > 1 && std::strcmp(argv[1], "dialog") == 0;
    QApplication app(argc, argv);
    EnvironmentPrompt prompt;
    quarrion::app::TForm1::Setup setup;
    setup.loginPrompt = &prompt;
    setup.errorBox = [](const QString& message) { writeLine("box: " + message); };
    quarrion::app::TForm1 form(setup);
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
