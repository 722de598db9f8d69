// A private Firebird server of one test's own, laid out and started by scripts/fbserver.sh on a
// free loopback port, with a root under the test server's root and a password generated here.
// Unlike the shared test server it may be killed and started again.
#pragma once

#include "db/connection.h"
#include "tests/support/testdb.h"

#include <string>

namespace quarrion::test {

class PrivateServer {
public:
    // Creates the instance and starts it; throws with the scripts' output when that fails.
    explicit PrivateServer(const std::string& name);
    ~PrivateServer(); // stops the server and removes its root
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Creates the text database data/<name>.fdb through the server.
    void createTextDatabase(const std::string& name);
    std::string connectionString(const std::string& database) const; // "localhost/PORT:path"

    void kill(); // SIGKILL, and waits until the process is gone
    // kill(), and then the port is kept bound without a listener, so that a connect is refused
    // as by a stopped server and no other server of the machine takes the freed port until
    // start(). False when that did not come through (connections of the killed server linger
    // on the port for a minute after they were open when it was killed).
    bool killHoldingThePort();
    void start(); // starts it again on the same port
    void stop();  // a clean stop (start() starts it again)
    // gfix with the given switches on data/<name>.fdb through the server: its output, and the
    // lines it made the server write to its log (where a validation reports what it found).
    std::string gfix(const std::string& switches, const std::string& database);
    int port() const { return port_; }
    const std::string& password() const { return password_; }
    const std::string& root() const { return root_; }

private:
    // Runs a bash script with scripts/fbserver.sh sourced and the password in its environment.
    std::string run(const std::string& script) const;

    void releasePort();

    std::string root_;
    std::string password_;
    int port_ = 0;
    int held_ = -1; // the socket that keeps the port while the server is down
};

// A connection to a database of a private server (as named for connectionString), logged in as
// SYSDBA with the server's password, already connected; `name` is the connection's own.
struct ServerConnection {
    ServerConnection(const PrivateServer& server, const std::string& database,
                     const std::string& name);
    ScriptedPrompt prompt;
    db::Connection connection;
};

} // namespace quarrion::test
