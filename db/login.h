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

} // namespace quarrion::db
