// The status that every call into the client library takes. Each call clears it first and
// checks it last: a call that fails raises its DatabaseError at once, so no failure can be
// overwritten by a later call or go unchecked.
#pragma once

#include <firebird/Interface.h>

namespace quarrion::db {

class Client;
class DatabaseError;

class Status final : public Firebird::BaseStatusWrapper<Status> {
public:
    explicit Status(const Client& client);
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // Called by the client interfaces after every call.
    static void checkException(Status* status);

private:
    const Client& client_;
};

// The DatabaseError that a status vector describes, its message assembled by the layer's rules.
DatabaseError databaseError(const Client& client, const intptr_t* errors);

// True when one of the status vector's codes says that the connection is gone.
bool statusSaysConnectionLost(const intptr_t* errors) noexcept;

} // namespace quarrion::db
