// The Firebird client library, loaded at run time at the first connect, and the status
// handling that turns a refused call into a DatabaseError.
#pragma once

#include <firebird/Interface.h>

#include <string>
#include <vector>

namespace quarrion::db {

class Client {
public:
    // Loads the library; ConnectionError when it cannot be loaded or lacks the entry point.
    explicit Client(const std::string& library);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Firebird::IMaster* master() const { return master_; }
    Firebird::IProvider* provider() const { return provider_; }
    Firebird::IUtil* util() const { return util_; }

    // The server's explanation of a status, one line per entry.
    std::vector<std::string> interpret(const intptr_t* errors) const;
    int sqlCode(const intptr_t* errors) const;

private:
    using InterpretFn = ISC_LONG (*)(ISC_SCHAR*, unsigned int, const ISC_STATUS**);
    using SqlCodeFn = ISC_LONG (*)(const ISC_STATUS*);

    Firebird::IMaster* master_ = nullptr;
    Firebird::IProvider* provider_ = nullptr;
    Firebird::IUtil* util_ = nullptr;
    InterpretFn interpret_ = nullptr;
    SqlCodeFn sqlCode_ = nullptr;
};

// A status for one call. check() raises the DatabaseError that the status describes.
class Status {
public:
    explicit Status(const Client& client)
        : client_(client), status_(client.master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    bool failed() const { return wrapper_.getState() & Firebird::IStatus::STATE_ERRORS; }
    void check();
    [[noreturn]] void raise();

private:
    const Client& client_;
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Builds the DatabaseError of a failed status vector.
[[noreturn]] void raiseDatabaseError(const Client& client, const intptr_t* errors);

} // namespace quarrion::db
