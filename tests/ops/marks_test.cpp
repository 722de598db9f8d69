// The hit display's marks through the real window on the real test server: every key word the
// last search matched gets a background in the shown text, the view scrolls to the first one,
// and the text and the log lines stay as they were.
//
// Each case has its own invented words ("zq..."), so that each search finds its own text only.
#include "db/statement.h"
#include "tests/support/testdb.h"
#include "tests/support/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace quarrion;
using quarrion::test::TestConnection;
using quarrion::test::TestDatabase;

namespace {

constexpr int kEnglish = 29;

// The stop words of the fixture, English.
const char* kStopWords[] = {"zqstop", "ZqStopAlso"};

// A text of about 30 000 bytes in which "Zqfifty" stands 50 times, the first time far below
// what the view shows at first.
QString fiftyTimes() {
    const QString line =
        QStringLiteral("A line of filler words that no search here looks for.\r\n");
    QString text;
    for (int i = 0; i < 100; ++i) text += line;
    for (int i = 0; i < 50; ++i) {
        text += (i % 2 ? QStringLiteral("zqfifty ") : QStringLiteral("(Zqfifty) ")) + line;
        for (int k = 0; k < 3; ++k) text += line;
    }
    return text;
}

struct Case {
    const char* what;
    QString text;      // as stored, lines broken by CR LF
    QString word;      // typed into the search field
    QStringList marks; // the marked pieces of the shown text, in text order
};

const QString kBeyondBmp = QString::fromUtf8(
    "\xF0\x9F\x98\x80 zqbmp \xF0\x90\x90\x80ZQDES \xF0\x9F\x98\x80\xF0\x9F\x98\x80zqbmp "
    "zqbmp\xF0\x9F\x98\x80 \xF0\x9F\x98\x80 zqbmp \xF0\x90\x90\xA8zqdes");

const Case kCases[] = {
    {"capitals",
     "Zqcap zqcap ZQCAP zQcAp zqcaps xzqcap",
     "ZqCap",
     {"Zqcap", "zqcap", "ZQCAP", "zQcAp"}},
    {"quotes and dashes around the word",
     QString::fromUtf8("\"Zqquote\" 'zqquote' \xE2\x80\x94zqquote\xE2\x80\x94 zqquote-zqquote "
                       "\xC2\xABzqquote\xC2\xBB \xE2\x80\x9Ezqquote\xE2\x80\x9C zqquote's "
                       "zqquote_x --zqquote--"),
     "zqquote",
     {"Zqquote", "zqquote", "zqquote", "zqquote", "zqquote", "zqquote", "zqquote", "zqquote",
      "zqquote", "zqquote"}},
    {"a prefix",
     "Zqpre zqprefix ZQPREFIXED zqpr xzqpre zqpre-fix\r\nzqpre",
     "zqpre*",
     {"Zqpre", "zqprefix", "ZQPREFIXED", "zqpre", "zqpre"}},
    {"two words, each of them wherever it stands",
     "zqone zqtwo, zqthree\r\nZQONE.",
     "zqtwo zqone",
     {"zqone", "zqtwo", "ZQONE"}},
    {"a stop word among the terms matches nothing",
     "zqstop zqkeep, ZQSTOP.",
     "zqstop zqkeep",
     {"zqkeep"}},
    {"a prefix matches no stop word",
     "zqstop zqstopper ZqStopAlso zqstopping",
     "zqsto*",
     {"zqstopper", "zqstopping"}},
    {"characters beyond the BMP (two UTF-16 units each)",
     kBeyondBmp,
     QString::fromUtf8("zqbmp \xF0\x90\x90\xA8ZQDES"),
     {"zqbmp", QString::fromUtf8("\xF0\x90\x90\x80ZQDES"), "zqbmp",
      QString::fromUtf8("\xF0\x90\x90\xA8zqdes")}},
    {"a word 50 times in a long text", fiftyTimes(), "ZQFIFTY",
     [] {
         QStringList m;
         for (int i = 0; i < 50; ++i) m << (i % 2 ? "zqfifty" : "Zqfifty");
         return m;
     }()},
};

class MarksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new TestDatabase("marks");
        TestConnection conn(*db_);
        db::Statement st("CFixture", conn.connection.get());
        st.setSql(R"(INSERT INTO TXT_IGNORDEWORD ("IgnoreWord", "RefLanguage") VALUES (?, ?))");
        st.prepare();
        for (const char* w : kStopWords) {
            st.param(0).setString(w);
            st.param(1).setInt(kEnglish);
            st.execute();
        }
        st.close();
        st.setSql("EXECUTE PROCEDURE PRC_TXT_INSERT(?, ?, NULL)");
        st.prepare();
        for (const Case& c : kCases) {
            st.param(0).setString(c.text.toStdString());
            st.param(1).setInt(kEnglish);
            st.execute();
        }
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    // Searches the word in English; expects exactly one hit.
    static void search(test::TestWindow& w, const QString& word) {
        w.get<QComboBox>("cbbLangSearch")->setCurrentIndex(0);
        w.search(word);
        ASSERT_EQ(w.get<QListWidget>("lstSearchResult")->count(), 1)
            << word.toStdString() << ": " << w.log().join('|').toStdString();
    }
    static void clickFirstHit(test::TestWindow& w) {
        auto* list = w.get<QListWidget>("lstSearchResult");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QApplication::processEvents();
    }
    // The marked pieces of the view's text, read back from its document.
    static QStringList marked(QPlainTextEdit* view) {
        QStringList out;
        for (const QTextEdit::ExtraSelection& s : view->extraSelections()) {
            EXPECT_NE(s.format.background().style(), Qt::NoBrush);
            out << s.cursor.selectedText();
        }
        return out;
    }

    static TestDatabase* db_;
};
TestDatabase* MarksTest::db_ = nullptr;

TEST_F(MarksTest, MarksEveryKeyWordTheSearchMatched) {
    test::TestWindow w(*db_);
    auto* view = w.get<QPlainTextEdit>("mmoSearchResult");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        search(w, c.word);
        const QStringList searchLog = w.log();
        EXPECT_EQ(searchLog.size(), 3) << searchLog.join('|').toStdString();
        w.clearLog();
        clickFirstHit(w);
        const int id = w.get<QListWidget>("lstSearchResult")->item(0)->data(Qt::UserRole).toInt();
        // The text itself and the log line are those of a display without marks.
        QString shown = c.text;
        shown.replace("\r\n", "\n");
        EXPECT_EQ(view->toPlainText(), shown);
        EXPECT_EQ(w.log(), QStringList{QString("Text #%1 showed").arg(id)});
        EXPECT_EQ(marked(view), c.marks);
        // The caret stands at the first mark, and the view shows it.
        ASSERT_FALSE(view->extraSelections().isEmpty());
        EXPECT_EQ(view->textCursor().position(),
                  view->extraSelections().first().cursor.selectionStart());
        EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()))
            << "first mark at " << view->cursorRect().y() << ", view height "
            << view->viewport()->height();
    }
}

TEST_F(MarksTest, TheLongTextScrollsToItsFirstMark) {
    test::TestWindow w(*db_);
    auto* view = w.get<QPlainTextEdit>("mmoSearchResult");
    search(w, "zqfifty");
    clickFirstHit(w);
    ASSERT_EQ(view->extraSelections().size(), 50);
    // The first mark stands after a hundred lines of filler: the view had to scroll to it.
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    EXPECT_GE(view->extraSelections().first().cursor.block().blockNumber(), 100);
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()));
}

TEST_F(MarksTest, TheMarksAreThoseOfTheLastSearchNotOfTheSearchField) {
    test::TestWindow w(*db_);
    auto* view = w.get<QPlainTextEdit>("mmoSearchResult");
    search(w, "zqcap");
    w.get<QLineEdit>("edtSearch")->setText("zqcaps xzqcap");
    clickFirstHit(w);
    EXPECT_EQ(marked(view), (QStringList{"Zqcap", "zqcap", "ZQCAP", "zQcAp"}));

    // A new search takes the old marks away with the old text; a search that lists nothing
    // leaves nothing to mark.
    w.get<QCheckBox>("chkDisplayResult")->setChecked(false);
    w.search("zqcap");
    EXPECT_TRUE(view->extraSelections().isEmpty());
    EXPECT_EQ(view->toPlainText(), "");
}

TEST_F(MarksTest, ATermLookupThatFailsIsLoggedAndMarksNothing) {
    // The tokeniser works for the search (whether or not it calls it) and fails when the
    // marks' lookup calls it: the statement then running is the one that reads the stop words.
    TestDatabase db("marks-failing", R"(
        execute procedure PRC_TXT_INSERT('Zqfail here', 29, null);
        commit;
        create exception E_TEST_FAIL 'tokeniser failed';
        set term ^;
        create or alter procedure PRC_TXT_KEYWORDS ("Txt" varchar(32765) character set NONE,
            "WithPrefix" smallint = 0)
        returns ("Word" varchar(60) character set UTF8, "IsPrefix" smallint) as
        begin
          if (exists (select 1 from MON$STATEMENTS
                      where MON$ATTACHMENT_ID = current_connection and MON$STATE = 1
                        and MON$SQL_TEXT containing 'TXT_IGNORDEWORD')) then
            exception E_TEST_FAIL;
          "Word" = 'zqfail';
          "IsPrefix" = 0;
          suspend;
        end^
        set term ;^)");
    test::TestWindow w(db);
    auto* view = w.get<QPlainTextEdit>("mmoSearchResult");
    w.search("zqfail");
    const QStringList log = w.log();
    ASSERT_EQ(log.size(), 4) << log.join('|').toStdString();
    EXPECT_TRUE(log[2].startsWith("1. hits for \"zqfail\" in ")) << log[2].toStdString();
    EXPECT_TRUE(log[3].startsWith(" -- Error reading the search terms to mark: "));
    EXPECT_TRUE(log.join('\n').contains("tokeniser failed"));
    w.clearLog();
    clickFirstHit(w);
    EXPECT_EQ(view->toPlainText(), "Zqfail here");
    EXPECT_TRUE(view->extraSelections().isEmpty());
    EXPECT_EQ(w.log(), QStringList{"Text #1 showed"});
}

} // namespace
