// A transaction on a connection: read committed, record versions, no wait, read-write.
#pragma once

#include "db/handles.h"

#include <string>

namespace quarrion::db {

class Connection;

class Transaction {
public:
    Transaction(std::string name, Connection* connection = nullptr, bool autoCommit = false);
    ~Transaction(); // commits when active (nothing is pending by then); never throws
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::string& name() const { return name_; }
    void setConnection(Connection* connection);
    Connection* connection() const { return connection_; }
    bool autoCommit() const { return autoCommit_; }

    bool active() const { return static_cast<bool>(handle_); }
    void start();    // does nothing when active
    void commit();   // on failure the transaction stays active, as it was
    void rollback(); // ends the transaction also when the server cannot be told
    // Ends a transaction that holds nothing pending: commits it, and when that fails lets it
    // go (the server rolls it back). Never throws.
    void endQuietly() noexcept { commitQuietly(); }
    Firebird::ITransaction* handle() const { return handle_.get(); }

private:
    friend class Connection;
    // Called by the connection before it detaches: ends the transaction by a rollback.
    void endForDetach() noexcept;
    void commitQuietly() noexcept;

    std::string name_;
    Connection* connection_ = nullptr;
    bool autoCommit_;
    TransactionHandle handle_;
};

} // namespace quarrion::db
