// The connection to the text database and its login loop.
#pragma once

#include "db/handles.h"
#include "db/login.h"
#include "db/settings.h"

#include <string>
#include <vector>

namespace quarrion::db {

class Client;
class Transaction;

class Connection {
public:
    // clientLibrary names the Firebird client library to load at the first connect.
    explicit Connection(std::string name, ConnectionSettings settings = {},
                        std::string clientLibrary = kDefaultClientLibrary);
    ~Connection(); // rolls back its active transactions and detaches; never throws
    // A connection moves with its transactions; statements that use it keep the old address
    // and must not outlive it.
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static constexpr const char* kDefaultClientLibrary = "libfbclient.so.2";

    const std::string& name() const { return name_; }
    ConnectionSettings& settings() { return settings_; }
    const ConnectionSettings& settings() const { return settings_; }
    std::string connectionString() const { return buildConnectionString(settings_.target); }

    void setLoginPrompt(LoginPrompt* prompt) { prompt_ = prompt; }
    void setErrorReporter(ErrorReporter* reporter) { reporter_ = reporter; }
    void setConnectProgress(ConnectProgress* progress) { progress_ = progress; }

    // Connects with the login loop; does nothing when already connected. Raises SilentAbort
    // on cancel and ConnectionError("Login failed") when the attempts are used up.
    void connect();
    bool connected() const { return static_cast<bool>(attachment_); }
    // A call failed because the connection is gone: its transactions end, the attachment is
    // let go, and the connection counts as not connected, so that the next prepare connects
    // again with the login.
    void lost() noexcept;
    // Counts the attachments made: a statement prepared on an earlier one is prepared anew.
    unsigned generation() const { return generation_; }

    // The first connection created and still alive: statements without a connection use it.
    static Connection* defaultConnection();

    // For another thread, while the program ends and a call does not return: Raise asks the
    // server to stop what each connection's call runs there (the call then fails with
    // "operation was cancelled", and the connection stays); Abort closes each connection's
    // link to the server at once (the call fails as on a lost connection), for a server or
    // network that does not answer. A connection with no call running is not touched by
    // Raise. Never throws.
    enum class Cancel { Raise, Abort };
    static void cancelCalls(Cancel how) noexcept;

    // For the layer: the attachment and the client library (loaded at its first use).
    Firebird::IAttachment* attachment() const { return attachment_.get(); }
    const Client& client();

private:
    friend class Transaction; // transactions enlist so that the connection can end them
    void enlist(Transaction* tr);
    void delist(Transaction* tr);
    void relist(Transaction* from, Transaction* to);

    void attach(const LoginValues& values);
    void end() noexcept;
    // Lets go of the attachment (detaching it), once no other thread can reach it any more.
    void dropAttachment() noexcept;
    void takeFrom(Connection& other) noexcept;

    std::string name_;
    ConnectionSettings settings_;
    std::string clientLibrary_;
    const Client* client_ = nullptr;
    LoginPrompt* prompt_ = nullptr;
    ErrorReporter* reporter_ = nullptr;
    ConnectProgress* progress_ = nullptr;
    std::string password_; // the password typed at the previous attempt of this run
    AttachmentHandle attachment_;
    unsigned generation_ = 0;
    std::vector<Transaction*> transactions_;
};

} // namespace quarrion::db
