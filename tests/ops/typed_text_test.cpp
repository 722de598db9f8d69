// The text as the user typed it, through the real window on the real test server: every
// character stored byte for byte and shown back unchanged by the hit display, and the hit
// display run again by a click, Enter or Space on the entry already selected.
#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "tests/support/check.h"
#include "tests/support/testdb.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <functional>

#include <gtest/gtest.h>

using namespace quarrion;
using quarrion::test::TestDatabase;

namespace {

using Window = test::TestWindow;

class TypedTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = new TestDatabase("typed"); }
    static void TearDownTestSuite() { delete db_; }
    static TestDatabase* db_;
};
TestDatabase* TypedTextTest::db_ = nullptr;

// Types each character as the keyboard delivers it: one key event per character, a character
// beyond the BMP as its two UTF-16 halves in one event.
void type(QWidget* w, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}

// What a text view holds, its lines joined by LF and every other character as it is.
QString held(const QPlainTextEdit* view) {
    QStringList lines;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
    return lines.join('\n');
}

std::string lastText(const TestDatabase& db) {
    return test::queryOne(
        db, R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = (SELECT MAX("Id") FROM TXT_TEXT))");
}

TEST_F(TypedTextTest, EveryTypedCharacterIsStoredAndShownBackAsTyped) {
    Window w(*db_);
    w.showPage("tsTextAdd");
    auto* editor = w.get<QPlainTextEdit>("mmoAddText");
    editor->setFocus();
    const QString nbsp(QChar(0x00A0)), lineSep(QChar(0x2028)), paraSep(QChar(0x2029));
    const QString grin = QString::fromUcs4(U"\U0001F600");
    // Typed: "10 000 €" with no-break spaces, a line separator, a character beyond the BMP;
    // Enter; pasted: a tab, a no-break space and a line separator; Shift+Enter; typed again.
    type(editor, "10" + nbsp + "000" + nbsp + QString(QChar(0x20AC)) + lineSep + "x" + grin);
    QTest::keyClick(editor, Qt::Key_Return);
    QGuiApplication::clipboard()->setText("a\tb" + nbsp + "c" + lineSep + "d");
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    type(editor, "zebra\t" + grin);
    // A paragraph separator typed starts a new line of the editor, as Enter does.
    type(editor, paraSep + "end");
    const QString inEditor = held(editor);
    ASSERT_EQ(inEditor, "10" + nbsp + "000" + nbsp + QChar(0x20AC) + lineSep + "x" + grin +
                            "\na\tb" + nbsp + "c" + lineSep + "d\nzebra\t" + grin + "\nend");

    w.clearLog();
    w.press("btnAddText");
    ASSERT_EQ(w.log(), QStringList{"Text added #1 of 1"});
    EXPECT_EQ(lastText(*db_), "10\xC2\xA0"
                              "000\xC2\xA0\xE2\x82\xAC\xE2\x80\xA8x\xF0\x9F\x98\x80\r\n"
                              "a\tb\xC2\xA0"
                              "c\xE2\x80\xA8"
                              "d\r\nzebra\t\xF0\x9F\x98\x80\r\nend");

    w.search("zebra");
    auto* list = w.get<QListWidget>("lstSearchResult");
    ASSERT_EQ(list->count(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(held(w.get<QPlainTextEdit>("mmoSearchResult")), inEditor);
}

TEST_F(TypedTextTest, TheSelectedHitIsShownAgainOnAClickEnterOrSpace) {
    TestDatabase db("typed-hits");
    db.runIsql(R"(execute procedure PRC_TXT_INSERT('walrus one', 29, null);
                  execute procedure PRC_TXT_INSERT('walrus two', 29, null);
                  execute procedure PRC_TXT_INSERT('walrus three', 29, null);)");
    Window w(db);
    w.search("walrus");
    auto* list = w.get<QListWidget>("lstSearchResult");
    auto* view = w.get<QPlainTextEdit>("mmoSearchResult");
    ASSERT_EQ(list->count(), 3);
    const auto click = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    };
    w.clearLog();
    click(0); // a new selection: shown once, not once more for the click
    EXPECT_EQ(w.log(), QStringList{"Text #1 showed"});
    view->clear(); // emptied by hand: a click on the same entry shows it again
    click(0);
    EXPECT_EQ(view->toPlainText(), "walrus one");
    EXPECT_EQ(w.log(), (QStringList{"Text #1 showed", "Text #1 showed"}));

    // The keyboard: a move shows the new entry once; Enter, keypad Enter and Space show the
    // selected one again.
    list->setFocus();
    const std::pair<std::function<void()>, QString> keys[] = {
        {[&] { QTest::keyClick(list, Qt::Key_Down); }, "Text #2 showed"},
        {[&] { QTest::keyClick(list, Qt::Key_Return); }, "Text #2 showed"},
        {[&] { QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier); }, "Text #2 showed"},
        {[&] { QTest::keyClick(list, Qt::Key_Space); }, "Text #2 showed"},
        {[&] { QTest::keyClick(list, Qt::Key_Down); }, "Text #3 showed"},
    };
    for (const auto& [press, line] : keys) {
        w.clearLog();
        press();
        EXPECT_EQ(w.log(), QStringList{line});
    }

    // After an error line, a click on the same entry runs the display again.
    db.runIsql("delete from TXT_TEXT where \"Id\" = 1;");
    w.clearLog();
    click(0);
    click(0);
    const QString error = " -- Error showing text #1: No text has the Id 1";
    EXPECT_EQ(w.log(), (QStringList{error, error}));
}

} // namespace
