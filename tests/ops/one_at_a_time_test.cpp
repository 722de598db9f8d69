// One operation at a time, on every way a request can reach the window while a long operation
// runs (an accessibility action, a posted event, a timer, the close box), and a window that
// still paints meanwhile. Through the real window on the real test server.
#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "db/errors.h"
#include "db/statement.h"
#include "ops/stopwords.h"
#include "ops/textinsert.h"
#include "tests/support/check.h"
#include "tests/support/scratch.h"
#include "tests/support/testdb.h"
#include "tests/support/window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcutEvent>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <unistd.h>

using namespace quarrion;
using quarrion::test::TestDatabase;
using test::queryOne;

namespace {

using Window = test::TestWindow;

const QRegularExpression kAdded(R"(^Text added #(\d+) of (\d+)$)");

class OneAtATimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new TestDatabase("oneatatime"); }
    static void TearDownTestSuite() { delete db_; }
    static TestDatabase* db_;
};
TestDatabase* OneAtATimeTest::db_ = nullptr;

long storedTexts(const TestDatabase& db, const std::string& text) {
    return std::stol(queryOne(db, R"(SELECT COUNT(*) FROM TXT_TEXT WHERE "Text" = :"T")", &text));
}

// Runs f once, the moment the log's last line becomes `line`.
void onLogLine(Window& w, const QString& line, std::function<void()> f) {
    auto* log = w.form->resultsLog();
    auto done = std::make_shared<bool>(false);
    QObject::connect(log, &QPlainTextEdit::textChanged, log, [&w, line, f, done] {
        if (*done || w.log().value(w.log().size() - 1) != line) return;
        *done = true;
        f();
    });
}

struct SecondRequest {
    const char* way;
    const char* page;                              // shown when the request is made
    const char* action;                            // the action it triggers
    std::function<void(Window&)> make;             // during the series
    std::function<bool(const QString&)> isItsLine; // the line the second operation logs
};

TEST_F(OneAtATimeTest, ARequestDuringAMultiInsertRunsAfterTheSeries) {
    const SecondRequest requests[] = {
        {"accessibility press on Refresh", "tsStatistic", "ActStatRefresh",
         [](Window& w) {
             QAccessibleInterface* button =
                 QAccessible::queryAccessibleInterface(w.get<QPushButton>("btnStatRefresh"));
             ASSERT_NE(button, nullptr);
             ASSERT_NE(button->actionInterface(), nullptr);
             button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         },
         [](const QString& l) { return l == "statistic refreshed"; }},
        {"posted click on Start searching", "tsSearch", "ActSearchStart",
         [](Window& w) {
             w.get<QLineEdit>("edtSearch")->setText("overlapword");
             QMetaObject::invokeMethod(w.get<QPushButton>("btnSearch"), "click",
                                       Qt::QueuedConnection);
         },
         [](const QString& l) { return l.contains("hits for \"overlapword\""); }},
        {"timer triggering the import", "tsStopWord", "ActWLImport",
         [](Window& w) {
             QTimer::singleShot(0, w.form->findChild<QAction*>("ActWLImport"), &QAction::trigger);
         },
         [](const QString& l) { return l.startsWith("Starting StopWord import from "); }},
        {"posted accelerator of Start Import", "tsStopWord", "ActWLImport",
         [](Window& w) {
             QCoreApplication::postEvent(w.get<QPushButton>("btnWordImport"),
                                         new QShortcutEvent(QKeySequence("Alt+I"), 0));
         },
         [](const QString& l) { return l.startsWith("Starting StopWord import from "); }},
    };
    const int count = 300;
    const std::string list = test::scratchPath("overlap-words.txt");
    std::ofstream(list) << "overlapstop\r\n";
    for (const SecondRequest& r : requests) {
        SCOPED_TRACE(r.way);
        Window w(*db_);
        const std::string text = std::string("overlapword ") + r.way;
        w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(list));
        w.showPage("tsTextAdd");
        w.get<QLineEdit>("edtMoreThanOnce")->setText(QString::number(count));
        w.get<QPlainTextEdit>("mmoAddText")->setPlainText(QString::fromStdString(text));
        w.clearLog();
        onLogLine(w, QString("Text added #20 of %1").arg(count), [&] {
            w.showPage(r.page);
            r.make(w);
        });
        // The second request must come while the series runs.
        qsizetype requestedAt = -1;
        QObject::connect(w.form->findChild<QAction*>(r.action), &QAction::triggered, w.form.get(),
                         [&] {
                             if (requestedAt < 0) requestedAt = w.log().size();
                         });
        w.press("btnAddText");
        // The second request ran after the series, from the event loop.
        QElapsedTimer waited;
        waited.start();
        const auto itRan = [&] {
            const QStringList now = w.log();
            return std::any_of(now.begin(), now.end(), r.isItsLine);
        };
        while (waited.elapsed() < 10000 && !itRan()) QTest::qWait(20);
        const QStringList log = w.log();
        std::vector<int> passes;
        qsizetype lastPass = -1, itsLine = -1;
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (const auto m = kAdded.match(log[i]); m.hasMatch()) {
                passes.push_back(m.captured(1).toInt());
                lastPass = i;
            } else if (itsLine < 0 && r.isItsLine(log[i])) {
                itsLine = i;
            }
        }
        std::vector<int> expected(count);
        for (int i = 0; i < count; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(passes, expected) << log.join('\n').toStdString();
        EXPECT_EQ(storedTexts(*db_, text), count) << "every logged pass is stored";
        EXPECT_GE(requestedAt, 20);
        EXPECT_LT(requestedAt, count) << "the request came during the series";
        ASSERT_GE(itsLine, 0) << "the second request ran: " << log.join('\n').toStdString();
        EXPECT_GT(itsLine, lastPass) << "it ran after the series, not inside it";
        EXPECT_EQ(lastPass, count - 1) << "nothing came between the passes";
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
    }
    unlink(list.c_str());
}

TEST_F(OneAtATimeTest, ACloseDuringAMultiInsertClosesTheWindowAfterTheSeries) {
    const struct {
        const char* way;
        std::function<void(Window&)> close;
    } closes[] = {
        // The window system's close request is no user input: it arrives during the series.
        {"close box", [](Window& w) { w.form->close(); }},
        {"context menu's Exit", [](Window& w) { w.form->findChild<QAction*>("Exit2")->trigger(); }},
        // The desktop's quit (a session manager ending the session, a dock's Quit): Qt asks
        // every window to close.
        {"the desktop's quit request",
         [](Window&) { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.way);
        Window w(*db_);
        const int count = 100;
        const std::string text = std::string("closed after the series by ") + c.way;
        w.showPage("tsTextAdd");
        w.get<QLineEdit>("edtMoreThanOnce")->setText(QString::number(count));
        w.get<QPlainTextEdit>("mmoAddText")->setPlainText(QString::fromStdString(text));
        w.clearLog();
        onLogLine(w, "Text added #10 of 100",
                  [&] { QTimer::singleShot(0, w.form.get(), [&] { c.close(w); }); });
        bool visibleAtTheEnd = false;
        onLogLine(w, "Text added #100 of 100", [&] { visibleAtTheEnd = w.form->isVisible(); });
        w.press("btnAddText");
        // The close runs from the event loop, a turn or two after the series.
        QElapsedTimer waited;
        waited.start();
        while (w.form->isVisible() && waited.elapsed() < 30000) QTest::qWait(20);
        EXPECT_TRUE(visibleAtTheEnd) << "the window stayed open while the series ran";
        EXPECT_FALSE(w.form->isVisible()) << "and closed after it";
        EXPECT_EQ(w.log().filter(kAdded).size(), count);
        EXPECT_EQ(storedTexts(*db_, text), count);
    }
}

TEST_F(OneAtATimeTest, TheWindowPaintsDuringAnImportWhoseLinesAllSucceed) {
    Window w(*db_);
    const int lines = 1000;
    std::string bytes;
    for (int i = 0; i < lines; ++i) bytes += "paintword" + std::to_string(i) + "\r\n";
    const std::string path = test::scratchPath("paint.txt");
    std::ofstream(path, std::ios::binary) << bytes;
    w.showPage("tsStopWord");
    w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
    w.clearLog();
    // Paint requests and timer ticks that come while the import runs, counted only then.
    const auto running = [&] { return !w.log().contains("StopWord import finished"); };
    QWidget* page = w.get<QWidget>("tsStopWord");
    struct PaintCounter : QObject {
        std::function<bool()> running;
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && running()) ++paints;
            return false;
        }
    } counter;
    counter.running = running;
    page->installEventFilter(&counter);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!running()) return;
        ++ticks;
        page->update(); // as an expose by the desktop asks for a paint
    });
    ticker.start(0);
    QElapsedTimer took;
    took.start();
    w.press("btnWordImport");
    const qint64 ms = took.elapsed();
    ticker.stop();
    page->removeEventFilter(&counter);
    ASSERT_EQ(w.log().size(), 2) << w.log().join('\n').toStdString();
    EXPECT_EQ(w.log().last(), "StopWord import finished");
    // More than the one turn at the start line.
    EXPECT_GE(ticks, 2) << "the event loop had turns during " << ms << " ms";
    EXPECT_GE(counter.paints, 2) << "and the page painted";
    // On a time basis, not once per line: at most one turn every 50 ms (twice that allowed).
    EXPECT_LE(ticks, ms / 25 + 2) << ticks << " turns in " << ms << " ms for " << lines << " lines";
    unlink(path.c_str());
}

// An edit that reaches a field while an operation runs, through a path that is no input (an
// accessibility client's editable-text interface, as a drop or a dictation tool uses).
void editThroughAccessibility(QWidget* field, const QString& added) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(i, nullptr);
    ASSERT_NE(i->editableTextInterface(), nullptr);
    i->editableTextInterface()->insertText(i->textInterface()->characterCount(), added);
}

TEST_F(OneAtATimeTest, AFieldEditedWhileAnOperationRunsIsNeitherLostNorMisreported) {
    Window w(*db_);
    {
        SCOPED_TRACE("the editor during a multi-insert");
        const std::string text = "edited during the series";
        auto* editor = w.get<QPlainTextEdit>("mmoAddText");
        w.showPage("tsTextAdd");
        const int count = 200;
        w.get<QLineEdit>("edtMoreThanOnce")->setText(QString::number(count));
        editor->setPlainText(QString::fromStdString(text));
        w.clearLog();
        // Asked for at pass 20, taken when the window next has a turn during the series.
        qsizetype editedAt = -1;
        onLogLine(w, QString("Text added #20 of %1").arg(count), [&] {
            QTimer::singleShot(0, editor, [&] {
                editedAt = w.log().size();
                editThroughAccessibility(editor, " and more");
            });
        });
        w.press("btnAddText");
        EXPECT_GE(editedAt, 20);
        EXPECT_LT(editedAt, count) << "the edit came during the series";
        EXPECT_EQ(w.log().filter(kAdded).size(), count);
        EXPECT_EQ(storedTexts(*db_, text), count);
        // The addition was never stored: it stays in the editor with the text it went into.
        EXPECT_EQ(editor->toPlainText(), QString::fromStdString(text) + " and more");
    }
    {
        SCOPED_TRACE("the search field during a search");
        auto* field = w.get<QLineEdit>("edtSearch");
        w.showPage("tsSearch");
        field->setText("searchedword");
        w.clearLog();
        // The edit is made the moment the open's line is logged, where the window may have
        // its turn when the search has taken a while.
        auto* log = w.form->resultsLog();
        const auto edit = QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] {
            if (w.log().value(w.log().size() - 1).startsWith(" after open "))
                editThroughAccessibility(field, "changed");
        });
        w.press("btnSearch");
        QObject::disconnect(edit);
        EXPECT_EQ(field->text(), "searchedwordchanged") << "the edit was taken";
        ASSERT_EQ(w.log().size(), 3) << w.log().join('\n').toStdString();
        EXPECT_TRUE(w.log()[2].startsWith("0. hits for \"searchedword\" in "))
            << "the line names the word searched: " << w.log()[2].toStdString();
    }
}

// A log through which something else takes the work statement over at one line: what an
// overlapping operation did.
struct TakeOverLog : ops::ResultsLog {
    std::function<void(const QString&)> at;
    QStringList lines;
    void append(const QString& text) override {
        lines << text;
        if (at) at(text);
    }
};

TEST_F(OneAtATimeTest, NoPassRunsOnAStatementThatAnotherOperationPrepared) {
    Window w(*db_);
    db::Statement& work = w.form->workStatement();
    const auto takeOver = [&](const char* sql) {
        work.close();
        work.setSql(sql);
        work.prepare();
    };
    {
        SCOPED_TRACE("multi-insert");
        const std::string text = "taken over text";
        w.get<QLineEdit>("edtMoreThanOnce")->setText("20");
        w.get<QPlainTextEdit>("mmoAddText")->setPlainText(QString::fromStdString(text));
        TakeOverLog log;
        log.at = [&](const QString& line) {
            if (line == "Text added #5 of 20") takeOver(R"(SELECT Count("Id") FROM TXT_TEXT)");
        };
        ops::insertText({w.get<QComboBox>("cbbLang"), w.get<QLineEdit>("edtMoreThanOnce"),
                         w.get<QPlainTextEdit>("mmoAddText")},
                        work, log);
        EXPECT_EQ(log.lines.filter(kAdded).size(), 5) << log.lines.join('\n').toStdString();
        EXPECT_EQ(storedTexts(*db_, text), 5);
        EXPECT_EQ(log.lines.size(), 6);
        EXPECT_EQ(log.lines.value(5),
                  " -- Error adding text: The work statement CWork was replaced by another "
                  "operation");
    }
    {
        SCOPED_TRACE("stop-word import");
        // The empty second line is refused and logged; then the text insertion takes over.
        const std::string path = test::scratchPath("takeover.txt");
        std::ofstream(path, std::ios::binary) << "takeovera\r\n\r\ntakeoverb\r\ntakeoverc\r\n";
        w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
        TakeOverLog log;
        log.at = [&](const QString& line) {
            if (line.startsWith(" -- Error with word : "))
                takeOver(
                    R"(EXECUTE PROCEDURE PRC_TXT_INSERT(:"RefTxt", :"RefLang", :"PriorText"))");
        };
        EXPECT_THROW(ops::importStopWords(w.get<QLineEdit>("edtPathWordList"),
                                          w.get<QComboBox>("cbCBLanguageWords"), work, log),
                     db::LayerError);
        EXPECT_FALSE(log.lines.contains("StopWord import finished"));
        EXPECT_EQ(
            queryOne(
                *db_,
                R"(SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE "IgnoreWord" STARTING WITH 'takeover')"),
            "1");
        EXPECT_EQ(
            queryOne(*db_,
                     R"(SELECT COUNT(*) FROM TXT_TEXT WHERE "Text" STARTING WITH 'takeover')"),
            "0")
            << "no word went into the texts";
        unlink(path.c_str());
    }
}

} // namespace
