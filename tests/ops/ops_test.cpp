// The five operations through the real window on the real test server: stop-word import,
// text insertion, statistics, word search and hit display, with their log lines.
#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "db/statement.h"
#include "ops/textinsert.h"
#include "tests/support/check.h"
#include "tests/support/scratch.h"
#include "tests/support/testdb.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <unistd.h>

using namespace quarrion;
using quarrion::test::TestConnection;
using quarrion::test::TestDatabase;

namespace {

using Window = test::TestWindow;

using test::queryOne;

// A database whose text procedure fails at its second call with an exception of its own.
const char* kFailingInsert = R"(
create generator G_TEST_CALLS;
create exception E_TEST_FAIL 'insert failed';
set term ^;
create or alter procedure PRC_TXT_INSERT ("RefTxt" varchar(32765) character set NONE,
    "RefLang" integer, "PriorText" integer) returns ("Id" integer) as
begin
  if (gen_id(G_TEST_CALLS, 1) = 2) then exception E_TEST_FAIL 'the second insert fails';
  "Id" = gen_id(G_TEST_CALLS, 0) + 1000;
  insert into TXT_TEXT ("Id", "Text", "RefLanguage") values (:"Id", :"RefTxt", :"RefLang");
end^
set term ;^
)";

// Both databases are made once per suite and shared by its tests, so rows stored by one test are
// still there for the next. Tests therefore compare counts before and after, or look for words of
// their own, and a test that needs exact totals or a changed schema makes a database itself.
// SearchTest derives from this class and fills the same static pointers again for its own suite.
class OpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new TestDatabase("ops");
        // The script empties the language table, so the window's language boxes have no entry and
        // their current index is -1. Tests use this database to drive each operation into the
        // "List index out of bounds (-1)" error.
        noLanguages_ = new TestDatabase("ops-nolang", "delete from TXT_LANGUAGE;");
    }
    static void TearDownTestSuite() {
        delete db_;
        delete noLanguages_;
    }
    static TestDatabase* db_;
    static TestDatabase* noLanguages_;
};
TestDatabase* OpsTest::db_ = nullptr;
TestDatabase* OpsTest::noLanguages_ = nullptr;

// ---- between operations ---------------------------------------------------------------------

// The transactions that the window's own attachment (this process's, not the check's) holds
// open on the server.
long openTransactionsOfTheWindow(const TestDatabase& db) {
    // The counting query runs in a transaction of its own, so without the CURRENT_CONNECTION
    // condition the result could never be 0. The process id keeps out attachments of other
    // programs that use the server at the same time.
    return test::countOf(db, "SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "
                             "ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
                             "WHERE A.MON$REMOTE_PID = " +
                                 std::to_string(getpid()) +
                                 " AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
}

// An idle program holds no transaction open: an open one, even an idle read-committed one,
// keeps the server from removing old record versions for every client of the database (rows
// deleted meanwhile stay as garbage that every later read walks through).
TEST_F(OpsTest, NoTransactionStaysOpenBetweenOperations) {
    {
        Window w(*db_);
        EXPECT_EQ(openTransactionsOfTheWindow(*db_), 0) << "after the start-up";
        const test::ScratchFile list("between.txt", "betweenword\r\n");
        // The order matters: "add" stores the text whose word "operations" the search then finds,
        // and the hit display needs the list that this search filled. The last entry covers a
        // search whose result is empty from the start.
        const struct {
            const char* name;
            std::function<void()> run;
        } operations[] = {
            {"add", [&] { w.addText("between operations"); }},
            {"search", [&] { w.search("operations"); }},
            {"hit display",
             [&] {
                 auto* hits = w.get<QListWidget>("lstSearchResult");
                 ASSERT_GT(hits->count(), 0);
                 hits->setCurrentRow(0);
             }},
            {"statistics",
             [&] {
                 w.showPage("tsStatistic");
                 w.press("btnStatRefresh");
             }},
            {"import", [&] { w.importStopWords(list.path); }},
            {"search without hits", [&] { w.search("nowhereword"); }},
        };
        for (const auto& op : operations) {
            SCOPED_TRACE(op.name);
            op.run();
            // An operation that failed early might leave no transaction open for the wrong reason,
            // so its log must be free of error lines before the count of 0 means anything.
            EXPECT_FALSE(w.log().filter(" -- Error").size()) << w.log().join('\n').toStdString();
            EXPECT_EQ(openTransactionsOfTheWindow(*db_), 0);
        }
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join('|').toStdString();
    }
    // Nor while an error box waits for the user: the insertion prepared, then found no
    // language to bind. (One window at a time: a work statement takes the first connection.)
    Window bare(*noLanguages_);
    // The start value -1 differs from the expected 0, so the check below also fails if no error
    // box came up and the callback was not run.
    long atTheBox = -1;
    bare.atErrorBox = [&] { atTheBox = openTransactionsOfTheWindow(*noLanguages_); };
    bare.addText("no language to store it in");
    EXPECT_EQ(bare.errors.size(), 1);
    EXPECT_EQ(atTheBox, 0);
}

// An administrator ends the window's attachment between operations: the next operation
// reports the server's message (in its error line, or in the box where its prepare is not
// guarded), and the one after it logs in again and works.
TEST_F(OpsTest, AnAttachmentEndedByTheAdministratorIsReportedAndTheNextLogsInAgain) {
    Window w(*db_);
    const test::ScratchFile list("ended.txt", "endedword\r\n");
    w.addText("ended attachment");
    w.search("attachment"); // a hit for the hit display, which comes first
    const struct {
        const char* name;
        std::function<void()> run;
        bool inTheBox; // else in the log
    } operations[] = {
        {"hit display",
         [&] {
             w.clearLog();
             auto* hits = w.get<QListWidget>("lstSearchResult");
             ASSERT_GT(hits->count(), 0);
             // QListWidget signals a change of the current row, not a repeated setting of it.
             // Going to -1 first makes row 0 a change whatever was current before, so the text is
             // really fetched again.
             hits->setCurrentRow(-1);
             hits->setCurrentRow(0);
         },
         false},
        {"statistics",
         [&] {
             w.showPage("tsStatistic");
             w.clearLog();
             w.press("btnStatRefresh");
         },
         false},
        {"search", [&] { w.search("attachment"); }, false},
        {"add", [&] { w.addText("ended attachment"); }, true},
        {"import", [&] { w.importStopWords(list.path); }, true},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        // The count is taken before the attachment is ended, so the check at the end of the pass
        // covers both the failing operation and the refresh after it. Exactly one login between
        // them means that neither the failure nor the recovery logged in more than needed.
        const int logins = w.loginCalls();
        // Deleting rows from MON$ATTACHMENTS makes the server shut those connections down. The
        // client notices only when it next talks to the server, which is why the following
        // operation is the one that has to report it.
        db_->runIsql(
            "delete from mon$attachments where mon$remote_pid = " + std::to_string(getpid()) + ";");
        w.errors.clear();
        op.run();
        const QString said = op.inTheBox ? w.errors.join('|') : w.log().join('\n');
        EXPECT_TRUE(said.contains("connection shutdown")) << said.toStdString();
        // The two places exclude each other: an error that goes to the box gives exactly one box,
        // and one that goes to the log gives none.
        EXPECT_EQ(w.errors.size(), op.inTheBox ? 1 : 0) << w.errors.join('|').toStdString();
        // The statistics refresh serves as the recovery probe for all five operations. Its log
        // must hold the success line alone, so the new login happens without a further error. It
        // also leaves a live attachment for the next pass of the loop to end.
        w.showPage("tsStatistic");
        w.clearLog();
        w.press("btnStatRefresh");
        EXPECT_EQ(w.log(), QStringList{"statistic refreshed"});
        EXPECT_EQ(w.loginCalls(), logins + 1);
    }
}

// ---- stop-word import ---------------------------------------------------------------------

TEST_F(OpsTest, StopWordImportTakesEveryLineEnding) {
    Window w(*db_);
    w.showPage("tsStopWord");
    // The name of a case is also the prefix of its three words and the start of its file name. No
    // name may begin with another one, and the words must be new to the shared database, because a
    // word that is already stored is refused.
    const std::pair<const char*, std::string> files[] = {
        {"dos", "dosa\r\ndosb\r\ndosc\r\n"},
        {"nofinal", "nofinala\r\nnofinalb\r\nnofinalc"},
        {"unix", "unixa\nunixb\nunixc\n"},
        {"mac", "maca\rmacb\rmacc\r"},
        // UTF-8 as an editor saves it with its byte-order mark: the mark is no part of the word.
        {"bom", "\xEF\xBB\xBF"
                "boma\r\nbomb\r\nbomc\r\n"},
    };
    for (const auto& [name, bytes] : files) {
        const test::ScratchFile pathFile(std::string(name) + ".txt", bytes);
        const std::string& path = pathFile.path;
        w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
        w.clearLog();
        w.press("btnWordImport");
        // Exactly two lines also prove that CR LF counts as one line ending and that a final one
        // adds no word: an extra empty word would be refused and logged between them.
        EXPECT_EQ(w.log(),
                  (QStringList{"Starting StopWord import from " + QString::fromStdString(path),
                               "StopWord import finished"}))
            << name;
        const std::string n = name;
        // The inner query sorts by Id, so the joined string shows the words in file order, for
        // example "dosa|dosb|dosc". A byte-order mark left on the first word of "bom" would hide
        // it from STARTING WITH, and the result would be "bomb|bomc".
        EXPECT_EQ(
            queryOne(
                *db_,
                R"(SELECT LIST("IgnoreWord", '|') FROM (SELECT "IgnoreWord" FROM TXT_IGNORDEWORD
                              WHERE "IgnoreWord" STARTING WITH :"P" ORDER BY "Id"))",
                &n),
            n + "a|" + n + "b|" + n + "c");
        unlink(path.c_str());
    }
}

// The file has five lines: a word with blanks around it, an empty one, "repeat", "REPEAT" and
// "last" without a line ending. The empty word and the repetition in capitals are refused, the
// other three are stored, and the word after the last refusal shows that the import went on.
TEST_F(OpsTest, StopWordImportLogsEachRefusedWordAndGoesOn) {
    Window w(*db_);
    w.showPage("tsStopWord");
    // The path is used as typed: a relative one stays relative in the log.
    const test::ScratchFile pathFile("refused.txt", "  spaced  \r\n\r\nrepeat\r\nREPEAT\r\nlast");
    const std::string& path = pathFile.path;
    // The relative path only resolves from /tmp, and substr(5) below cuts exactly the five
    // characters "/tmp/" off the scratch path. The directory change applies to the whole process
    // and outlasts this test.
    ASSERT_EQ(chdir("/tmp"), 0);
    const QString relative = QString::fromStdString(path.substr(5));
    w.get<QLineEdit>("edtPathWordList")->setText(relative);
    w.clearLog();
    w.press("btnWordImport");
    const QStringList log = w.log();
    // The minimum is the start line, two refusals and the final line. It is a lower bound because
    // a server message may itself run over several lines.
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log.first(), "Starting StopWord import from " + relative);
    EXPECT_EQ(log.last(), "StopWord import finished");
    const QString all = log.join('\n');
    EXPECT_TRUE(all.contains(" -- Error with word : ")) << all.toStdString();
    EXPECT_TRUE(all.contains(" -- Error with word REPEAT: ")) << all.toStdString();
    EXPECT_FALSE(all.contains(" -- Error with word repeat:"));
    EXPECT_FALSE(all.contains("last:"));
    EXPECT_EQ(
        queryOne(
            *db_,
            R"(SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE "IgnoreWord" IN ('  spaced  ', 'repeat', 'last'))"),
        "3");
    EXPECT_TRUE(w.errors.isEmpty());
    unlink(path.c_str());
}

TEST_F(OpsTest, TheWindowKeepsPaintingDuringALongImport) {
    Window w(*db_);
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "\r\n"; // 1000 empty words, each refused and logged
    const test::ScratchFile pathFile("long.txt", bytes);
    const std::string& path = pathFile.path;
    w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
    w.clearLog();
    // A timer is no user input: it runs while the import appends its lines, and sees some.
    qsizetype seenDuring = -1;
    // The timer is queued before the press and fires at the first turn of the event loop. Run
    // before the import it would see the cleared log and store 0; without a turn during the import
    // it would stay at -1. Only a run in the middle gives a value above 0 and below the final
    // size.
    QTimer::singleShot(0, [&] { seenDuring = w.log().size(); });
    w.get<QTabWidget>("pgc")->setCurrentIndex(1);
    w.press("btnWordImport");
    EXPECT_GT(seenDuring, 0);
    EXPECT_LT(seenDuring, w.log().size());
    unlink(path.c_str());
}

// The two failures differ in when they strike. A file that can't be opened fails before the start
// line, so the log stays empty; a missing language is found after that line but before the first
// word is stored. Both end the import and go to the box, unlike a refused word, which is only
// logged.
TEST_F(OpsTest, StopWordImportFailuresReachTheErrorBox) {
    {
        Window w(*db_);
        const QString missing = "/tmp/quarrion-no-such-list.txt";
        w.get<QLineEdit>("edtPathWordList")->setText(missing);
        w.clearLog();
        w.get<QTabWidget>("pgc")->setCurrentIndex(1);
        w.press("btnWordImport");
        ASSERT_EQ(w.errors.size(), 1);
        EXPECT_EQ(w.errors[0], "Cannot open file \"" + missing + "\". No such file or directory");
        EXPECT_TRUE(w.log().isEmpty());
    }
    {
        Window w(*noLanguages_);
        const test::ScratchFile pathFile("nolang.txt", "word\r\n");
        const std::string& path = pathFile.path;
        w.get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
        w.clearLog();
        w.get<QTabWidget>("pgc")->setCurrentIndex(1);
        w.press("btnWordImport");
        EXPECT_EQ(w.log(),
                  QStringList{"Starting StopWord import from " + QString::fromStdString(path)});
        EXPECT_EQ(w.errors, QStringList{"List index out of bounds (-1)"});
        EXPECT_EQ(queryOne(*noLanguages_, "SELECT COUNT(*) FROM TXT_IGNORDEWORD"), "0");
        unlink(path.c_str());
    }
}

TEST_F(OpsTest, TheFileChoiceProposesThePathAndKeepsItOnCancel) {
    Window w(*db_);
    auto* path = w.get<QLineEdit>("edtPathWordList");
    auto* dialog = w.get<QFileDialog>("dlgOpen");
    const test::ScratchFile chosenFile("chosen.txt", "x");
    const std::string& chosen = chosenFile.path;
    path->setText("/tmp/proposed.txt");
    QString proposedDir;
    // The click blocks in the dialog's own event loop until the dialog closes, so whatever handles
    // the dialog must be queued beforehand. The same holds for the second timer below.
    QTimer::singleShot(0, [&] {
        proposedDir = dialog->directory().absolutePath();
        dialog->reject();
    });
    w.get<QPushButton>("btnSelectPath")->click();
    EXPECT_EQ(proposedDir, "/tmp");
    EXPECT_EQ(path->text(), "/tmp/proposed.txt");
    // The field "fileNameEdit" belongs to Qt's own file dialog; a native dialog of the desktop has
    // no such child. The accept slot is protected in QFileDialog, so it is called by name through
    // the meta-object system.
    QTimer::singleShot(0, [&] {
        // As a user would: type the name into the dialog's file name field and confirm.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    w.get<QPushButton>("btnSelectPath")->click();
    EXPECT_EQ(path->text(), QString::fromStdString(chosen));
    // Choosing a file only fills the path field: an import that started by itself would have
    // logged its start line.
    EXPECT_TRUE(w.log().isEmpty());
    unlink(chosen.c_str());
}

// ---- text insertion -----------------------------------------------------------------------

// A count of 0 or less stores nothing: the log says so, and the editor keeps the text.
TEST_F(OpsTest, TextInsertionRepeatsByTheCountAndEmptiesTheEditor) {
    Window w(*db_);
    w.showPage("tsTextAdd");
    auto* count = w.get<QLineEdit>("edtMoreThanOnce");
    auto* editor = w.get<QPlainTextEdit>("mmoAddText");
    EXPECT_EQ(count->text(), "1");
    // Each case pairs what is typed with the number of texts that must be stored. "$2" and "0x2"
    // are both read as hexadecimal 2, while "5 " with its trailing blank and the empty field lead
    // to a single pass.
    const std::pair<const char*, int> cases[] = {{"1", 1},  {"3", 3},   {"0", 0},  {"-5", 0},
                                                 {"$2", 2}, {"0x2", 2}, {"5 ", 1}, {"", 1}};
    for (const auto& [text, passes] : cases) {
        const std::string before = queryOne(*db_, R"(SELECT COUNT(*) FROM TXT_TEXT)");
        count->setText(text);
        editor->setPlainText("counted text");
        w.clearLog();
        w.press("btnAddText");
        QStringList expected;
        // The function under use supplies only the total shown in the lines. The number of passes
        // comes from the table above, so a wrong loop isn't hidden by computing the expectation
        // the same way.
        const int shown = ops::repetitionCount(text);
        for (int i = 1; i <= passes; ++i)
            expected << QString("Text added #%1 of %2").arg(i).arg(shown);
        if (passes == 0)
            expected << QString("No text added: the repetition count is %1").arg(shown);
        EXPECT_EQ(w.log(), expected) << '"' << text << '"';
        EXPECT_EQ(std::stoi(queryOne(*db_, R"(SELECT COUNT(*) FROM TXT_TEXT)")),
                  std::stoi(before) + passes);
        EXPECT_EQ(editor->toPlainText(), passes > 0 ? "" : "counted text") << text;
        EXPECT_EQ(count->text(), text); // the field keeps what the user typed
    }
}

TEST_F(OpsTest, TheTextValueIsTheEditorsLinesJoinedByCrLfCutOnACharacter) {
    Window w(*db_);
    w.showPage("tsTextAdd");
    auto* editor = w.get<QPlainTextEdit>("mmoAddText");
    // The newest text is the one with the highest Id, which works as long as Ids rise and nothing
    // else writes to this database between the press and the query.
    const auto lastText = [&] {
        return queryOne(
            *db_, R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = (SELECT MAX("Id") FROM TXT_TEXT))");
    };
    const std::string umlauts = "Grüße aus Köln, привет мир";
    // The editor separates lines by a line feed, the database gets CR LF, and a final line break
    // is kept. An empty editor is no error: it stores an empty text and logs a normal pass.
    const std::pair<QString, std::string> cases[] = {
        {"a\nb", "a\r\nb"},
        {"word\n", "word\r\n"},
        {"", ""},
        {QString::fromUtf8(umlauts.c_str()), umlauts},
    };
    for (const auto& [text, stored] : cases) {
        editor->setPlainText(text);
        w.clearLog();
        w.press("btnAddText");
        EXPECT_EQ(w.log(), QStringList{"Text added #1 of 1"});
        EXPECT_EQ(lastText(), stored);
    }
    // 40000 bytes: the first 32000 are stored, and the log says so.
    editor->setPlainText(QString(40000, 'x'));
    w.clearLog();
    w.press("btnAddText");
    EXPECT_EQ(w.log(),
              (QStringList{"Text cut to 32000 of its 40000 bytes (at most 32000 bytes are stored)",
                           "Text added #1 of 1"}));
    EXPECT_EQ(lastText(), std::string(32000, 'x'));
    // Two-byte characters straddling the limit: never half a character.
    editor->setPlainText("x" + QString(20000, QChar(0xE4)));
    w.press("btnAddText");
    // The text has 1 + 20000 * 2 = 40001 bytes. After "x" and 15999 umlauts, 1 + 31998 = 31999
    // bytes are used; the next umlaut would end at byte 32001, so the stored text stops one byte
    // short of the limit.
    std::string expected = "x";
    for (int i = 0; i < 15999; ++i) expected += "\xC3\xA4";
    EXPECT_EQ(lastText(), expected);
}

TEST_F(OpsTest, AFailedPassEndsTheSeriesAndKeepsTheText) {
    // The script replaces the text procedure, so this test needs a database that no other test
    // uses. The generator counts the calls: the first gets 1 and stores its text, the second gets
    // 2 and raises the exception.
    TestDatabase failing("ops-failing", kFailingInsert);
    Window w(failing);
    w.showPage("tsTextAdd");
    w.get<QLineEdit>("edtMoreThanOnce")->setText("5");
    w.get<QPlainTextEdit>("mmoAddText")->setPlainText("kept text");
    w.clearLog();
    w.press("btnAddText");
    EXPECT_EQ(w.log(), (QStringList{"Text added #1 of 5",
                                    " -- Error adding text: the second insert fails"}));
    EXPECT_EQ(w.get<QPlainTextEdit>("mmoAddText")->toPlainText(), "kept text");
    // The first text is visible to another connection, so its pass was committed on its own and
    // the failure of the second did not undo it.
    EXPECT_EQ(queryOne(failing, "SELECT COUNT(*) FROM TXT_TEXT"), "1");
    // A generator isn't rolled back with its transaction, so the failed call still counts. A value
    // of 2 therefore means one good call, one failed call and none of the three passes left.
    EXPECT_EQ(queryOne(failing, "SELECT GEN_ID(G_TEST_CALLS, 0) FROM RDB$DATABASE"),
              "2"); // no third pass
    EXPECT_TRUE(w.errors.isEmpty());
}

// The missing language ends the insertion before its first pass, so there is no log line and the
// editor keeps the text. A failure inside a pass is logged instead, as
// AFailedPassEndsTheSeriesAndKeepsTheText shows.
TEST_F(OpsTest, TextInsertionWithoutALanguageShowsTheErrorBox) {
    Window w(*noLanguages_);
    w.showPage("tsTextAdd");
    w.get<QPlainTextEdit>("mmoAddText")->setPlainText("stays");
    w.clearLog();
    w.press("btnAddText");
    EXPECT_EQ(w.errors, QStringList{"List index out of bounds (-1)"});
    EXPECT_TRUE(w.log().isEmpty());
    EXPECT_EQ(w.get<QPlainTextEdit>("mmoAddText")->toPlainText(), "stays");
}

// ---- statistics ---------------------------------------------------------------------------

TEST_F(OpsTest, StatisticsShowTheThreeCounts) {
    // The exact totals, starting from 0, need a database that no other test writes to.
    TestDatabase fresh("ops-stat");
    Window w(fresh);
    w.showPage("tsStatistic");
    const auto labels = [&] {
        return QStringList{w.get<QLabel>("LTextCount")->text(),
                           w.get<QLabel>("LStopWordCount")->text(),
                           w.get<QLabel>("LKeyWordCount")->text()};
    };
    // Until the first refresh the labels show their own object names, since the window doesn't
    // count anything at start-up.
    EXPECT_EQ(labels(), (QStringList{"LTextCount", "LStopWordCount", "LKeyWordCount"}));
    w.clearLog();
    w.press("btnStatRefresh");
    EXPECT_EQ(labels(), (QStringList{"0.", "0.", "0."}));
    fresh.runIsql(
        "insert into TXT_IGNORDEWORD (\"IgnoreWord\", \"RefLanguage\") values ('the', 29);");
    // The four words give three keywords, because "two" is counted once.
    fresh.runIsql("execute procedure PRC_TXT_INSERT('one two two three', 29, null);");
    w.press("btnStatRefresh");
    EXPECT_EQ(labels(), (QStringList{"1.", "1.", "3."}));
    EXPECT_EQ(w.log(), (QStringList{"statistic refreshed", "statistic refreshed"}));
}

TEST_F(OpsTest, StatisticsStopAtAMissingTable) {
    // This schema has the text and stop-word tables but no TXT_KEYWORD, so the third count fails.
    // The first two labels keep their fresh values, 2 and 0, and the third is emptied rather than
    // left with its old caption.
    TestDatabase partial(
        "ops-partial",
        R"(create table TXT_TEXT ("Id" integer); create table TXT_IGNORDEWORD ("Id" integer);
                            create table TXT_LANGUAGE ("Id" integer, "Name" varchar(20));
                            insert into TXT_TEXT values (1); insert into TXT_TEXT values (2);)",
        TestDatabase::Kind::Empty);
    Window w(partial);
    w.clearLog();
    w.showPage("tsStatistic");
    w.press("btnStatRefresh");
    EXPECT_EQ(w.get<QLabel>("LTextCount")->text(), "2.");
    EXPECT_EQ(w.get<QLabel>("LStopWordCount")->text(), "0.");
    EXPECT_EQ(w.get<QLabel>("LKeyWordCount")->text(), "");
    const QString log = w.log().join('\n');
    EXPECT_TRUE(log.startsWith(
        " -- Error refreshing statistic: ISC ERROR CODE:335544569\n\nISC ERROR MESSAGE:\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("TXT_KEYWORD"));
    EXPECT_FALSE(log.contains("statistic refreshed"));
}

// ---- word search and hit display ------------------------------------------------------------

class SearchTest : public OpsTest {
protected:
    // This function hides the one of the base class, and GoogleTest calls only the one it finds on
    // the fixture. The base function must be called explicitly, or noLanguages_ would not be
    // usable in these tests; the teardown mirrors the order.
    static void SetUpTestSuite() {
        OpsTest::SetUpTestSuite();
        search_ = new TestDatabase("ops-search");
        // The tests rely on the new database numbering these texts 1 to 4. "quick" is in 1, 2 and
        // 4, and its three occurrences in text 4 make one hit. Text 1 holds a CR LF that the view
        // must show as a line break, and text 3 is stored under another language with non-ASCII
        // letters.
        search_->runIsql(R"(
            execute procedure PRC_TXT_INSERT('The quick brown fox' || ascii_char(13) || ascii_char(10) || 'jumps.', 29, null);
            execute procedure PRC_TXT_INSERT('A lazy dog, a quick cat.', 29, null);
            execute procedure PRC_TXT_INSERT('Schnelle Füchse über Straßen — привет', 31, null);
            execute procedure PRC_TXT_INSERT('quick quick quick', 29, null);)");
    }
    static void TearDownTestSuite() {
        delete search_;
        OpsTest::TearDownTestSuite();
    }
    static TestDatabase* search_;

    static QStringList hitTexts(Window& w) {
        QStringList texts;
        auto* list = w.get<QListWidget>("lstSearchResult");
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    }
    // The language is chosen by its position in the box, not by the Id used in the inserts above.
    // Position 1 is the one under which text 3 is found.
    void search(Window& w, const QString& word, int languageIndex = 0) {
        w.get<QLineEdit>("edtSearch")->setText(word);
        w.get<QComboBox>("cbbLangSearch")->setCurrentIndex(languageIndex);
        w.press("btnSearch");
    }
};
TestDatabase* SearchTest::search_ = nullptr;

// The patterns expect a decimal point, so they match only while the default locale writes one. A
// test that changes the locale has to set it back.
const QRegularExpression kPrepareLine(R"(^ after prepare \d+\.\d{5} sec\. $)");
const QRegularExpression kOpenLine(R"(^ after open \d+\.\d{5} sec\. $)");

TEST_F(SearchTest, ASearchLogsItsTimesHitsAndPlan) {
    Window w(*search_);
    w.get<QPlainTextEdit>("mmoSearchResult")->setPlainText("shown before");
    w.clearLog();
    search(w, "Quick");
    const QStringList log = w.log();
    ASSERT_EQ(log.size(), 3) << log.join('|').toStdString();
    EXPECT_TRUE(kPrepareLine.match(log[0]).hasMatch()) << log[0].toStdString();
    EXPECT_TRUE(kOpenLine.match(log[1]).hasMatch()) << log[1].toStdString();
    // The word appears as typed, with its capital, although the search ignores case and finds
    // "quick" in three texts.
    const QRegularExpression final(
        R"(^3\. hits for "Quick" in \d+\.\d{5} sec\. \(Plan: PLAN \(PRC_TXT_DOSEARCH NATURAL\)\)$)");
    EXPECT_TRUE(final.match(log[2]).hasMatch()) << log[2].toStdString();
    EXPECT_EQ(hitTexts(w), (QStringList{"1", "2", "4"}));
    // The Id is kept as the item's data besides its text. Row 1 holds Id 2 here, but row 2 holds
    // Id 4, so a row number can't stand in for an Id.
    EXPECT_EQ(w.get<QListWidget>("lstSearchResult")->item(1)->data(Qt::UserRole).toInt(), 2);
    // A search empties the text view and selects no hit, so the view doesn't go on showing a text
    // from an earlier result.
    EXPECT_EQ(w.get<QPlainTextEdit>("mmoSearchResult")->toPlainText(), "");
    EXPECT_TRUE(w.get<QListWidget>("lstSearchResult")->selectedItems().isEmpty());

    // A second search empties the list first and times from its own start.
    w.clearLog();
    search(w, "fox");
    EXPECT_EQ(hitTexts(w), QStringList{"1"});
    EXPECT_TRUE(w.log().last().startsWith("1. hits for \"fox\" in "));

    // Words no text holds, an empty word and blanks around a word are passed unchanged.
    const std::pair<QString, int> words[] = {
        {"absent", 0}, {"", 0}, {"  fox  ", 1}, {"straßen", 0}};
    for (const auto& [word, hits] : words) {
        w.clearLog();
        search(w, word);
        EXPECT_EQ(w.log().size(), 3);
        EXPECT_TRUE(
            w.log().last().startsWith(QString("%1. hits for \"%2\" in ").arg(hits).arg(word)))
            << w.log().last().toStdString();
    }
    // German texts are found in German only.
    w.clearLog();
    search(w, "STRASSEN", 1);
    // Case is ignored for umlauts as well: "füchse" finds "Füchse" in text 3.
    search(w, "füchse", 1);
    EXPECT_EQ(hitTexts(w), QStringList{"3"});
}

TEST_F(SearchTest, UntickedDisplayCountsWithoutListing) {
    Window w(*search_);
    // Without the tick the hits are still counted for the log line, but the list stays empty.
    w.get<QCheckBox>("chkDisplayResult")->setChecked(false);
    w.clearLog();
    search(w, "quick");
    EXPECT_TRUE(hitTexts(w).isEmpty());
    EXPECT_TRUE(w.log().last().startsWith("3. hits for \"quick\" in "));
}

TEST_F(SearchTest, TheDecimalSeparatorIsTheUsersOne) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Window w(*search_);
    w.clearLog();
    search(w, "quick");
    // The default locale belongs to the whole process, so it is set back right after the search,
    // before the log is examined; later tests expect a decimal point.
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(
        QRegularExpression(R"(^ after prepare \d+,\d{5} sec\. $)").match(w.log()[0]).hasMatch())
        << w.log()[0].toStdString();
    EXPECT_TRUE(QRegularExpression(R"( in \d+,\d{5} sec\. )").match(w.log()[2]).hasMatch());
}

// The statement is prepared before the language is read, so the prepare line comes first and the
// error takes the place of the open line. Here the error goes to the log, while insertion and
// import show the same message in a box.
TEST_F(SearchTest, SearchWithoutALanguageLogsTheError) {
    Window w(*noLanguages_);
    w.clearLog();
    w.get<QLineEdit>("edtSearch")->setText("quick");
    w.press("btnSearch");
    const QStringList log = w.log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(kPrepareLine.match(log[0]).hasMatch());
    EXPECT_EQ(log[1], " -- Error searching word: List index out of bounds (-1)");
    EXPECT_TRUE(w.errors.isEmpty());
}

TEST_F(SearchTest, SelectingHitsShowsEachTextInTurn) {
    Window w(*search_);
    search(w, "quick");
    auto* list = w.get<QListWidget>("lstSearchResult");
    auto* view = w.get<QPlainTextEdit>("mmoSearchResult");
    w.clearLog();
    // Item views take mouse events on their viewport, and visualItemRect gives its coordinates
    // there, so the click goes to the viewport and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(view->toPlainText(), "The quick brown fox\njumps.");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(view->toPlainText(), "A lazy dog, a quick cat.");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(view->toPlainText(), "quick quick quick");
    // The lines name Ids, not rows: the third row is text 4. One line per step also shows that a
    // click, which both selects and activates a row, fetches the text only once.
    EXPECT_EQ(w.log(), (QStringList{"Text #1 showed", "Text #2 showed", "Text #4 showed"}));

    // Non-ASCII text comes back as it went in.
    search(w, "ПРИВЕТ", 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(view->toPlainText(), QString::fromUtf8("Schnelle Füchse über Straßen — привет"));
}

TEST_F(SearchTest, AHitWhoseTextWentShowsAnError) {
    // All texts are deleted below, which would spoil the shared search database for the other
    // tests.
    TestDatabase db("ops-deleted");
    db.runIsql("execute procedure PRC_TXT_INSERT('short lived', 29, null);");
    Window w(db);
    search(w, "lived");
    auto* list = w.get<QListWidget>("lstSearchResult");
    ASSERT_EQ(list->count(), 1);
    const int id = list->item(0)->data(Qt::UserRole).toInt();
    // The text goes after the list was filled, so the item still carries an Id that no row has any
    // more. Selecting it must report that Id and also clear the view, or "stale" would look like
    // the text of the hit.
    db.runIsql("delete from TXT_TEXT;");
    w.get<QPlainTextEdit>("mmoSearchResult")->setPlainText("stale");
    w.clearLog();
    list->setCurrentRow(0);
    EXPECT_EQ(w.log(),
              QStringList{QString(" -- Error showing text #%1: No text has the Id %1").arg(id)});
    EXPECT_EQ(w.get<QPlainTextEdit>("mmoSearchResult")->toPlainText(), "");
}

// The key asks for the current hit even when there is none. The row is then -1 and no Id was read,
// so the line names text #0, and the error is logged without a box.
TEST_F(SearchTest, BackspaceInAnEmptyHitListLogsTheListIndexError) {
    Window w(*search_);
    auto* list = w.get<QListWidget>("lstSearchResult");
    list->setFocus();
    w.clearLog();
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(w.log(), QStringList{" -- Error showing text #0: List index out of bounds (-1)"});
}

} // namespace
