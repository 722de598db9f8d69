// The Firebird client library, loaded at run time at the first connect and kept for the rest
// of the process, and its explanation of a status.
#pragma once

#include <firebird/Interface.h>

#include <string>
#include <vector>

namespace quarrion::db {

class Client {
public:
    // The client library of that name, loaded at its first use; ConnectionError when it cannot
    // be loaded or lacks the entry points. A library that failed is tried again next time.
    static const Client& load(const std::string& library);

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Firebird::IMaster* master() const { return master_; }
    Firebird::IProvider* provider() const { return provider_; }
    Firebird::IUtil* util() const { return util_; }

    // The server's explanation of a status vector, one line per entry, empty lines included.
    std::vector<std::string> interpret(const intptr_t* errors) const;
    int sqlCode(const intptr_t* errors) const;

private:
    explicit Client(const std::string& library);

    using InterpretFn = ISC_LONG (*)(ISC_SCHAR*, unsigned int, const ISC_STATUS**);
    using SqlCodeFn = ISC_LONG (*)(const ISC_STATUS*);

    Firebird::IMaster* master_ = nullptr;
    Firebird::IProvider* provider_ = nullptr;
    Firebird::IUtil* util_ = nullptr;
    InterpretFn interpret_ = nullptr;
    SqlCodeFn sqlCode_ = nullptr;
};

} // namespace quarrion::db
