// A test-only desk: the real program's run (the window, the exit signals, the normal end),
// logged in with the database string and password of its environment (QUARRION_TEST_DATABASE,
// QUARRION_TEST_PASSWORD), that works through the script of its standard input as an operator
// would, one line after the other, each once the one before it has ended:
//   wait PATH           waits until the file PATH exists (so that several desks start at once)
//   add COUNT TEXT      the Add Text page: COUNT in the Multi-Insert field, TEXT in the editor,
//                       then Add
//   import PATH         the Stop Word page: PATH in the path field, then Start Import
//   search WORD         the Search page: WORD in the word field, then Start searching
//   stat                the Statistic page's Refresh
//   exit                presses Exit
// It writes each line of the results log the moment it is appended, each followed by
// "time <µs>" (the system's monotonic clock, the same in every process), "time <µs>" also just
// before a search is started, "box: <message>" for each error box, "hits: <ids>" after a
// search, "stat: <the three labels>" after a refresh, and "ended" when the event loop has
// ended.
#include "app/mainwindow.h"
#include "app/program.h"
#include "app/resultslogedit.h"
#include "tests/support/driver.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <unistd.h>

using quarrion::test::env;
using quarrion::test::EnvironmentPrompt;
using quarrion::test::writeLine;

namespace {

void writeTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    writeLine(QString("time %1").arg(ts.tv_sec * 1000000LL + ts.tv_nsec / 1000));
}

class Desk {
public:
    Desk(quarrion::app::TForm1& form, const std::string& script) : form_(form) {
        for (const QString& line : QString::fromUtf8(script).split('\n', Qt::SkipEmptyParts))
            lines_.push_back(line);
    }

    // Runs the script's next line, then the one after it from the event loop.
    void next() {
        if (lines_.empty()) return;
        const QString line = lines_.front();
        const QString verb = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        if (verb == "wait" && access(rest.toLocal8Bit().constData(), F_OK) != 0) {
            QTimer::singleShot(2, &form_, [this] { next(); });
            return;
        }
        lines_.pop_front();
        if (verb == "add") {
            showPage("tsTextAdd");
            get<QLineEdit>("edtMoreThanOnce")->setText(rest.section(' ', 0, 0));
            get<QPlainTextEdit>("mmoAddText")->setPlainText(rest.section(' ', 1));
            get<QPushButton>("btnAddText")->click();
        } else if (verb == "import") {
            showPage("tsStopWord");
            get<QLineEdit>("edtPathWordList")->setText(rest);
            get<QPushButton>("btnWordImport")->click();
        } else if (verb == "search") {
            showPage("tsSearch");
            get<QLineEdit>("edtSearch")->setText(rest);
            writeTime();
            get<QPushButton>("btnSearch")->click();
            QStringList ids;
            auto* hits = get<QListWidget>("lstSearchResult");
            for (int i = 0; i < hits->count(); ++i) ids << hits->item(i)->text();
            writeLine("hits: " + ids.join(' '));
        } else if (verb == "stat") {
            showPage("tsStatistic");
            get<QPushButton>("btnStatRefresh")->click();
            writeLine("stat: " + get<QLabel>("LTextCount")->text() + " " +
                      get<QLabel>("LStopWordCount")->text() + " " +
                      get<QLabel>("LKeyWordCount")->text());
        } else if (verb == "exit") {
            get<QPushButton>("btnClose")->click();
        }
        QTimer::singleShot(0, &form_, [this] { next(); });
    }

private:
    template <class T = QWidget> T* get(const char* name) const {
        return form_.findChild<T*>(QString::fromLatin1(name));
    }
    void showPage(const char* page) { get<QTabWidget>("pgc")->setCurrentWidget(get(page)); }

    quarrion::app::TForm1& form_;
    std::deque<QString> lines_;
};

} // namespace

int main(int argc, char** argv) {
    quarrion::app::blockExitSignals();
    // The script, read whole before the window starts.
    std::string script;
    for (int c; (c = std::getchar()) != EOF;) script += static_cast<char>(c);
    int code = 0;
    {
        QApplication app(argc, argv);
        EnvironmentPrompt prompt;
        quarrion::app::TForm1 form(quarrion::test::driverSetup(&prompt));
        quarrion::test::forwardLogLines(form.resultsLog());
        QObject::connect(form.resultsLog(), &QPlainTextEdit::textChanged, [] { writeTime(); });
        Desk desk(form, script);
        // The script starts after the start-up (its turn comes once the start-up has ended),
        // from the event loop, as a first click would.
        QTimer::singleShot(0, &form, [&] {
            form.dispatch([&] { QTimer::singleShot(0, &form, [&] { desk.next(); }); });
        });
        code = quarrion::app::runUntilClosed(form);
        writeLine("ended");
    }
    quarrion::app::endProcess(code);
}
