// What the connection needs from the user at login, as interfaces: the window implements them
// with its login dialog and error box, the tests with scripted answers.
#pragma once

#include <string>

namespace quarrion::db {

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

// Shows the user that a connect attempt runs. begin() comes before the attempt, end() after it
// whatever its outcome, and pump() every few milliseconds in between, on the calling thread,
// so that the screen stays painted while the attempt waits.
class ConnectProgress {
public:
    virtual ~ConnectProgress() = default;
    virtual void begin(const std::string& database) = 0;
    virtual void pump() = 0;
    virtual void end() = 0;
    // True once the attempt is to be given up (the program is ending): the connect then ends
    // as a cancelled login does.
    virtual bool cancelled() { return false; }
};

} // namespace quarrion::db
