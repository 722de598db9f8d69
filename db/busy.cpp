// The busy state's count and hooks.
#include "db/busy.h"

namespace quarrion::db {

namespace {
int busyDepth = 0;
std::function<void()> busyEnter;
std::function<void()> busyLeave;
} // namespace

Busy::Busy() {
    if (busyDepth++ == 0 && busyEnter) busyEnter();
}

Busy::~Busy() {
    if (--busyDepth == 0 && busyLeave) busyLeave();
}

void Busy::setHooks(std::function<void()> enter, std::function<void()> leave) {
    busyEnter = std::move(enter);
    busyLeave = std::move(leave);
}

int Busy::depth() { return busyDepth; }

} // namespace quarrion::db
