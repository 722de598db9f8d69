// The connection to the text database and the transactions on it; the login loop; the busy
// state that the window shows as the database-wait pointer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IMaster;
} // namespace Firebird

namespace quarrion::db {

class Client;
class Transaction;

// What the login dialog collects. The password lives in memory only.
struct LoginValues {
    std::string database; // the connection string
    std::string user;
    std::string password;
    std::string role;
};

// Collects the login values from the user. Returns false when the user cancels.
class LoginPrompt {
public:
    virtual ~LoginPrompt() = default;
    virtual bool ask(const std::string& caption, LoginValues& values) = 0;
};

// Shows one failed login attempt to the user.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const std::string& message) = 0;
};

// The busy state: every connect, prepare, execute, open, fetch, close and commit runs inside
// one. Busy states nest; the hooks run when the outermost one begins and ends.
class Busy {
public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    static void setHooks(std::function<void()> enter, std::function<void()> leave);
    static int depth();
};

// Where a connection string points, by the rules of the login dialog.
struct ConnectionTarget {
    std::string server;
    std::string path;
    std::string protocol; // "TCP/IP" or empty for a local path
};

// Builds the connection string: "server:path" over TCP/IP, the path alone without protocol.
std::string buildConnectionString(const ConnectionTarget& target);
// Reads an edited connection string back: a string of more than two characters whose second
// character is ":" and which holds no further ":" is a local path; otherwise a string with ":"
// is server (before the first ":") and path (after it) over TCP/IP; anything else a local path.
ConnectionTarget parseConnectionString(const std::string& s);

// The settings of a connection (its Params lines and login options).
struct ConnectionSettings {
    ConnectionTarget target{"localhost", "vellumdb", "TCP/IP"};
    std::string user = "SYSDBA";
    int dialect = 3;
    bool loginPrompt = true;
    std::string loginCaption = "Word DB";
    int loginAttempts = 3;
    std::string role;
};

class Connection {
public:
    // clientLibrary names the Firebird client library to load at the first connect.
    explicit Connection(std::string name, ConnectionSettings settings = {},
                        std::string clientLibrary = kDefaultClientLibrary);
    ~Connection(); // rolls back its active transactions and detaches; never throws
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static constexpr const char* kDefaultClientLibrary = "libfbclient.so.2";

    const std::string& name() const { return name_; }
    ConnectionSettings& settings() { return settings_; }
    const ConnectionSettings& settings() const { return settings_; }
    std::string connectionString() const { return buildConnectionString(settings_.target); }

    void setLoginPrompt(LoginPrompt* prompt) { prompt_ = prompt; }
    void setErrorReporter(ErrorReporter* reporter) { reporter_ = reporter; }

    // Connects with the login loop; does nothing when already connected. Raises SilentAbort
    // on cancel and ConnectionError("Login failed") when the attempts are used up.
    void connect();
    bool connected() const { return attachment_ != nullptr; }

    // The first connection created and still alive: statements without a connection use it.
    static Connection* defaultConnection();

    // For the layer: the attachment and the client.
    Firebird::IAttachment* attachment() const { return attachment_; }
    Client& client();

    // Transactions register themselves so that the connection can end them at detach.
    void attachTransaction(Transaction* tr);
    void detachTransaction(Transaction* tr);

private:
    void attach(const LoginValues& values);

    std::string name_;
    ConnectionSettings settings_;
    std::string clientLibrary_;
    std::unique_ptr<Client> client_;
    LoginPrompt* prompt_ = nullptr;
    ErrorReporter* reporter_ = nullptr;
    std::string password_; // the password typed at the previous attempt of this run
    Firebird::IAttachment* attachment_ = nullptr;
    std::vector<Transaction*> transactions_;
};

// A read-committed, record-version, no-wait, read-write transaction.
class Transaction {
public:
    Transaction(std::string name, Connection* connection = nullptr, bool autoCommit = false);
    ~Transaction(); // commits when active (nothing is pending by then); never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::string& name() const { return name_; }
    void setConnection(Connection* connection);
    Connection* connection() const { return connection_; }
    bool autoCommit() const { return autoCommit_; }

    bool active() const { return handle_ != nullptr; }
    void start(); // does nothing when active
    void commit();
    void rollback();
    Firebird::ITransaction* handle() const { return handle_; }

    // Called by the connection before it detaches: ends the transaction by a rollback.
    void endForDetach() noexcept;

private:
    std::string name_;
    Connection* connection_ = nullptr;
    bool autoCommit_;
    Firebird::ITransaction* handle_ = nullptr;
};

} // namespace quarrion::db
