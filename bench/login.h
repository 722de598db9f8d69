// The benchmark's logins: SYSDBA with a password the tool was given, never asked of anybody.
#pragma once

#include "db/login.h"

#include <string>
#include <utility>

namespace quarrion::bench {

// Fills the login values without asking anybody.
class FixedPrompt : public db::LoginPrompt {
public:
    FixedPrompt(std::string database, std::string password)
        : database_(std::move(database)), password_(std::move(password)) {}
    bool ask(const std::string&, db::LoginValues& values) override {
        values.database = database_;
        values.user = "SYSDBA";
        values.password = password_;
        return true;
    }

private:
    std::string database_;
    std::string password_;
};

} // namespace quarrion::bench
