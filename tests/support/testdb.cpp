// Throwaway databases on the private test server.
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quarrion::test {

namespace {
// An empty value counts as unset. The failure is recorded with GoogleTest before the throw, so the
// test fails with this message even if a caller catches the exception.
std::string requireEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        const std::string message = std::string("the test server is not there: ") + name +
                                    " is not set (run the tests through scripts/test.sh)";
        ADD_FAILURE() << message;
        throw std::runtime_error(message);
    }
    return value;
}

// Doubles each single quote, so that O'Brien becomes O''Brien; the caller adds the quotes around
// the literal.
std::string quoteSql(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}
} // namespace

std::string TestServer::host() { return requireEnv("QUARRION_TEST_HOST"); }
std::string TestServer::root() { return requireEnv("QUARRION_TEST_ROOT"); }
std::string TestServer::password() { return requireEnv("QUARRION_TEST_PASSWORD"); }
// Looks in the file system of the test process, so the server's root must be reachable there under
// the same path.
bool TestServer::hasCompiledTokeniser() {
    return std::filesystem::exists(root() + "/plugins/udr/libquarrion_udr.so");
}

// "localhost/3050" gives "3050". Without a slash, find returns npos, npos + 1 wraps to 0 and the
// whole string comes back.
std::string TestServer::port() {
    const std::string h = host();
    return h.substr(h.find('/') + 1);
}

// Reads to the end of the output before pclose waits for the command, so a command with much to
// say does not block on a full pipe. Returns -1 when the command could not be started or did not
// exit normally, for example when a signal ended the shell.
int runCommand(const std::string& command, std::string* out) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    if (pipe) {
        std::array<char, 4096> buffer;
        std::size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), n);
    }
    const int rc = pipe ? pclose(pipe) : -1;
    if (out) *out = output;
    return (rc >= 0 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
}

int runIsqlScript(const std::string& script, std::string* out) {
    // The script goes through a private temporary file on standard input; the password
    // travels in the environment, never on the command line.
    char path[] = "/tmp/quarrion-isql-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot create a temporary file for isql");
    {
        // The scope closes the stream, and so flushes the script to the file, before isql reads
        // it.
        std::ofstream f(path, std::ios::binary);
        f << script;
    }
    close(fd);
    const std::string root = TestServer::root();
    // These change the environment of the test process itself, which the shell started by
    // runCommand inherits. Only the password is taken out again afterwards; the other variables
    // stay set.
    setenv("ISC_USER", "SYSDBA", 1);
    setenv("ISC_PASSWORD", TestServer::password().c_str(), 1);
    // The scripts' client configuration: through the server only, Srp only.
    setenv("FIREBIRD", (root + "/client").c_str(), 1);
    setenv("FIREBIRD_LOCK", (root + "/lock").c_str(), 1);
    setenv("FIREBIRD_TMP", (root + "/tmp").c_str(), 1);
    // The cd makes relative file names in a script resolve against the sql directory. With -b isql
    // stops at the first error and exits with a non-zero code, which the callers rely on to notice
    // a failed statement.
    const std::string command =
        std::string("cd '") + QUARRION_SOURCE_DIR + "/sql' && isql-fb -q -b < " + path;
    std::string output;
    const int rc = runCommand(command, &output);
    unlink(path);
    unsetenv("ISC_PASSWORD");
    if (out) *out = output;
    return rc;
}

// Builds one script and runs it in a single isql session: create the database, load the schema its
// kind asks for, then extraSql. Kind::Empty skips the schema. The process id in the file name
// keeps test processes running side by side apart: "words" in process 4321 becomes words-4321.fdb.
TestDatabase::TestDatabase(const std::string& name, const std::string& extraSql, Kind kind) {
    file_ = TestServer::root() + "/data/" + name + "-" + std::to_string(getpid()) + ".fdb";
    // A file left under this name would make create database fail.
    std::remove(file_.c_str());
    std::string script = "create database '" + quoteSql(connectionString()) +
                         "' page_size 16384 default character set UTF8;\n";
    // Settles the default kind into one of the two explicit ones, so the code below has only those
    // to deal with. Any value of the variable other than "psql" leaves the choice to whether the
    // module is there.
    if (kind == Kind::TextDatabase) {
        const char* tokeniser = std::getenv("QUARRION_TEST_TOKENISER");
        const bool psql = tokeniser && std::string(tokeniser) == "psql";
        kind = !psql && TestServer::hasCompiledTokeniser() ? Kind::TextDatabaseCompiled
                                                           : Kind::TextDatabasePsql;
    }
    // Only a caller who asked for the compiled kind by name can fail here; the default has just
    // checked for the module.
    if (kind == Kind::TextDatabaseCompiled && !TestServer::hasCompiledTokeniser())
        throw std::runtime_error("the test server has no compiled tokeniser (" +
                                 TestServer::root() + "/plugins/udr/libquarrion_udr.so)");
    if (kind == Kind::TextDatabasePsql || kind == Kind::TextDatabaseCompiled)
        script += std::string("input '") + QUARRION_SOURCE_DIR + "/sql/textdb.sql';\ncommit;\n";
    // Runs after textdb.sql has been committed, since it puts the compiled tokeniser into the
    // schema made there.
    if (kind == Kind::TextDatabaseCompiled) {
        script += std::string("input '") + QUARRION_SOURCE_DIR + "/sql/textdb-udr.sql';\n";
        compiled_ = true;
    }
    script += extraSql;
    if (!extraSql.empty()) script += "\ncommit;\n";
    std::string output;
    if (runIsqlScript(script, &output) != 0)
        throw std::runtime_error("cannot create the test database " + file_ + ":\n" + output);
}

// Firebird refuses to drop a database that others are attached to, so connections to it must be
// gone first; a TestConnection declared after its TestDatabase is destroyed before it.
TestDatabase::~TestDatabase() {
    std::string output;
    runIsqlScript("connect '" + quoteSql(connectionString()) + "';\ndrop database;\n", &output);
}

std::string TestDatabase::connectionString() const { return TestServer::host() + ":" + file_; }

void TestDatabase::runIsql(const std::string& script) const {
    std::string output;
    if (runIsqlScript("connect '" + quoteSql(connectionString()) + "';\n" + script + "\ncommit;\n",
                      &output) != 0)
        throw std::runtime_error("isql failed:\n" + output);
}

ScriptedPrompt::ScriptedPrompt(std::string database, std::string password, std::string user)
    : database_(std::move(database)), user_(std::move(user)) {
    passwords.push_back(std::move(password));
}

// With passwords {"bad", "good"} the calls answer bad, good, good and so on. The list must not be
// empty, since size() - 1 would wrap around. A cancelled call is counted too, and the offered
// values are copied before they are overwritten.
bool ScriptedPrompt::ask(const std::string& caption, db::LoginValues& values) {
    lastCaption = caption;
    lastOffered = values;
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(calls), passwords.size() - 1);
    ++calls;
    if (cancel) return false;
    values.database = database_;
    values.user = user_;
    values.password = passwords[k];
    return true;
}

// The connection gets pointers to the prompt and the reporter. Both are declared before it in the
// struct, so they are destroyed after it; keep that order.
TestConnection::TestConnection(const TestDatabase& database)
    : prompt(database.connectionString()), connection(std::make_unique<db::Connection>("COWords")) {
    connection->setLoginPrompt(&prompt);
    connection->setErrorReporter(&reporter);
    connection->connect();
}

} // namespace quarrion::test
