// The one failure hierarchy of the program. Everything the database layer, the operations and
// the window raise derives from Error; nothing returns an error code.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace quarrion::db {

// Root of every failure the program raises on purpose.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server or the client library refused a call. The message is assembled from the status
// as assembleDatabaseMessage() (db/text.h) describes; code and SQL code are kept beside it.
class DatabaseError : public Error {
public:
    DatabaseError(std::string message, long code, int sqlCode, bool connectionLost = false)
        : Error(std::move(message)), code_(code), sqlCode_(sqlCode),
          connectionLost_(connectionLost) {}
    long code() const noexcept { return code_; }
    int sqlCode() const noexcept { return sqlCode_; }
    // The call failed because the connection to the server is gone (a network error, the
    // server or the attachment shut down): no later call on it can succeed.
    bool connectionLost() const noexcept { return connectionLost_; }

private:
    long code_;
    int sqlCode_;
    bool connectionLost_;
};

// True for a DatabaseError whose connection is gone.
bool isConnectionLost(const std::exception& e) noexcept;

// A connection could not be made before the server was asked (no client library, an empty
// connection string), or the login attempts are used up ("Login failed").
class ConnectionError : public Error {
public:
    using Error::Error;
};

// The layer's own fixed-message errors ("At end of Dataset", "FieldName: %s not found", an
// index outside the parameter or result row).
class LayerError : public Error {
public:
    using Error::Error;
};

// A text that does not convert to a number, or a number outside the range of the type that
// should take it.
class ConversionError : public Error {
public:
    using Error::Error;
};

// An index outside a list (the selected item of an empty selector, no selected hit).
class ListIndexError : public Error {
public:
    explicit ListIndexError(int index);
};

// The user cancelled the login. The shell shows nothing for it; an operation that catches it
// logs its message.
class SilentAbort : public Error {
public:
    SilentAbort();
};

// Message texts of the layer and the platform.
inline constexpr const char* kLoginFailed = "Login failed";
inline constexpr const char* kAtEndOfDataset = "At end of Dataset";
inline constexpr const char* kOperationAborted = "Operation aborted";
// The last line of a commit's error when the connection was lost during it.
inline constexpr const char* kCommitOutcomeUnknown =
    "The connection was lost during the commit: the server may have stored the change.";

} // namespace quarrion::db
