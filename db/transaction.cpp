// Transactions: start, commit and rollback, and the end at exit or detach.
#include "db/transaction.h"

#include "db/busy.h"
#include "db/connection.h"
#include "db/errors.h"

namespace quarrion::db {

Transaction::Transaction(std::string name, Connection* connection, bool autoCommit)
    : name_(std::move(name)), autoCommit_(autoCommit) {
    setConnection(connection);
}

// Commits before delisting, while the connection is still enlisted with; after endForDetach
// neither step has anything left to do.
Transaction::~Transaction() {
    commitQuietly();
    if (connection_) connection_->delist(this);
}

// other gives up its connection here, so its destructor will not delist; relist is told both
// addresses because the connection knows its transactions by pointer.
Transaction::Transaction(Transaction&& other) noexcept
    : name_(std::move(other.name_)), connection_(std::exchange(other.connection_, nullptr)),
      autoCommit_(other.autoCommit_), handle_(std::move(other.handle_)) {
    if (connection_) connection_->relist(&other, this);
}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // This object's own transaction and enlistment end first, since the members that hold them
        // are overwritten below.
        commitQuietly();
        if (connection_) connection_->delist(this);
        name_ = std::move(other.name_);
        connection_ = std::exchange(other.connection_, nullptr);
        autoCommit_ = other.autoCommit_;
        handle_ = std::move(other.handle_);
        if (connection_) connection_->relist(&other, this);
    }
    return *this;
}

// Swallows every exception, as the destructor and the noexcept move assignment rely on it. A
// caller that must know whether the commit succeeded has to use commit().
void Transaction::commitQuietly() noexcept {
    if (!handle_) return;
    try {
        Busy busy;
        handle_.finish([](Firebird::ITransaction* tr, Status& status) { tr->commit(&status); });
    } catch (...) {
    }
    handle_.reset(); // a commit that failed: undone
}

void Transaction::setConnection(Connection* connection) {
    if (connection_) connection_->delist(this);
    connection_ = connection;
    if (connection_) connection_->enlist(this);
}

void Transaction::start() {
    if (handle_) return;
    if (!connection_ || !connection_->connected())
        throw LayerError("Transaction " + name_ + " has no open connection");
    // With nowait, a lock conflict is reported at once instead of blocking the caller.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};
    const Client& fb = connection_->client();
    Status status(fb);
    // A failed start raises before the handle is assigned, so the transaction stays inactive and
    // start() can be called again.
    handle_ = TransactionHandle(
        fb, connection_->attachment()->startTransaction(&status, sizeof tpb, tpb));
}

void Transaction::commit() {
    if (!handle_) return;
    Busy busy;
    try {
        handle_.finish([](Firebird::ITransaction* tr, Status& status) { tr->commit(&status); });
    } catch (const DatabaseError& e) {
        // A commit refused by the server undid the change; one whose connection was lost may
        // have been done before the answer was: the message must not read as "not stored".
        if (!e.connectionLost()) throw;
        // The new error keeps the server's message and both codes, and puts the notice on a line
        // of its own.
        throw DatabaseError(std::string(e.what()) + '\n' + kCommitOutcomeUnknown, e.code(),
                            e.sqlCode(), true);
    }
}

void Transaction::rollback() {
    if (!handle_) return;
    Busy busy;
    handle_.finishOrDrop([](Firebird::ITransaction* tr, Status& status) { tr->rollback(&status); });
}

// Clearing connection_ keeps the destructor from calling delist later on a connection that may be
// gone. After this, start() fails with LayerError until setConnection supplies an open connection.
void Transaction::endForDetach() noexcept {
    handle_.reset();
    connection_ = nullptr;
}

} // namespace quarrion::db
