#include "tests/support/listener.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quarrion::test {

using namespace std::chrono_literals;

Listener::Listener(Kind kind) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(fd_, kind == Kind::Silent ? 16 : 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
    if (kind == Kind::Silent) {
        thread_ = std::thread([this] { serveSilently(); });
    } else {
        // Connections of our own fill the accept queue; the kernel then drops every further
        // connection request, as a host behind a dropping firewall does.
        for (int i = 0; i < 2; ++i) {
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
        std::this_thread::sleep_for(200ms);
    }
}

Listener::~Listener() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int c : fillers_) close(c);
    for (int c : accepted_) close(c);
    close(fd_);
}

std::string Listener::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

void Listener::serveSilently() {
    while (!stop_) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        accepted_.push_back(c);
        timeval tv{0, 200000};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[4096];
        // Reads what the client sends and never answers (until the next client comes, which
        // the server of a refused attempt would not see either).
        for (auto until = std::chrono::steady_clock::now() + 1s;
             !stop_ && std::chrono::steady_clock::now() < until;) {
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                received_.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            }
        }
    }
}

} // namespace quarrion::test
