// A loopback TCP relay in front of the test server that can cut its connections on demand: a
// network failure in the middle of a client call, at a point the test chooses by the number
// of bytes the client has sent.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace quarrion::test {

class CuttingRelay {
public:
    explicit CuttingRelay(int serverPort);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    // "127.0.0.1/PORT": the host part of a connection string that goes through the relay.
    std::string host() const;
    // Cuts every relayed connection once the clients have sent this many bytes more.
    void cutAfter(std::size_t bytes);
    // From now on carries nothing in either direction, and closes nothing: a network that has
    // gone silent.
    void stall();

private:
    void run();

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int serverPort_;
    int port_ = 0;
    std::atomic<std::size_t> sent_{0};
    std::atomic<std::size_t> limit_{static_cast<std::size_t>(-1)};
    std::atomic<bool> stalled_{false};
    std::thread thread_;
};

} // namespace quarrion::test
