// The start-up on first show against the test server: a complete start-up with both, one or
// none of the offered languages, a failing language query, a cancelled and a failed login;
// then the real login dialog and the real error box.
#include "app/errorbox.h"
#include "app/resultslogedit.h"
#include "db/errors.h"
#include "db/statement.h"
#include "tests/support/check.h"
#include "tests/support/scratch.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using quarrion::app::TForm1;
using quarrion::test::focusName;
using quarrion::test::TestDatabase;
using quarrion::test::TestWindow;

namespace {

// The column names are in double quotes because SQL folds unquoted names to capitals, and the
// program's query asks for "Id" and "Name" in mixed case.
const char* const kLanguageTable =
    "create table TXT_LANGUAGE (\"Id\" integer not null primary key, \"Name\" varchar(40));\n";

// Builds the script for a small database: the table first, then one insert per pair, in the order
// of the list. The pair {7, "Latin"} becomes insert into TXT_LANGUAGE values (7, 'Latin'); on its
// own line. A name goes between the single quotes as it is, so it must not contain an apostrophe.
// An empty list gives the table without rows.
std::string languages(const std::vector<std::pair<int, const char*>>& rows) {
    std::string sql = kLanguageTable;
    for (const auto& [id, name] : rows)
        sql += "insert into TXT_LANGUAGE values (" + std::to_string(id) + ", '" + name + "');\n";
    return sql;
}

// Small databases for the cases; the rows go in in this order, which is the order a plain
// scan returns them.
class StartupTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the tests share the four
    // databases. A test that changed their rows would change what the later ones read.
    static void SetUpTestSuite() {
        // Latin (7) is there to be left out, since the query asks for 29 and 31. With 31 put in
        // before 29, the expected order Español, English also shows that the program does not sort
        // the entries.
        both = new TestDatabase("gui_both",
                                languages({{31, "Español"}, {7, "Latin"}, {29, "English"}}),
                                TestDatabase::Kind::Empty);
        // Id 30 lies between the two ids asked for, so a query written as a range from 29 to 31
        // would wrongly let "Other" in.
        one = new TestDatabase("gui_one", languages({{30, "Other"}, {29, "English"}}),
                               TestDatabase::Kind::Empty);
        // The whole text database, so that an operation finds its procedures.
        neither =
            new TestDatabase("gui_neither", "delete from TXT_LANGUAGE;\n"
                                            "insert into TXT_LANGUAGE values (7, 'Latin');\n");
        // An empty script leaves this database without TXT_LANGUAGE: the login succeeds and the
        // first read of the languages fails.
        noTable = new TestDatabase("gui_notable", "", TestDatabase::Kind::Empty);
    }
    // Runs once after the last test of the suite. Deleting a pointer that is still null does
    // nothing.
    static void TearDownTestSuite() {
        delete both;
        delete one;
        delete neither;
        delete noTable;
    }
    // Static, because GoogleTest makes a new fixture object for every test while the databases
    // have to outlive them all.
    static TestDatabase* both;
    static TestDatabase* one;
    static TestDatabase* neither;
    static TestDatabase* noTable;
};
TestDatabase* StartupTest::both = nullptr;
TestDatabase* StartupTest::one = nullptr;
TestDatabase* StartupTest::neither = nullptr;
TestDatabase* StartupTest::noTable = nullptr;

// The three combo boxes that offer a language. expectSelectors() demands the same entries and the
// same current index in each of them.
const char* const kSelectors[] = {"cbCBLanguageWords", "cbbLang", "cbbLangSearch"};

// What the controls that the start-up touches show.
struct Shown {
    // The values are given by position, so the order of the fields matters: {"", "1", "", "",
    // path, "", true} means an empty search word, "1" as the number of insertions, two empty
    // texts, the path, an empty log and a ticked box.
    QString search, moreThanOnce, searchResult, addText, path, log;
    bool ticked;
};

// Before the start-up the edits and texts hold their own object names and the box is unticked.
// This tells a control that was left alone from one that was emptied.
const Shown kInitial{"edtSearch",  "edtMoreThanOnce", "mmoSearchResult",
                     "mmoAddText", "edtPathWordList", "mmoResults",
                     false};

// Compares the seven values of Shown first, then the state that must be the same after a complete,
// a failed and a cancelled start-up. The checks are EXPECTs, so one run reports every control that
// differs.
void expectShown(TestWindow& g, const Shown& s) {
    EXPECT_EQ(g.get<QLineEdit>("edtSearch")->text(), s.search);
    EXPECT_EQ(g.get<QLineEdit>("edtMoreThanOnce")->text(), s.moreThanOnce);
    EXPECT_EQ(g.get<QPlainTextEdit>("mmoSearchResult")->toPlainText(), s.searchResult);
    EXPECT_EQ(g.get<QPlainTextEdit>("mmoAddText")->toPlainText(), s.addText);
    EXPECT_EQ(g.get<QLineEdit>("edtPathWordList")->text(), s.path);
    EXPECT_EQ(g.form->resultsLog()->toPlainText(), s.log);
    EXPECT_EQ(g.get<QCheckBox>("chkDisplayResult")->isChecked(), s.ticked);
    // Never touched by the start-up.
    EXPECT_EQ(g.get<QLabel>("LTextCount")->text(), "LTextCount");
    EXPECT_EQ(g.get<QLabel>("LStopWordCount")->text(), "LStopWordCount");
    EXPECT_EQ(g.get<QLabel>("LKeyWordCount")->text(), "LKeyWordCount");
    EXPECT_EQ(g.get<QListWidget>("lstSearchResult")->count(), 0);
    EXPECT_EQ(g.get<QTabWidget>("pgc")->currentWidget()->objectName(), "tsSearch");
    EXPECT_EQ(focusName(), "btnClose");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer is gone";
}

// Checks in all three selectors the number of entries, their order, the text and the id behind
// each, and the current index. QComboBox gives -1 as the index when nothing is selected, so {}
// with -1 describes an unfilled selector.
void expectSelectors(TestWindow& g, const std::vector<std::pair<int, QString>>& entries,
                     int selected) {
    for (const char* name : kSelectors) {
        SCOPED_TRACE(name);
        auto* selector = g.get<QComboBox>(name);
        // An ASSERT leaves the function at once. Without it, a selector with too many entries
        // would make the loop read past the end of the vector; the price is that the remaining
        // selectors go unchecked.
        ASSERT_EQ(selector->count(), int(entries.size()));
        for (int i = 0; i < selector->count(); ++i) {
            EXPECT_EQ(selector->itemText(i), entries[std::size_t(i)].second);
            // toInt() gives 0 for an entry that carries no data, which matches none of the
            // expected ids, so a forgotten id fails here.
            EXPECT_EQ(selector->itemData(i).toInt(), entries[std::size_t(i)].first);
        }
        EXPECT_EQ(selector->currentIndex(), selected);
    }
}

TEST_F(StartupTest, ACompleteStartUpFillsTheSelectorsWithTheOfferedLanguages) {
    // The expected path starts from the directory of the running program, not from the working
    // directory, so the test gives the same result wherever it is started.
    const QString path = QCoreApplication::applicationDirPath() + "/wordlist.txt";
    // What a complete start-up leaves: the texts and the log emptied, "1" as the number of
    // insertions, the default word list path and a ticked box. The languages found make no
    // difference to these values.
    const Shown ready{"", "1", "", "", path, "", true};
    struct Case {
        const char* name;
        TestDatabase* database;
        std::vector<std::pair<int, QString>> entries;
    } const cases[] = {
        {"both languages", both, {{31, QString::fromUtf8("Español")}, {29, "English"}}},
        {"one language", one, {{29, "English"}}},
        {"neither language", neither, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new window, since the start-up under test belongs to the first show().
        TestWindow g(*c.database, TestWindow::Later);
        g.show();
        EXPECT_EQ(g.prompt.calls, 1);
        EXPECT_TRUE(g.errors.isEmpty()) << g.errors.join("|").toStdString();
        expectShown(g, ready);
        // The first entry is selected when there is one; without entries the index stays at -1.
        expectSelectors(g, c.entries, c.entries.empty() ? -1 : 0);
        EXPECT_TRUE(g.form->connection().connected());
        // Its transaction ended with the reads, so that it holds back nothing on the server.
        EXPECT_FALSE(g.form->languageTransaction().active());
        EXPECT_TRUE(g.form->languageCursor().eof()) << "read to its end and left open";
    }
}

// The selectors are filled with the same languages but must not share a current index, as they
// would if one choice were stored for all. The Down key moves the search selector from 0 to 1, the
// last of its two entries, and the others have to stay at 0.
TEST_F(StartupTest, EachSelectorKeepsItsOwnChoice) {
    TestWindow g(*both, TestWindow::Later);
    g.show();
    auto* search = g.get<QComboBox>("cbbLangSearch");
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(search->currentIndex(), 1);
    EXPECT_EQ(g.get<QComboBox>("cbbLang")->currentIndex(), 0);
    EXPECT_EQ(g.get<QComboBox>("cbCBLanguageWords")->currentIndex(), 0);
}

// The mixed result fixes the order of the steps. The cleared texts, the "1" and the tick come
// before the language query and are done; the path and the log come after it and still show their
// object names.
TEST_F(StartupTest, AFailingLanguageQueryLeavesTheLaterStepsUndone) {
    TestWindow g(*noTable, TestWindow::Later);
    g.show();
    // Asserted, because the next line reads errors[0].
    ASSERT_EQ(g.errors.size(), 1);
    EXPECT_TRUE(g.errors[0].contains("TXT_LANGUAGE")) << g.errors[0].toStdString();
    expectShown(g, {"", "1", "", "", "edtPathWordList", "mmoResults", true});
    expectSelectors(g, {}, -1);
}

TEST_F(StartupTest, ACancelledLoginShowsNothingAndLeavesTheInitialWindow) {
    TestWindow g(*both, TestWindow::Later);
    // Set before show(), because the login is asked for during that call.
    g.prompt.cancel = true;
    g.show();
    EXPECT_EQ(g.prompt.calls, 1);
    EXPECT_EQ(g.prompt.lastCaption, "Word DB");
    // The prompt is offered the preset database and user, with password and role empty, and these
    // values have to reach it unchanged.
    EXPECT_EQ(g.prompt.lastOffered.database, "localhost:vellumdb");
    EXPECT_EQ(g.prompt.lastOffered.user, "SYSDBA");
    EXPECT_EQ(g.prompt.lastOffered.password, "");
    EXPECT_EQ(g.prompt.lastOffered.role, "");
    EXPECT_TRUE(g.errors.isEmpty());
    // Nothing at all has changed, so the login has to come before the first step that touches a
    // control. Compare the failing query above, where the early steps were already done.
    expectShown(g, kInitial);
    expectSelectors(g, {}, -1);
    EXPECT_FALSE(g.form->connection().connected());
}

TEST_F(StartupTest, ThreeFailedLoginsAreEachShownThenLoginFailed) {
    TestWindow g(*both, TestWindow::Later);
    // The one wrong password has to fail in all three attempts, which the count of calls and the
    // messages below confirm.
    g.prompt.passwords = {"wrong"};
    g.show();
    EXPECT_EQ(g.prompt.calls, 3);
    // Three attempts give three server messages, and the closing "Login failed" makes the fourth.
    // A change in the number of attempts changes this count and the index used below.
    ASSERT_EQ(g.errors.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(g.errors[i].startsWith("ISC ERROR CODE:")) << g.errors[i].toStdString();
    EXPECT_EQ(g.errors[3], "Login failed");
    expectShown(g, kInitial);
    expectSelectors(g, {}, -1);
}

TEST_F(StartupTest, WithoutLanguagesAddingATextFailsWithTheListIndexError) {
    // This database has the whole text schema, so the insertion cannot fail for want of a
    // procedure. What is left to fail is the missing language.
    TestWindow g(*neither, TestWindow::Later);
    g.show();
    // The page is brought to the front first, so that its button is visible when the click
    // arrives.
    g.get<QTabWidget>("pgc")->setCurrentWidget(g.get("tsTextAdd"));
    g.get<QPlainTextEdit>("mmoAddText")->setPlainText("some text");
    QTest::mouseClick(g.get("btnAddText"), Qt::LeftButton);
    // The -1 in the message is the current index of a selector without entries, used to look up a
    // language. The whole list is compared, so a second message would fail the test too.
    EXPECT_EQ(g.errors, QStringList{"List index out of bounds (-1)"});
    EXPECT_EQ(g.form->resultsLog()->toPlainText(), "");
    // The typed text has to survive the failure, so that the user can try again without entering
    // it once more.
    EXPECT_EQ(g.get<QPlainTextEdit>("mmoAddText")->toPlainText(), "some text");
}

// A start-up whose login was cancelled read no languages; the first operation that needs one
// logs in and reads them then, instead of failing with the list-index error for the rest of
// the run. The languages are read once: the second operation finds them in place.
TEST(StartupLanguages, AreReadByTheFirstOperationThatNeedsOneWhenTheStartUpReadNone) {
    // The test has its own database because its cases write texts and stop words and rename a
    // language, which would disturb the databases shared by StartupTest. The inserted text in
    // language 29 is the single hit of the search case.
    TestDatabase db("gui_late_languages",
                    "execute procedure PRC_TXT_INSERT('zqfound here', 29, null);");
    // Holds one word that the import case later looks up. The lambda of that case refers to this
    // object, so it has to be declared before the cases.
    const quarrion::test::ScratchFile list("late-languages.txt", "zqlate\n");
    struct Case {
        const char* name;
        std::function<void(TestWindow&)> run;
        QString logged;     // the operation's line that says it did its work
        const char* stored; // what the work left in the database, in the first language
    } const cases[] = {
        {"search", [](TestWindow& g) { g.search("zqfound"); }, "1. hits for \"zqfound\"",
         "SELECT COUNT(*) FROM TXT_TEXT WHERE \"RefLanguage\" = 29"},
        {"text", [](TestWindow& g) { g.addText("zqlate text"); }, "Text added #1 of 1",
         "SELECT COUNT(*) FROM TXT_TEXT WHERE \"Text\" = 'zqlate text' AND \"RefLanguage\" = "
         "29"},
        {"import", [&](TestWindow& g) { g.importStopWords(list.path); }, "StopWord import finished",
         "SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE \"IgnoreWord\" = 'zqlate' AND "
         "\"RefLanguage\" = 29"},
    };
    // English stands at index 0 and is selected when the list is filled, so the operations work in
    // language 29. That is why the stored queries ask for 29.
    const std::vector<std::pair<int, QString>> both = {{29, "English"}, {31, "German"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow g(db, TestWindow::Later);
        // Cancelling brings the window into the state under test: it is shown, has no connection
        // and has empty selectors. The prompt is set to succeed again before the operation runs.
        g.prompt.cancel = true;
        g.show();
        expectSelectors(g, {}, -1);
        g.prompt.cancel = false;
        c.run(g);
        // One call is the cancelled one of the start-up, the other comes from the operation. A
        // third would mean that the operation asked twice.
        EXPECT_EQ(g.prompt.calls, 2);
        EXPECT_TRUE(g.errors.isEmpty()) << g.errors.join('|').toStdString();
        const QStringList log = g.log();
        // The test for an empty log comes first, because last() may not be called on an empty
        // list.
        EXPECT_TRUE(!log.isEmpty() && log.last().startsWith(c.logged))
            << log.join('|').toStdString();
        expectSelectors(g, both, 0);
        // Counted before the second run, since running the text case again adds another row and
        // the count would no longer be 1.
        EXPECT_EQ(quarrion::test::queryOne(db, c.stored), "1");
        // Read once: a language renamed meanwhile keeps its name, as after a complete start-up.
        db.runIsql("update TXT_LANGUAGE set \"Name\" = 'Renamed' where \"Id\" = 31;");
        c.run(g);
        expectSelectors(g, both, 0);
        // Puts the name back, because the next case opens a new window on the same database and
        // expects to read "German".
        db.runIsql("update TXT_LANGUAGE set \"Name\" = 'German' where \"Id\" = 31;");
    }
}

// ---- the real login dialog ----------------------------------------------------------------

struct DialogSeen {
    // Copies of what the dialog showed. The checks run after show() has returned, when the dialog
    // is closed, so they cannot ask its widgets. The flags start as false, and a property that was
    // not noted fails its check.
    QString caption, database, user, password, focus;
    bool masked = false;
    bool roleEditableAndEmpty = false;
    bool helpHidden = false;
    bool okDefault = false;
    bool arrowPointer = false;
};

// Answers the next login dialog: notes what it shows, then lets answer() fill it in and
// close it. The dialog is waited for (the connect attempt before it lets events through, so a
// check at the next turn of the event loop can come before it opens on a slow machine); none
// within a minute fails the test.
void answerNextDialog(std::vector<DialogSeen>* seen, std::function<void(QDialog*)> answer) {
    // Both objects are on the heap because this function returns before the timer first fires. The
    // lambda releases them when it is done. The vector behind seen must live until the dialog has
    // been answered.
    auto* poll = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, seen, answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The password field tells the login dialog from any other modal window that may be
        // active.
        if (!dialog || !dialog->findChild<QLineEdit*>("edtPassword")) {
            if (waited->elapsed() < 60000) return;
            // After the failure is recorded the code runs on, so that the timer and the clock are
            // released; the second test of the dialog below then returns without an answer.
            ADD_FAILURE() << "no login dialog";
        }
        // Stopped before answer() runs, so that no later tick answers the same dialog again. It is
        // released with deleteLater() because this code is running inside the timer's own signal.
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (!dialog || !dialog->findChild<QLineEdit*>("edtPassword")) return;
        DialogSeen s;
        s.caption = dialog->windowTitle();
        auto* database = dialog->findChild<QLineEdit*>("edtDatabase");
        auto* user = dialog->findChild<QLineEdit*>("edtUser");
        auto* password = dialog->findChild<QLineEdit*>("edtPassword");
        auto* role = dialog->findChild<QComboBox*>("cbbRole");
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        s.database = database->text();
        s.user = user->text();
        s.password = password->text();
        s.focus = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
        // Both parts are needed: the echo mode hides the input, and the style hint says which
        // character is drawn for it, here an asterisk.
        s.masked = password->echoMode() == QLineEdit::Password &&
                   password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                password) == '*';
        s.roleEditableAndEmpty =
            role->isEditable() && role->count() == 0 && role->currentText().isEmpty();
        // The Help button has to exist and be hidden. The first half also guards the call on the
        // pointer.
        s.helpHidden = buttons->button(QDialogButtonBox::Help) &&
                       !buttons->button(QDialogButtonBox::Help)->isVisible();
        s.okDefault = buttons->button(QDialogButtonBox::Ok)->isDefault();
        // The absence of an override pointer does not count as the arrow here: one must be set,
        // since it has to cover the wait pointer of the running connect.
        s.arrowPointer = QApplication::overrideCursor() &&
                         QApplication::overrideCursor()->shape() == Qt::ArrowCursor;
        // Noted before answer(), which may close the dialog and so lead to the next one; this
        // keeps seen in the order in which the dialogs opened.
        seen->push_back(s);
        answer(dialog);
    });
    poll->start(10);
}

// Uses key events instead of setText(), so that the field treats the input as it would a user's,
// such as turning "sysdba" into capitals. Selecting and deleting first removes a prefilled value;
// with an empty text the field simply ends up empty.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

TEST_F(StartupTest, TheRealLoginDialog) {
    const QString connection = QString::fromStdString(both->connectionString());
    const QString password = QString::fromStdString(quarrion::test::TestServer::password());
    QStringList errors;
    quarrion::app::WindowSetup setup;
    // The message box is replaced by a list, which avoids a second modal window, while loginPrompt
    // is left unset so that the real dialog appears.
    setup.errorBox = [&](const QString& m) { errors << m; };

    {
        // Three wrong passwords: the dialog comes again, prefilled with what was typed.
        TForm1 form(setup);
        std::vector<DialogSeen> seen;
        // Declared before it gets its value because the lambda passes itself on for the next
        // dialog. It is captured by reference, so it has to live until show() returns.
        std::function<void(QDialog*)> wrong;
        int attempt = 0;
        wrong = [&](QDialog* d) {
            ++attempt;
            // Database and user are typed in the first dialog alone. If a later one did not offer
            // them again, the checks on seen below would show it.
            if (attempt == 1) {
                typeInto(d->findChild<QLineEdit*>("edtDatabase"), connection);
                typeInto(d->findChild<QLineEdit*>("edtUser"), "sysdba");
                EXPECT_EQ(d->findChild<QLineEdit*>("edtUser")->text(), "SYSDBA")
                    << "typed as capitals";
            }
            // A different password each time, "wrong1" to "wrong3", lets the checks tell from
            // which attempt a prefilled value came.
            typeInto(d->findChild<QLineEdit*>("edtPassword"), QString("wrong%1").arg(attempt));
            // The next answer is prepared before Return closes this dialog, because the following
            // one opens within the same show() call. After the third attempt none is due, and a
            // timer left waiting could answer a dialog of a later block.
            if (attempt < 3) answerNextDialog(&seen, wrong);
            QTest::keyClick(d->focusWidget(), Qt::Key_Return); // OK is the default button
        };
        answerNextDialog(&seen, wrong);
        form.show();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].caption, "Word DB");
        EXPECT_EQ(seen[0].database, "localhost:vellumdb");
        EXPECT_EQ(seen[0].user, "SYSDBA");
        EXPECT_EQ(seen[0].password, "");
        EXPECT_EQ(seen[0].focus, "edtPassword");
        EXPECT_TRUE(seen[0].masked);
        EXPECT_TRUE(seen[0].roleEditableAndEmpty);
        EXPECT_TRUE(seen[0].helpHidden);
        EXPECT_TRUE(seen[0].okDefault);
        EXPECT_TRUE(seen[0].arrowPointer) << "the normal pointer while the dialog is open";
        EXPECT_EQ(seen[1].database, connection);
        EXPECT_EQ(seen[1].password, "wrong1");
        EXPECT_EQ(seen[2].password, "wrong2");
        ASSERT_EQ(errors.size(), 4);
        EXPECT_EQ(errors[3], "Login failed");
        EXPECT_FALSE(form.connection().connected());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The setup, and with it the list of errors, is shared by the three blocks, so the four
    // messages of the first must go.
    errors.clear();
    {
        // Cancel: nothing is shown.
        TForm1 form(setup);
        std::vector<DialogSeen> seen;
        answerNextDialog(&seen, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        form.show();
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(form.resultsLog()->toPlainText(), "mmoResults");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    {
        // No user offered: the user field has the focus; a good login completes the start-up.
        TForm1 form(setup);
        // Cleared between construction and show(), because the dialog is filled from the settings
        // when the start-up asks for the login.
        form.connection().settings().user.clear();
        std::vector<DialogSeen> seen;
        answerNextDialog(&seen, [&](QDialog* d) {
            typeInto(d->findChild<QLineEdit*>("edtDatabase"), connection);
            typeInto(d->findChild<QLineEdit*>("edtUser"), "sysdba");
            typeInto(d->findChild<QLineEdit*>("edtPassword"), password);
            QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        });
        form.show();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].focus, "edtUser");
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        EXPECT_TRUE(form.connection().connected());
        EXPECT_EQ(form.connection().settings().user, "SYSDBA");
        EXPECT_EQ(form.connection().connectionString(), connection.toStdString());
        // Two entries, Español and English, show that the start-up went on after the login to read
        // the languages.
        EXPECT_EQ(form.findChild<QComboBox*>("cbbLang")->count(), 2);
    }
}

// A NUL pasted into a field of the login (with the clipboard, as a user pastes): the client
// library takes each value as a C string, so the value would reach the server cut at the NUL.
// The attempt is refused with a message naming the field (never showing the password); the
// dialog comes again, and a corrected entry logs in.
TEST_F(StartupTest, ANulPastedIntoTheLoginIsRefusedNotCutAtIt) {
    const QString connection = QString::fromStdString(both->connectionString());
    const QString password = QString::fromStdString(quarrion::test::TestServer::password());
    const struct {
        const char* field;
        const char* named;
    } cases[] = {{"edtDatabase", "The database string"},
                 {"edtUser", "The user name"},
                 {"edtPassword", "The password"},
                 {"cbbRole", "The role"}};
    // The role is typed into an editable combo box, the rest into line edits. Giving back the
    // combo box's inner line edit lets all four cases run through the same code.
    const auto fieldOf = [](QDialog* d, const char* name) {
        if (auto* role = d->findChild<QComboBox*>(name)) return role->lineEdit();
        return d->findChild<QLineEdit*>(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QStringList errors;
        quarrion::app::WindowSetup setup;
        setup.errorBox = [&](const QString& m) { errors << m; };
        TForm1 form(setup);
        std::vector<DialogSeen> seen;
        // Types all four fields anew. In the second dialog this also removes the pasted NUL, which
        // the prefilled value may still contain.
        const auto fillIn = [&](QDialog* d) {
            typeInto(fieldOf(d, "edtDatabase"), connection);
            typeInto(fieldOf(d, "edtUser"), "SYSDBA");
            typeInto(fieldOf(d, "edtPassword"), password);
            typeInto(fieldOf(d, "cbbRole"), "");
        };
        // Kept in a variable that lives until show() returns, since the first answer hands it on
        // by reference from inside a lambda.
        std::function<void(QDialog*)> corrected = [&](QDialog* d) {
            fillIn(d);
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
        };
        answerNextDialog(&seen, [&](QDialog* d) {
            fillIn(d);
            QLineEdit* field = fieldOf(d, c.field);
            field->setFocus();
            // Moves the caret to the end without a selection, so that the paste is added to the
            // good value instead of replacing it.
            field->end(false);
            // The field now holds the right value, a NUL and "pasted". Cut at the NUL it would be
            // right again and the login would succeed unnoticed, which is exactly what the test
            // has to tell from a refusal.
            QApplication::clipboard()->setText(QStringLiteral("%1pasted").arg(QChar(0)));
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            EXPECT_TRUE(field->text().contains(QChar(0))) << "the paste kept the NUL";
            answerNextDialog(&seen, corrected);
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
        });
        form.show();
        ASSERT_EQ(seen.size(), 2u) << errors.join('|').toStdString();
        // The full text is compared, and it is the one message expected: it names the field and
        // has no room for the value, so a password cannot appear in it.
        EXPECT_EQ(errors,
                  QStringList{QString(c.named) +
                              " holds a NUL character, which cannot be sent to the server"});
        EXPECT_TRUE(form.connection().connected());
        EXPECT_EQ(form.findChild<QComboBox*>("cbbLang")->count(), 2);
    }
}

// ---- the real error box -------------------------------------------------------------------

TEST(ErrorBox, ShowsTheMessageModallyWithTheStopIconAndOk) {
    TestWindow g; // for its setup only; the box below is the real one
    quarrion::app::WindowSetup setup;
    // The prompt is borrowed from g, so g has to outlive the form. No errorBox is set, which
    // leaves the real one in use.
    setup.loginPrompt = &g.prompt;
    TForm1 form(setup);
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool modal = false;
    } seen;
    // Queued before dispatch(), because the modal box blocks that call. The timer fires in the
    // box's own event loop, notes what it shows and closes it; without the click dispatch() would
    // not return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no error box";
            return;
        }
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                box->windowModality() == Qt::ApplicationModal};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    form.dispatch([] {
        throw quarrion::db::DatabaseError(
            "ISC ERROR CODE:1\r\n\r\nISC ERROR MESSAGE:\r\nrefused\r\n", 1, -1);
    });
    EXPECT_EQ(seen.title, quarrion::app::applicationTitle());
    EXPECT_EQ(seen.title, "gui_startup");
    // The CR LF pairs of the message arrive in the box as single line feeds.
    EXPECT_EQ(seen.text, "ISC ERROR CODE:1\n\nISC ERROR MESSAGE:\nrefused\n");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(seen.modal);
}

} // namespace
