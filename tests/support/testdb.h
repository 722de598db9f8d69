// Throwaway databases on the private test server that the test command starts. The server's
// address, root and SYSDBA password come from the environment the test command sets:
// QUARRION_TEST_HOST ("localhost/PORT"), QUARRION_TEST_ROOT and QUARRION_TEST_PASSWORD.
// Without them every test that needs the server fails with a message saying so.
#pragma once

#include "db/connection.h"

#include <memory>
#include <string>
#include <vector>

namespace quarrion::test {

struct TestServer {
    static std::string host();     // "localhost/PORT"
    static std::string root();     // the instance's root directory
    static std::string password(); // SYSDBA's password
    static std::string port();
    // True when the server has the compiled tokeniser (ROOT/plugins/udr).
    static bool hasCompiledTokeniser();
};

// A database created on the test server for one test file (or one test), dropped at the end.
// By default it holds the whole text database of sql/textdb.sql; extraSql runs after it.
// Its tokeniser (PRC_TXT_KEYWORDS) is the compiled one (sql/textdb-udr.sql) when the server has
// it, unless QUARRION_TEST_TOKENISER=psql asks for the PSQL one; the kinds TextDatabasePsql
// and TextDatabaseCompiled choose regardless (compiled fails without the module).
class TestDatabase {
public:
    enum class Kind { TextDatabase, TextDatabasePsql, TextDatabaseCompiled, Empty };
    explicit TestDatabase(const std::string& name, const std::string& extraSql = {},
                          Kind kind = Kind::TextDatabase);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // "localhost/PORT:/root/data/<name>.fdb"
    std::string connectionString() const;
    const std::string& file() const { return file_; }
    // True when its PRC_TXT_KEYWORDS is the compiled tokeniser.
    bool compiledTokeniser() const { return compiled_; }

    // Runs an SQL script through isql against this database; throws with isql's output when a
    // statement fails.
    void runIsql(const std::string& script) const;

private:
    std::string file_;
    bool compiled_ = false;
};

// Runs a shell command; returns its exit code, its standard output and error in *out.
int runCommand(const std::string& command, std::string* out);

// Runs isql with the script on standard input and the password in the environment; returns
// its exit code, output in *out.
int runIsqlScript(const std::string& script, std::string* out);

// A login prompt that answers with fixed values (or cancels), counting its calls.
class ScriptedPrompt : public db::LoginPrompt {
public:
    explicit ScriptedPrompt(std::string database, std::string password = TestServer::password(),
                            std::string user = "SYSDBA");
    bool ask(const std::string& caption, db::LoginValues& values) override;

    std::vector<std::string> passwords; // answers for successive calls; the last one repeats
    bool cancel = false;
    int calls = 0;
    std::string lastCaption;
    db::LoginValues lastOffered; // what the prompt was prefilled with at its last call

private:
    std::string database_;
    std::string user_;
};

// Collects the failed login attempts instead of showing them.
class CollectingReporter : public db::ErrorReporter {
public:
    void report(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

// A connection to a test database, already connected.
struct TestConnection {
    explicit TestConnection(const TestDatabase& database);
    ScriptedPrompt prompt;
    CollectingReporter reporter;
    std::unique_ptr<db::Connection> connection;
};

} // namespace quarrion::test
