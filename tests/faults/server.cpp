#include "tests/faults/server.h"

#include "tests/support/testdb.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarrion::test {

namespace {
std::string randomHex(std::size_t bytes) {
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto c = static_cast<unsigned char>(urandom.get());
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
} // namespace

PrivateServer::PrivateServer(const std::string& name)
    : root_(TestServer::root() + "-" + name + "-" + std::to_string(getpid())),
      password_(randomHex(16)) {
    // A port that another instance took at the same moment: the instance moves to another one.
    const std::string out = run(R"(for attempt in 1 2 3 4 5; do
                                     p=$(fb_free_port) && fb_instance_create "$QRN_ROOT" "$p" "$QRN_PW" &&
                                     fb_server_start "$QRN_ROOT" "$p" && echo "port=$p" && break
                                   done)");
    const std::size_t at = out.rfind("port=");
    if (at == std::string::npos) {
        std::ifstream log(root_ + "/server.out");
        const std::string serverOut{std::istreambuf_iterator<char>(log),
                                    std::istreambuf_iterator<char>()};
        throw std::runtime_error("the private server did not start:\n" + out + serverOut);
    }
    port_ = std::stoi(out.substr(at + 5));
}

PrivateServer::~PrivateServer() {
    releasePort();
    try {
        run(R"(fb_server_stop "$QRN_ROOT"; rm -rf "$QRN_ROOT")");
    } catch (...) {
    }
}

void PrivateServer::createTextDatabase(const std::string& name) {
    const std::string out = run("ISC_PASSWORD=$QRN_PW fb_create_textdb \"$QRN_ROOT\" " +
                                std::to_string(port_) + " \"$QRN_ROOT/data/" + name + ".fdb\" '" +
                                QUARRION_SOURCE_DIR + "/sql' && echo created");
    if (out.find("created") == std::string::npos)
        throw std::runtime_error("cannot create the private text database:\n" + out);
}

std::string PrivateServer::connectionString(const std::string& database) const {
    return "localhost/" + std::to_string(port_) + ":" + root_ + "/data/" + database + ".fdb";
}

void PrivateServer::kill() {
    std::ifstream f(root_ + "/server.pid");
    pid_t pid = 0;
    f >> pid;
    if (pid <= 0) throw std::runtime_error("no server pid in " + root_);
    ::kill(pid, SIGKILL);
    // The server runs in a session of its own, not as our child: wait for its /proc entry to go
    // (or turn into a zombie of its parent).
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidField, comm, state;
        if (!(stat >> pidField >> comm >> state) || state == "Z" || state == "X") break;
        usleep(10000);
    }
}

bool PrivateServer::killHoldingThePort() {
    kill();
    // Other tests start servers on free ports all the time: one could take this port while
    // the server is down, and a connect meant to find no server would reach it. Bound without
    // SO_REUSEADDR and not listening, the socket refuses connections as a stopped server does,
    // and no other socket can be bound to the port (a server's SO_REUSEADDR does not get past
    // a socket without it).
    // The process counts as gone once its main thread is a zombie, while its other threads may
    // still be closing its files, the listening socket among them: the bind is tried for up to
    // five seconds.
    releasePort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; tries < 500 && held_ < 0; ++tries) {
        if (tries > 0) usleep(10000);
        held_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (held_ >= 0 &&
            ::bind(held_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            releasePort();
    }
    return held_ >= 0;
}

void PrivateServer::releasePort() {
    if (held_ >= 0) ::close(held_);
    held_ = -1;
}

void PrivateServer::start() {
    releasePort();
    const std::string out =
        run("fb_server_start \"$QRN_ROOT\" " + std::to_string(port_) + " && echo started");
    if (out.find("started") == std::string::npos)
        throw std::runtime_error("the private server did not start again:\n" + out);
}

void PrivateServer::stop() { run(R"(fb_server_stop "$QRN_ROOT")"); }

std::string PrivateServer::gfix(const std::string& switches, const std::string& database) {
    const std::string logPath = root_ + "/log/firebird3.0.log";
    std::ifstream before(logPath, std::ios::ate);
    const std::streamoff seen = before ? static_cast<std::streamoff>(before.tellg()) : 0;
    const std::string out =
        run(R"((fb_client_env "$QRN_ROOT" && ISC_USER=SYSDBA ISC_PASSWORD=$QRN_PW gfix )" +
            switches + " \"" + connectionString(database) + R"(" 2>&1); echo "gfix rc=$?")");
    std::ifstream after(logPath);
    after.seekg(seen);
    const std::string logged{std::istreambuf_iterator<char>(after),
                             std::istreambuf_iterator<char>()};
    return out + logged;
}

std::string PrivateServer::run(const std::string& script) const {
    // The password and root go to the child through its environment only.
    setenv("QRN_ROOT", root_.c_str(), 1);
    setenv("QRN_PW", password_.c_str(), 1);
    const std::string command = std::string("bash -c 'source \"") + QUARRION_SOURCE_DIR +
                                "/scripts/fbserver.sh\" && " +
                                [&] {
                                    std::string s;
                                    for (char c : script)
                                        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
                                    return s;
                                }() +
                                "'";
    std::string output;
    runCommand(command, &output);
    unsetenv("QRN_PW");
    unsetenv("QRN_ROOT");
    return output;
}

ServerConnection::ServerConnection(const PrivateServer& server, const std::string& database,
                                   const std::string& name)
    : prompt(server.connectionString(database), server.password()), connection(name) {
    connection.setLoginPrompt(&prompt);
    connection.connect();
}

} // namespace quarrion::test
