// Several desks, one shared server: scripts/create-textdb.sh and scripts/grant-operator.sh
// against a private server of the test's own on another port, then the real window logged in
// through the real login dialog, its database string edited to that server, as an operator
// user that is not SYSDBA; and the script's refusals, each in plain words.
#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "tests/faults/server.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarrion;
using quarrion::test::PrivateServer;
using quarrion::test::runCommand;

namespace {

const std::string kScripts = std::string(QUARRION_SOURCE_DIR) + "/scripts/";
const char* kDesk = "QUARRION_DESK";
const char* kDeskPassword = "desk-pw-Ä1"; // kept as typed: users are made over UTF8

// Runs a script of scripts/ with the given variables in its environment only (never on its
// command line); returns the exit code, the output in *out.
int runScript(const std::string& script, const std::string& args,
              const std::vector<std::pair<const char*, std::string>>& env, std::string* out) {
    for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
    const int rc = runCommand("bash " + kScripts + script + " " + args + " </dev/null", out);
    for (const auto& [name, value] : env) unsetenv(name);
    return rc;
}

class SharedServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Nothing of the shared test server's may leak into the scripts' logins.
        unsetenv("ISC_USER");
        unsetenv("ISC_PASSWORD");
        unsetenv("QUARRION_DBA_PASSWORD");
        server_ = new PrivateServer("shared");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // The server's string for a database: an alias, or a file in its data directory.
    static std::string at(const std::string& database) {
        return "localhost/" + std::to_string(server_->port()) + ":" + database;
    }
    static std::string file(const std::string& name) { return server_->root() + "/data/" + name; }

    // SQL through isql on the private server as the user; the output, headings off.
    static std::string isql(const std::string& database, const std::string& sql,
                            const std::string& user = "SYSDBA",
                            const std::string& password = server_->password()) {
        const std::string path = "/tmp/quarrion-shared-" + std::to_string(getpid()) + ".sql";
        std::ofstream(path) << "connect '" << database << "';\nset heading off;\n" << sql << "\n";
        setenv("ISC_USER", user.c_str(), 1);
        setenv("ISC_PASSWORD", password.c_str(), 1);
        std::string out;
        runCommand("isql-fb -ch UTF8 -q -i " + path, &out);
        unsetenv("ISC_USER");
        unsetenv("ISC_PASSWORD");
        unlink(path.c_str());
        return out;
    }

    static PrivateServer* server_;
};
PrivateServer* SharedServerTest::server_ = nullptr;

std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(" \n"));
    s.erase(s.find_last_not_of(" \n") + 1);
    return s;
}

// Cancels a login dialog that comes again (a failed login), so that the test ends; counts them.
void cancelFurtherLogins(int* again) {
    QTimer::singleShot(0, [=] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++*again;
            cancelFurtherLogins(again);
            dialog->reject();
        }
    });
}

// The real login dialog, filled in the way a desk's operator does it (looked for again until it
// is open, so that the test cannot hang on it).
void answerLogin(const QString& database, const QString& user, const QString& password,
                 bool* answered, int* again, int tries = 500) {
    QTimer::singleShot(tries == 500 ? 0 : 10, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (tries > 0) answerLogin(database, user, password, answered, again, tries - 1);
            return;
        }
        const auto type = [dialog](const char* name, const QString& text) {
            auto* edit = dialog->findChild<QLineEdit*>(name);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, text);
        };
        type("edtDatabase", database);
        type("edtUser", user);
        type("edtPassword", password);
        *answered = true;
        cancelFurtherLogins(again);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
}

TEST_F(SharedServerTest, ADeskWorksOnADatabaseTheScriptMadeOnAnotherServer) {
    // The administrator creates the text database under the server's alias, adds a user for
    // the desks and grants it the operator's rights.
    std::string out;
    ASSERT_EQ(runScript("create-textdb.sh", at("vellumdb"),
                        {{"QUARRION_DBA_PASSWORD", server_->password()}}, &out),
              0)
        << out;
    EXPECT_NE(out.find("Created the text database " + at("vellumdb")), std::string::npos) << out;
    EXPECT_EQ(out.find(server_->password()), std::string::npos) << "the password was printed";
    struct stat st {};
    EXPECT_EQ(stat(file("vellum.fdb").c_str(), &st), 0) << "the alias names data/vellum.fdb";
    EXPECT_EQ(
        trimmed(isql(at("vellumdb"), "select mon$sql_dialect || ' ' || mon$page_size || ' ' || "
                                     "trim(rdb$character_set_name) from mon$database, "
                                     "rdb$database;")),
        "3 16384 UTF8");
    // The user is new: the grant script creates it, its password from the environment.
    ASSERT_EQ(runScript("grant-operator.sh", std::string("quarrion_desk ") + at("vellumdb"),
                        {{"ISC_PASSWORD", server_->password()},
                         {"QUARRION_OPERATOR_PASSWORD", kDeskPassword}},
                        &out),
              0)
        << out;
    EXPECT_NE(out.find("QUARRION_DESK may now use"), std::string::npos) << out;
    EXPECT_NE(out.find("Created the user QUARRION_DESK"), std::string::npos) << out;
    EXPECT_EQ(out.find(kDeskPassword), std::string::npos) << "the password was printed";

    // A desk: the real window and the real login dialog, the database string edited.
    QStringList boxes;
    app::WindowSetup setup;
    setup.errorBox = [&](const QString& m) { boxes << m; };
    app::TForm1 form(setup);
    bool answered = false;
    int again = 0;
    answerLogin(QString::fromStdString(at("vellumdb")), "quarrion_desk", kDeskPassword, &answered,
                &again);
    form.show();
    QApplication::processEvents();
    ASSERT_TRUE(answered);
    ASSERT_EQ(again, 0) << "the login failed: " << boxes.join('|').toStdString();
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    const auto get = [&](const char* name) {
        QWidget* w = form.findChild<QWidget*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    };
    const auto log = [&] { return form.resultsLog()->toPlainText(); };
    auto* tabs = static_cast<QTabWidget*>(get("pgc"));
    EXPECT_EQ(static_cast<QComboBox*>(get("cbbLang"))->count(), 2);

    // It stores a text, finds it, shows it with the word marked ...
    tabs->setCurrentWidget(get("tsTextAdd"));
    static_cast<QPlainTextEdit*>(get("mmoAddText"))->setPlainText("Zqshared texts for every desk");
    QTest::mouseClick(static_cast<QPushButton*>(get("btnAddText")), Qt::LeftButton);
    EXPECT_TRUE(log().contains("Text added #1 of 1")) << log().toStdString();
    tabs->setCurrentWidget(get("tsSearch"));
    static_cast<QLineEdit*>(get("edtSearch"))->setText("ZQSHARED");
    QTest::mouseClick(static_cast<QPushButton*>(get("btnSearch")), Qt::LeftButton);
    EXPECT_TRUE(log().contains("1. hits for \"ZQSHARED\"")) << log().toStdString();
    auto* hits = static_cast<QListWidget*>(get("lstSearchResult"));
    ASSERT_EQ(hits->count(), 1);
    hits->setCurrentRow(0);
    auto* view = static_cast<QPlainTextEdit*>(get("mmoSearchResult"));
    EXPECT_EQ(view->toPlainText(), "Zqshared texts for every desk");
    ASSERT_EQ(view->extraSelections().size(), 1);
    EXPECT_EQ(view->extraSelections().first().cursor.selectedText(), "Zqshared");

    // ... imports a stop word and counts what the database holds.
    const std::string words = "/tmp/quarrion-shared-" + std::to_string(getpid()) + ".txt";
    std::ofstream(words) << "zqdeskstop\n";
    tabs->setCurrentWidget(get("tsStopWord"));
    static_cast<QLineEdit*>(get("edtPathWordList"))->setText(QString::fromStdString(words));
    QTest::mouseClick(static_cast<QPushButton*>(get("btnWordImport")), Qt::LeftButton);
    unlink(words.c_str());
    tabs->setCurrentWidget(get("tsStatistic"));
    QTest::mouseClick(static_cast<QPushButton*>(get("btnStatRefresh")), Qt::LeftButton);
    EXPECT_EQ(static_cast<QLabel*>(get("LTextCount"))->text(), "1.");
    EXPECT_EQ(static_cast<QLabel*>(get("LStopWordCount"))->text(), "1.");
    EXPECT_FALSE(log().contains(" -- Error")) << log().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    // The operator's rights end there: deleting texts or changing the languages is refused.
    const std::string refused =
        isql(at("vellumdb"), "delete from TXT_TEXT;\nupdate TXT_LANGUAGE set \"Name\" = 'x';",
             kDesk, kDeskPassword);
    EXPECT_NE(refused.find("no permission for DELETE access to TABLE TXT_TEXT"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find("no permission for UPDATE access to TABLE TXT_LANGUAGE"),
              std::string::npos)
        << refused;

    // The same in one go: a second database with the operator granted by the creating script;
    // the user exists now and keeps its password.
    ASSERT_EQ(runScript("create-textdb.sh", "--operator quarrion_desk " + at(file("desk2.fdb")),
                        {{"QUARRION_DBA_PASSWORD", server_->password()},
                         {"QUARRION_OPERATOR_PASSWORD", "another"}},
                        &out),
              0)
        << out;
    EXPECT_NE(out.find("QUARRION_DESK may now use"), std::string::npos) << out;
    EXPECT_EQ(out.find("Created the user"), std::string::npos) << out;
    EXPECT_EQ(trimmed(isql(at(file("desk2.fdb")), "select count(*) from TXT_LANGUAGE;", kDesk,
                           kDeskPassword)),
              "2");
}

TEST_F(SharedServerTest, TheScriptNeverTouchesAnExistingDatabase) {
    const std::string database = at(file("existing.fdb"));
    std::string out;
    ASSERT_EQ(
        runScript("create-textdb.sh", database, {{"ISC_PASSWORD", server_->password()}}, &out), 0)
        << out;
    isql(database, "execute procedure PRC_TXT_INSERT('kept', 29, null); commit;");
    ASSERT_NE(
        runScript("create-textdb.sh", database, {{"ISC_PASSWORD", server_->password()}}, &out), 0);
    EXPECT_NE(out.find("create-textdb.sh: a database exists already at \"" + file("existing.fdb") +
                       "\" on the server localhost (port " + std::to_string(server_->port()) +
                       "); nothing was changed"),
              std::string::npos)
        << out;
    EXPECT_EQ(trimmed(isql(database, "select count(*) from TXT_TEXT;")), "1");

    // A file that is no database is not one to overwrite either.
    std::ofstream(file("notadb.fdb")) << "not a database";
    ASSERT_NE(runScript("create-textdb.sh", at(file("notadb.fdb")),
                        {{"ISC_PASSWORD", server_->password()}}, &out),
              0);
    EXPECT_NE(out.find("checking for an existing database failed"), std::string::npos) << out;
    std::ifstream kept(file("notadb.fdb"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a database");
}

TEST_F(SharedServerTest, ABuildThatFailsLeavesNoDatabase) {
    // A copy of the scripts beside a text database script that fails half-way.
    const std::string tree = "/tmp/quarrion-shared-tree-" + std::to_string(getpid());
    std::string out;
    ASSERT_EQ(runCommand("mkdir -p " + tree + "/sql && cp -r " + kScripts + " " + tree +
                             "/scripts && printf 'create table T_FIRST (A integer);\\n"
                             "create table T_FIRST (A integer);\\n' >" +
                             tree + "/sql/textdb.sql",
                         &out),
              0)
        << out;
    setenv("ISC_PASSWORD", server_->password().c_str(), 1);
    const int rc =
        runCommand("bash " + tree + "/scripts/create-textdb.sh " + at(file("halfway.fdb")), &out);
    unsetenv("ISC_PASSWORD");
    runCommand("rm -rf " + tree, nullptr);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("building the text database (the new database was dropped again) failed"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("T_FIRST"), std::string::npos) << "the server's own words: " << out;
    struct stat st {};
    EXPECT_NE(stat(file("halfway.fdb").c_str(), &st), 0) << "the half-built database is left";
}

TEST_F(SharedServerTest, TheCompiledTokeniserOnlyWhenAskedAndThere) {
    // The server's UDR directory (test.sh installs the module into the servers tests start).
    const std::string module = server_->root() + "/plugins/udr/libquarrion_udr.so";
    struct stat st {};
    ASSERT_EQ(stat(module.c_str(), &st), 0) << module << " is missing (run scripts/test.sh)";
    const auto engine = [](const std::string& database) {
        return trimmed(isql(database, "select coalesce(rdb$engine_name, 'PSQL') from "
                                      "rdb$procedures where rdb$procedure_name = "
                                      "'PRC_TXT_KEYWORDS';"));
    };
    const std::vector<std::pair<const char*, std::string>> env = {
        {"ISC_PASSWORD", server_->password()}};
    std::string out;

    // Asked for, without the module on the server (not loaded yet): refused in plain words,
    // and the new database goes again.
    ASSERT_EQ(std::rename(module.c_str(), (module + ".away").c_str()), 0);
    const int rc = runScript("create-textdb.sh", "--compiled-tokeniser " + at(file("nomodule.fdb")),
                             env, &out);
    ASSERT_EQ(std::rename((module + ".away").c_str(), module.c_str()), 0);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("has no compiled tokeniser (libquarrion_udr.so"), std::string::npos)
        << "[" << out << "]";
    EXPECT_NE(stat(file("nomodule.fdb").c_str(), &st), 0) << "the half-built database is left";

    // Not asked for: the PSQL tokeniser, although the server has the module.
    ASSERT_EQ(runScript("create-textdb.sh", at(file("psql.fdb")), env, &out), 0) << out;
    EXPECT_NE(out.find("the PSQL tokeniser"), std::string::npos) << out;
    EXPECT_EQ(engine(at(file("psql.fdb"))), "PSQL");

    // Asked for, with the module: the compiled one, and the database works with it.
    ASSERT_EQ(runScript("create-textdb.sh", "--compiled-tokeniser " + at(file("compiled.fdb")), env,
                        &out),
              0)
        << out;
    EXPECT_NE(out.find("the compiled tokeniser"), std::string::npos) << out;
    EXPECT_EQ(engine(at(file("compiled.fdb"))), "UDR");
    isql(at(file("compiled.fdb")),
         "execute procedure PRC_TXT_INSERT('Zqfound, zqtoo', 29, null); commit;");
    EXPECT_EQ(trimmed(isql(at(file("compiled.fdb")),
                           "select count(*) from PRC_TXT_DOSEARCH('ZQFOUND zqtoo*', 29);")),
              "1");
}

TEST_F(SharedServerTest, TheScriptSaysPlainlyWhyItCannotCreate) {
    const struct {
        const char* what;
        std::string args;
        std::vector<std::pair<const char*, std::string>> env;
        std::string says;
    } cases[] = {
        {"a wrong password",
         at(file("wrong.fdb")),
         {{"ISC_PASSWORD", "not-the-password"}},
         "refused the login of SYSDBA: the user name or the password is wrong."},
        {"an unknown user",
         at(file("wrong.fdb")),
         {{"ISC_USER", "NOBODY"}, {"ISC_PASSWORD", server_->password()}},
         "refused the login of NOBODY: the user name or the password is wrong."},
        {"no server on the port",
         "localhost/1:" + file("wrong.fdb"),
         {{"ISC_PASSWORD", server_->password()}},
         "no Firebird server answers at localhost, port 1"},
        {"a path the server may not use",
         at("/tmp/quarrion-outside.fdb"),
         {{"ISC_PASSWORD", server_->password()}},
         "does not allow a database at \"/tmp/quarrion-outside.fdb\""},
        {"no server named", file("wrong.fdb"), {{"ISC_PASSWORD", "x"}}, "names no server"},
        {"no password and no terminal",
         "--operator desk " + at(file("wrong.fdb")),
         {},
         "no password: set ISC_PASSWORD or QUARRION_DBA_PASSWORD, or run this from a terminal"},
        {"an operator name that is no plain user name",
         "--operator 'x; drop' " + at(file("wrong.fdb")),
         {{"ISC_PASSWORD", server_->password()}},
         "is not a plain user name"},
    };
    for (const auto& c : cases) {
        std::string out;
        // setsid: no controlling terminal to ask a password on.
        for (const auto& [name, value] : c.env) setenv(name, value.c_str(), 1);
        const int rc = runCommand(
            "setsid -w bash " + kScripts + "create-textdb.sh " + c.args + " </dev/null", &out);
        for (const auto& [name, value] : c.env) unsetenv(name);
        EXPECT_EQ(rc, 1) << c.what << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
        for (const auto& [name, value] : c.env) {
            if (std::string(name) == "ISC_PASSWORD" && value.size() > 1) {
                EXPECT_EQ(out.find(value), std::string::npos) << c.what << ": password printed";
            }
        }
        struct stat st {};
        EXPECT_NE(stat(file("wrong.fdb").c_str(), &st), 0) << c.what << ": a file was made";
    }
}

} // namespace
