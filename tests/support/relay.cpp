// The cutting relay: one thread, poll over the listener and every pair of sockets.
#include "tests/support/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quarrion::test {

namespace {
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back for host() to
// hand out. The thread starts last because run() uses the listener and the wake pipe at once.
CuttingRelay::CuttingRelay(int serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe(wake_) != 0)
        throw std::runtime_error("the relay cannot listen on the loopback");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

// The byte gets run() out of a poll that has no timeout, stalled or not. The join comes before the
// closes, since the thread uses these descriptors until it ends.
CuttingRelay::~CuttingRelay() {
    const char stop = 's';
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string CuttingRelay::host() const { return "127.0.0.1/" + std::to_string(port_); }

// The limit is a running total over all connections: with 1000 client bytes relayed so far,
// cutAfter(50) sets it to 1050. It stays in force after a cut, so a later connection is cut at its
// first bytes unless a new limit is set.
void CuttingRelay::cutAfter(std::size_t bytes) { limit_ = sent_ + bytes; }

// The flag is set before the byte is written, so that the woken loop finds it when it rebuilds its
// poll set. Nothing clears it again.
void CuttingRelay::stall() {
    stalled_ = true;
    const char wake = 'w';
    (void)!write(wake_[1], &wake, 1);
}

// Each round builds the poll set afresh, then handles a wake byte, one new connection or the
// waiting data. The pairs belong to this thread alone and need no lock; other threads reach it
// through the atomics and the wake pipe.
void CuttingRelay::run() {
    struct Pair {
        int client, server;
    };
    std::vector<Pair> pairs;
    const auto closeAll = [&] {
        for (const Pair& p : pairs) {
            close(p.client);
            close(p.server);
        }
        pairs.clear();
    };
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        // A stalled relay reads nothing more: the bytes wait in the sockets.
        if (!stalled_)
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char why = 0;
            if (read(wake_[0], &why, 1) == 1 && why == 'w') continue;
            break;
        }
        // Also guards the indexing below: a poll set built while stalled has no entries for the
        // pairs.
        if (stalled_) continue;
        if (fds[1].revents & POLLIN) {
            const int client = accept(listener_, nullptr, nullptr);
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = loopback(serverPort_);
            if (client >= 0 && server >= 0 &&
                connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                pairs.push_back({client, server});
            } else {
                if (client >= 0) close(client);
                if (server >= 0) close(server);
            }
            continue; // the pairs changed under the poll set
        }
        bool cut = false;
        std::vector<Pair> alive;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair p = pairs[i];
            bool ok = true;
            for (const bool fromClient : {true, false}) {
                // Slots 0 and 1 are the wake pipe and the listener, so pair 1 has its client in
                // slot 4 and its server in slot 5.
                const pollfd& fd = fds[2 + 2 * i + (fromClient ? 0 : 1)];
                if (!ok || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                std::size_t room = sizeof buffer;
                // With the limit at 1050 and 1040 bytes sent, this read takes at most 10, which
                // are still forwarded; the next time a client socket is ready, room is 0 and the
                // cut follows. Bytes from the server are not counted.
                if (fromClient) room = std::min(room, limit_ > sent_ ? limit_ - sent_ : 0);
                const ssize_t n = room ? read(fd.fd, buffer, room) : 0;
                if (room == 0) cut = true;
                if (n <= 0) {
                    ok = false;
                    continue;
                }
                if (fromClient) sent_ += static_cast<std::size_t>(n);
                // send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a
                // closed peer into an error return, where SIGPIPE would end the whole test
                // process.
                for (ssize_t done = 0; ok && done < n;) {
                    const ssize_t w = send(fromClient ? p.server : p.client, buffer + done,
                                           static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
                    if (w <= 0) ok = false;
                    done += w;
                }
            }
            if (ok) {
                alive.push_back(p);
            } else {
                close(p.client);
                close(p.server);
            }
        }
        // Failed pairs are closed already and left out here, so closeAll does not close their
        // descriptors a second time.
        pairs = alive;
        if (cut) closeAll();
    }
    closeAll();
}

} // namespace quarrion::test
