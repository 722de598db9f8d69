// TCP listeners on 127.0.0.1 that are not a Firebird server: one that takes every connection
// and never answers, one whose connection requests are never taken (its backlog is full, so
// the kernel drops them, as a host behind a dropping firewall does).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarrion::test {

// A TCP listener on 127.0.0.1 with a port of the kernel's choosing.
class Listener {
public:
    enum class Kind { Silent, NeverAccepts };
    explicit Listener(Kind kind);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    std::string database() const { return "127.0.0.1/" + std::to_string(port_) + ":vellumdb"; }
    // What the clients sent, all connections together.
    std::string received();

private:
    void serveSilently();

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> fillers_, accepted_;
    std::mutex mutex_;
    std::string received_;
};

} // namespace quarrion::test
