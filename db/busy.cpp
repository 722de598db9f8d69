// The busy state's count and hooks.
#include "db/busy.h"

#include <atomic>

namespace quarrion::db {

namespace {
int busyDepth = 0;
std::uint64_t busyCount = 0;
// Read by other threads; written only by the thread that makes the database calls.
std::atomic<std::uint64_t> busyRunning{0};
std::function<void()> busyEnter;
std::function<void()> busyLeave;
} // namespace

Busy::Busy() {
    if (busyDepth++ == 0) {
        busyRunning = ++busyCount;
        if (busyEnter) busyEnter();
    }
}

Busy::~Busy() {
    if (--busyDepth == 0) {
        busyRunning = 0;
        if (busyLeave) busyLeave();
    }
}

void Busy::setHooks(std::function<void()> enter, std::function<void()> leave) {
    busyEnter = std::move(enter);
    busyLeave = std::move(leave);
}

int Busy::depth() { return busyDepth; }

std::uint64_t Busy::running() noexcept { return busyRunning; }

} // namespace quarrion::db
