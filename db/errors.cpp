// The failure types that carry a message of their own.
#include "db/errors.h"

namespace quarrion::db {

ListIndexError::ListIndexError(int index)
    : Error("List index out of bounds (" + std::to_string(index) + ")") {}

SilentAbort::SilentAbort() : Error(kOperationAborted) {}

} // namespace quarrion::db
