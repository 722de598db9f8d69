// The settings of a connection: where its connection string points and its login options.
#pragma once

#include <string>

namespace quarrion::db {

// Where a connection string points, by the rules of the login dialog.
struct ConnectionTarget {
    std::string server;
    std::string path;
    std::string protocol; // "TCP/IP" or empty for a local path
};

// Builds the connection string: "server:path" over TCP/IP, the path alone without protocol.
std::string buildConnectionString(const ConnectionTarget& target);
// Reads an edited connection string back, counting UTF-8 characters, not bytes: a string of
// more than two characters whose second character is ":" and which holds no further ":" is a
// local path; otherwise a string with ":" is server (before the first ":") and path (after it)
// over TCP/IP; anything else a local path.
ConnectionTarget parseConnectionString(const std::string& s);

// The settings of a connection (its Params lines and login options).
struct ConnectionSettings {
    ConnectionTarget target{"localhost", "vellumdb", "TCP/IP"};
    std::string user = "SYSDBA";
    int dialect = 3;
    bool loginPrompt = true;
    std::string loginCaption = "Word DB";
    int loginAttempts = 3;
    std::string role;
    // Seconds the client library waits for a server that takes the connection but does not
    // answer; the attempt then fails.
    int connectTimeout = 10;
    // Seconds after which an attempt is given up in any case (a host that drops the connection
    // request would otherwise hold it for the operating system's two minutes of retries).
    int attemptLimit = 15;
};

} // namespace quarrion::db
