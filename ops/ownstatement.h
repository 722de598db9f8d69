// A long operation's hold on the work statement: every pass runs the statement that the
// operation prepared itself, never one that something else left there.
#pragma once

#include "db/errors.h"
#include "db/statement.h"

#include <cstdint>

namespace quarrion::ops {

class OwnStatement {
public:
    // Taken right after the operation's own prepare.
    explicit OwnStatement(const db::Statement& work)
        : work_(work), generation_(work.sqlGeneration()) {}

    // Fails when the statement's SQL text was replaced since, so that no pass runs (and is
    // reported) on another operation's statement.
    void check() const {
        if (work_.sqlGeneration() != generation_)
            throw db::LayerError("The work statement " + work_.name() +
                                 " was replaced by another operation");
    }

private:
    const db::Statement& work_;
    std::uint64_t generation_;
};

} // namespace quarrion::ops
