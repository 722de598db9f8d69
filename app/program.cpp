#include "app/program.h"

#include "app/mainwindow.h"
#include "db/attach.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quarrion::app {

namespace {

sigset_t exitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void blockExitSignals() {
    const sigset_t set = exitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int runUntilClosed(TForm1& window) {
    const sigset_t set = exitSignals();
    const int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    std::unique_ptr<QSocketNotifier> notifier;
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [fd, &window] {
            signalfd_siginfo info{};
            bool any = false;
            while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
            if (any) window.requestExit();
        });
    }
    // The start-up runs inside show(); a signal that came meanwhile is read once the event
    // loop runs, and a start-up that was asked to end has its close waiting there.
    window.show();
    QApplication::exec();
    notifier.reset();
    if (fd >= 0) ::close(fd);
    return 0;
}

void endProcess(int code) {
    std::fflush(nullptr);
    if (db::attemptsStillRunning()) ::_exit(code);
    std::exit(code);
}

} // namespace quarrion::app
