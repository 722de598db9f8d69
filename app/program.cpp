#include "app/program.h"

#include "app/mainwindow.h"
#include "db/attach.h"
#include "db/busy.h"
#include "db/connection.h"

#include <QApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace quarrion::app {

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t exitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kExitSignals) sigaddset(&set, signal);
    return set;
}

// The exit signals that the program's starter set to be ignored (nohup ignores SIGHUP, a shell
// script's background job SIGINT): they stay without effect. They are blocked all the same, so
// that the handlers that the client library installs at its first attach (over an ignored
// disposition too) never run, and a blocked signal is kept pending even when ignored: the
// watcher reads it and drops it.
sigset_t& ignoredAtStart() {
    static sigset_t set;
    return set;
}

// Reads SIGTERM, SIGINT and SIGHUP on a thread of its own, so that they are seen also while the
// window's thread waits in a database call. Each asks the window to end, through its event
// loop, which takes it between two calls. A call that is still the same one kGrace after the
// signal has its work stopped on the server (it fails, and the operation ends with its error
// line); one that still does not return after another kGrace (a server or network that does
// not answer) has its connection cut, so that the window's thread can end the program. Every
// call of a working server and network ends well within kGrace, so no call that would have
// ended is stopped, and the pass it belongs to is never cut in half by the end.
class ExitSignalWatcher {
public:
    static constexpr std::chrono::milliseconds kGrace{2000};
    static constexpr int kPollMs = 50;

    explicit ExitSignalWatcher(TForm1& window) : window_(&window) {
        const sigset_t set = exitSignals();
        signals_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (signals_ >= 0 && stop_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~ExitSignalWatcher() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // An eventfd takes the write at once (short of a signal): the thread wakes and ends.
            while (::write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
        if (signals_ >= 0) ::close(signals_);
        if (stop_ >= 0) ::close(stop_);
    }
    ExitSignalWatcher(const ExitSignalWatcher&) = delete;
    ExitSignalWatcher& operator=(const ExitSignalWatcher&) = delete;

private:
    // Waits for a signal or the stop, at most timeoutMs (-1: for ever); false on the stop.
    bool wait(int timeoutMs, bool* signalled) {
        pollfd fds[] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
        *signalled = false;
        const int n = ::poll(fds, 2, timeoutMs);
        if (n > 0 && (fds[1].revents & POLLIN)) return false;
        if (n > 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo info{};
            while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                if (sigismember(&ignoredAtStart(), static_cast<int>(info.ssi_signo)) != 1)
                    *signalled = true;
        }
        return true;
    }

    void run() {
        bool signalled = false;
        while (wait(-1, &signalled))
            if (signalled) break;
        if (!signalled) return;
        QMetaObject::invokeMethod(
            window_, [window = window_] { window->requestExit(); }, Qt::QueuedConnection);
        // From now on, a call that stays the same one for kGrace is stopped, and after another
        // kGrace cut off. Further signals ask for nothing more.
        std::uint64_t watched = 0;
        auto since = std::chrono::steady_clock::now();
        int steps = 0;
        while (wait(kPollMs, &signalled)) {
            const std::uint64_t call = db::Busy::running();
            const auto now = std::chrono::steady_clock::now();
            if (call != watched) {
                watched = call;
                since = now;
                steps = 0;
                continue;
            }
            if (call == 0 || steps == 2 || now - since < kGrace * (steps + 1)) continue;
            db::Connection::cancelCalls(steps == 0 ? db::Connection::Cancel::Raise
                                                   : db::Connection::Cancel::Abort);
            ++steps;
        }
    }

    TForm1* window_;
    int signals_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

} // namespace

void blockExitSignals() {
    sigset_t& ignored = ignoredAtStart();
    sigemptyset(&ignored);
    for (const int signal : kExitSignals) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            sigaddset(&ignored, signal);
    }
    const sigset_t set = exitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int runUntilClosed(TForm1& window) {
    const ExitSignalWatcher watcher(window);
    // The start-up runs inside show(); a signal that came meanwhile is taken once the event
    // loop runs (or the connect lets events through), and a start-up that was asked to end has
    // its close waiting there.
    window.show();
    QApplication::exec();
    return 0;
}

void endProcess(int code) {
    std::fflush(nullptr);
    if (db::attemptsStillRunning()) ::_exit(code);
    std::exit(code);
}

} // namespace quarrion::app
