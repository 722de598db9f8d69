// The busy state: every connect, prepare, execute, open, fetch, close and commit runs inside
// one, and the window shows the database-wait pointer meanwhile.
#pragma once

#include <cstdint>
#include <functional>

namespace quarrion::db {

// Busy states nest; the hooks run when the outermost one begins and ends.
class Busy {
public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    static void setHooks(std::function<void()> enter, std::function<void()> leave);
    static int depth();

    // For another thread: the number of the outermost busy state that runs now, 0 when none
    // does. Each outermost busy state gets a number of its own, so that a watcher can tell one
    // call that has run all along from several short ones.
    static std::uint64_t running() noexcept;
};

} // namespace quarrion::db
