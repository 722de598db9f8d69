// The connection, its login loop and the attach.
#include "db/connection.h"

#include "db/attach.h"
#include "db/busy.h"
#include "db/client.h"
#include "db/errors.h"
#include "db/transaction.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace quarrion::db {

namespace {
Connection* firstConnection = nullptr;

// Every connection of the process, for cancelCalls() from another thread. The mutex also
// guards each connection's attachment handle while it is set or let go.
std::mutex registryMutex;
std::vector<Connection*>& registry() {
    static std::vector<Connection*> connections;
    return connections;
}
void enrol(Connection* c) {
    const std::lock_guard lock(registryMutex);
    registry().push_back(c);
}
void withdraw(Connection* c) {
    const std::lock_guard lock(registryMutex);
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), c), r.end());
}

// The client's configuration for every attachment. Providers: only through a server, so that
// the server checks the password and applies its own configuration, and no engine inside the
// program opens the file (and locks every client of the server out); a string without a host
// goes to the server on this machine. AuthClient: of the ways to log in only Srp, never
// Legacy_Auth, which would hand whoever listens at the address a DES-based hash of the
// password.
constexpr const char* kClientConfig = "Providers = Remote, Loopback\nAuthClient = Srp256, Srp\n";

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}
} // namespace

Connection::Connection(std::string name, ConnectionSettings settings, std::string clientLibrary)
    : name_(std::move(name)), settings_(std::move(settings)),
      clientLibrary_(std::move(clientLibrary)) {
    if (!firstConnection) firstConnection = this;
    enrol(this);
}

Connection::~Connection() {
    end();
    withdraw(this);
    if (firstConnection == this) firstConnection = nullptr;
}

Connection::Connection(Connection&& other) noexcept {
    enrol(this);
    takeFrom(other);
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        end();
        takeFrom(other);
    }
    return *this;
}

void Connection::end() noexcept {
    for (Transaction* tr : std::exchange(transactions_, {})) tr->endForDetach();
    dropAttachment();
    wipe(password_);
}

void Connection::dropAttachment() noexcept {
    AttachmentHandle gone;
    {
        const std::lock_guard lock(registryMutex);
        gone = std::move(attachment_);
    }
    // Detached here, outside the lock: a cancel that another thread sends has returned.
}

void Connection::cancelCalls(Cancel how) noexcept {
    if (how == Cancel::Raise && Busy::running() == 0) return;
    const std::lock_guard lock(registryMutex);
    for (Connection* c : registry()) {
        if (!c->attachment_ || !c->client_) continue;
        Firebird::IStatus* status = c->client_->master()->getStatus();
        try {
            // "Nothing to cancel" when the call has just ended: nothing more to do.
            Firebird::CheckStatusWrapper wrapper(status);
            c->attachment_->cancelOperation(&wrapper, how == Cancel::Abort ? fb_cancel_abort
                                                                           : fb_cancel_raise);
        } catch (...) {
        }
        status->dispose();
    }
}

void Connection::takeFrom(Connection& other) noexcept {
    name_ = std::move(other.name_);
    settings_ = std::move(other.settings_);
    clientLibrary_ = std::move(other.clientLibrary_);
    client_ = other.client_;
    prompt_ = other.prompt_;
    reporter_ = other.reporter_;
    progress_ = other.progress_;
    generation_ = other.generation_;
    // A copy, so that the other's bytes can be overwritten where they are.
    password_ = other.password_;
    wipe(other.password_);
    {
        const std::lock_guard lock(registryMutex);
        attachment_ = std::move(other.attachment_);
    }
    transactions_ = std::exchange(other.transactions_, {});
    for (Transaction* tr : transactions_) tr->connection_ = this;
    if (firstConnection == &other) firstConnection = this;
}

Connection* Connection::defaultConnection() { return firstConnection; }

const Client& Connection::client() {
    if (!client_) client_ = &Client::load(clientLibrary_);
    return *client_;
}

void Connection::connect() {
    if (connected()) return;
    Busy busy;
    int attempts = 0;
    bool aborted = false;
    while (!connected() && !aborted && attempts < settings_.loginAttempts) {
        ++attempts;
        LoginValues values{connectionString(), settings_.user, password_, settings_.role};
        if (settings_.loginPrompt && prompt_) {
            if (!prompt_->ask(settings_.loginCaption, values)) {
                aborted = true;
                wipe(values.password);
                break;
            }
            // What the user confirmed is kept for the rest of the run.
            settings_.target = parseConnectionString(values.database);
            settings_.user = values.user;
            settings_.role = values.role;
            wipe(password_);
            password_ = values.password;
        }
        try {
            attach(values);
        } catch (const SilentAbort&) {
            aborted = true; // the attempt was given up: no more attempts
        } catch (const Error& e) {
            if (reporter_) reporter_->report(e.what());
        }
        wipe(values.password);
    }
    if (connected()) return;
    if (aborted) throw SilentAbort();
    throw ConnectionError(kLoginFailed);
}

void Connection::attach(const LoginValues& values) {
    if (values.database.empty())
        throw ConnectionError("No database is named in the connection string");
    // The client library takes each value as a C string: one with a NUL in it (a paste)
    // would go to the server cut there, and a login could come through with less than the
    // user entered. The attempt is refused instead, naming the value but not showing it.
    const std::pair<const std::string*, const char*> named[] = {
        {&values.database, "The database string"},
        {&values.user, "The user name"},
        {&values.password, "The password"},
        {&values.role, "The role"}};
    for (const auto& [value, name] : named)
        if (value->find('\0') != std::string::npos)
            throw ConnectionError(std::string(name) +
                                  " holds a NUL character, which cannot be sent to the server");
    const Client& fb = client();
    ParameterBlock dpb(fb, Firebird::IXpbBuilder::DPB);
    dpb.insertString(isc_dpb_user_name, values.user);
    dpb.insertString(isc_dpb_password, values.password);
    if (!values.role.empty()) dpb.insertString(isc_dpb_sql_role_name, values.role);
    dpb.insertInt(isc_dpb_sql_dialect, settings_.dialect);
    dpb.insertInt(isc_dpb_connect_timeout, settings_.connectTimeout);
    dpb.insertString(isc_dpb_config, kClientConfig);
    const unsigned length = dpb.length();
    const unsigned char* bytes = dpb.bytes();
    AttachmentHandle attached(fb, attachWithin(fb, values.database, bytes, length,
                                               settings_.connectTimeout, settings_.attemptLimit,
                                               progress_));
    {
        const std::lock_guard lock(registryMutex);
        attachment_ = std::move(attached);
    }
    ++generation_;
}

void Connection::lost() noexcept {
    // The transactions end on our side; a statement that uses one joins it to the connection
    // again once it is connected.
    for (Transaction* tr : std::exchange(transactions_, {})) tr->endForDetach();
    dropAttachment();
}

void Connection::enlist(Transaction* tr) {
    if (std::find(transactions_.begin(), transactions_.end(), tr) == transactions_.end())
        transactions_.push_back(tr);
}

void Connection::delist(Transaction* tr) {
    transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), tr),
                        transactions_.end());
}

void Connection::relist(Transaction* from, Transaction* to) {
    std::replace(transactions_.begin(), transactions_.end(), from, to);
}

} // namespace quarrion::db
