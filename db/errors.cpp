// The failure types that carry a message of their own.
#include "db/errors.h"

namespace quarrion::db {

ListIndexError::ListIndexError(int index)
    : Error("List index out of bounds (" + std::to_string(index) + ")") {}

SilentAbort::SilentAbort() : Error(kOperationAborted) {}

bool isConnectionLost(const std::exception& e) noexcept {
    const auto* error = dynamic_cast<const DatabaseError*>(&e);
    return error && error->connectionLost();
}

} // namespace quarrion::db
