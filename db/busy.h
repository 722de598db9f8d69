// The busy state: every connect, prepare, execute, open, fetch, close and commit runs inside
// one, and the window shows the database-wait pointer meanwhile.
#pragma once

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
};

} // namespace quarrion::db
