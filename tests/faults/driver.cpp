// A test-only start of the real main window: it logs in with the database string and password
// of its environment (QUARRION_TEST_DATABASE, QUARRION_TEST_PASSWORD), adds the text
// QUARRION_TEST_TEXT QUARRION_TEST_COUNT times as the Add button does, and writes each line of
// the results log to standard output the moment it is appended, then "done", and waits for the
// end of its standard input before it exits (so that a kill always meets a live process). Error
// boxes go to standard output as "box: <message>". The fault tests kill it in the middle.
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
        return true;
    }
};

void writeLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    EnvironmentPrompt prompt;
    quarrion::app::TForm1::Setup setup;
    setup.loginPrompt = &prompt;
    setup.errorBox = [](const QString& message) { writeLine("box: " + message); };
    quarrion::app::TForm1 form(setup);

    // Every completed line of the log, as it is appended (a cleared log starts again).
    quarrion::app::ResultsLogEdit* log = form.resultsLog();
    qsizetype written = 0;
    QObject::connect(log, &QPlainTextEdit::textChanged, [log, &written] {
        const QString text = log->toPlainText();
        if (text.size() < written) written = 0;
        for (qsizetype end; (end = text.indexOf('\n', written)) >= 0; written = end + 1)
            writeLine(text.mid(written, end - written));
    });

    form.show();
    QApplication::processEvents();
    auto* pages = form.findChild<QTabWidget*>("pgc");
    pages->setCurrentWidget(form.findChild<QWidget*>("tsTextAdd"));
    form.findChild<QLineEdit*>("edtMoreThanOnce")
        ->setText(QString::fromStdString(env("QUARRION_TEST_COUNT")));
    form.findChild<QPlainTextEdit*>("mmoAddText")
        ->setPlainText(QString::fromStdString(env("QUARRION_TEST_TEXT")));
    log->clear();
    written = 0;
    form.findChild<QPushButton*>("btnAddText")->click();
    writeLine("done");
    while (std::getchar() != EOF) {
    }
    return 0;
}
