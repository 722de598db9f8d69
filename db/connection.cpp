// The connection, its login loop, the transactions on it and the busy state.
#include "db/connection.h"

#include "db/client.h"
#include "db/errors.h"

#include <algorithm>
#include <cstring>

namespace quarrion::db {

// ---- busy state ---------------------------------------------------------------------------

namespace {
int busyDepth = 0;
std::function<void()> busyEnter;
std::function<void()> busyLeave;
Connection* firstConnection = nullptr;

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}
// The parameter block held the password: overwrite it before the builder goes.
void wipeBlock(Client& fb, Firebird::IXpbBuilder* dpb) {
    Status status(fb);
    const unsigned length = dpb->getBufferLength(status.get());
    auto* buffer = const_cast<unsigned char*>(dpb->getBuffer(status.get()));
    if (buffer && !status.failed())
        for (unsigned i = 0; i < length; ++i) static_cast<volatile unsigned char*>(buffer)[i] = 0;
    dpb->clear(status.get());
}
} // namespace

Busy::Busy() {
    if (busyDepth++ == 0 && busyEnter) busyEnter();
}

Busy::~Busy() {
    if (--busyDepth == 0 && busyLeave) busyLeave();
}

void Busy::setHooks(std::function<void()> enter, std::function<void()> leave) {
    busyEnter = std::move(enter);
    busyLeave = std::move(leave);
}

int Busy::depth() { return busyDepth; }

// ---- connection strings -------------------------------------------------------------------

std::string buildConnectionString(const ConnectionTarget& target) {
    if (target.protocol == "TCP/IP") return target.server + ":" + target.path;
    return target.path;
}

ConnectionTarget parseConnectionString(const std::string& s) {
    const std::size_t colon = s.find(':');
    if (s.size() > 2 && s[1] == ':' && s.find(':', 2) == std::string::npos)
        return {"", s, ""}; // a drive-letter path
    if (colon != std::string::npos) return {s.substr(0, colon), s.substr(colon + 1), "TCP/IP"};
    return {"", s, ""};
}

// ---- connection ---------------------------------------------------------------------------

Connection::Connection(std::string name, ConnectionSettings settings, std::string clientLibrary)
    : name_(std::move(name)), settings_(std::move(settings)),
      clientLibrary_(std::move(clientLibrary)) {
    if (!firstConnection) firstConnection = this;
}

Connection::~Connection() {
    for (Transaction* tr : std::vector<Transaction*>(transactions_)) tr->endForDetach();
    transactions_.clear();
    if (attachment_) {
        Status status(*client_);
        attachment_->detach(status.get());
        if (status.failed()) attachment_->release();
        attachment_ = nullptr;
    }
    wipe(password_);
    if (firstConnection == this) firstConnection = nullptr;
}

Connection* Connection::defaultConnection() { return firstConnection; }

Client& Connection::client() {
    if (!client_) client_ = std::make_unique<Client>(clientLibrary_);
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
    Client& fb = client();
    Status status(fb);
    Firebird::IXpbBuilder* dpb =
        fb.util()->getXpbBuilder(status.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
    status.check();
    struct Disposer {
        Firebird::IXpbBuilder* b;
        ~Disposer() { b->dispose(); }
    } disposer{dpb};
    dpb->insertString(status.get(), isc_dpb_user_name, values.user.c_str());
    dpb->insertString(status.get(), isc_dpb_password, values.password.c_str());
    if (!values.role.empty())
        dpb->insertString(status.get(), isc_dpb_sql_role_name, values.role.c_str());
    dpb->insertInt(status.get(), isc_dpb_sql_dialect, settings_.dialect);
    status.check();
    Firebird::IAttachment* att = fb.provider()->attachDatabase(
        status.get(), values.database.c_str(), dpb->getBufferLength(status.get()),
        dpb->getBuffer(status.get()));
    if (status.failed()) {
        // Each call on a status starts by clearing it: raise before the block is cleared.
        try {
            status.raise();
        } catch (...) {
            wipeBlock(fb, dpb);
            throw;
        }
    }
    wipeBlock(fb, dpb);
    attachment_ = att;
}

void Connection::attachTransaction(Transaction* tr) {
    if (std::find(transactions_.begin(), transactions_.end(), tr) == transactions_.end())
        transactions_.push_back(tr);
}

void Connection::detachTransaction(Transaction* tr) {
    transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), tr),
                        transactions_.end());
}

// ---- transaction --------------------------------------------------------------------------

Transaction::Transaction(std::string name, Connection* connection, bool autoCommit)
    : name_(std::move(name)), autoCommit_(autoCommit) {
    setConnection(connection);
}

Transaction::~Transaction() {
    if (handle_ && connection_) {
        try {
            Busy busy;
            Status status(connection_->client());
            handle_->commit(status.get());
            if (status.failed()) handle_->release();
        } catch (...) {
        }
        handle_ = nullptr;
    }
    if (connection_) connection_->detachTransaction(this);
}

void Transaction::setConnection(Connection* connection) {
    if (connection_) connection_->detachTransaction(this);
    connection_ = connection;
    if (connection_) connection_->attachTransaction(this);
}

void Transaction::start() {
    if (handle_) return;
    if (!connection_ || !connection_->connected())
        throw LayerError("Transaction " + name_ + " has no open connection");
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};
    Status status(connection_->client());
    Firebird::ITransaction* tr =
        connection_->attachment()->startTransaction(status.get(), sizeof tpb, tpb);
    status.check();
    handle_ = tr;
}

void Transaction::commit() {
    if (!handle_) return;
    Busy busy;
    Status status(connection_->client());
    handle_->commit(status.get());
    status.check(); // on failure the transaction stays as it was
    handle_ = nullptr;
}

void Transaction::rollback() {
    if (!handle_) return;
    Busy busy;
    Status status(connection_->client());
    handle_->rollback(status.get());
    if (status.failed()) {
        // A rollback that the server cannot do (a lost connection) still ends our side.
        handle_->release();
        handle_ = nullptr;
        status.raise();
    }
    handle_ = nullptr;
}

void Transaction::endForDetach() noexcept {
    if (handle_) {
        Status status(connection_->client());
        handle_->rollback(status.get());
        if (status.failed()) handle_->release();
        handle_ = nullptr;
    }
    connection_ = nullptr;
}

} // namespace quarrion::db
