// Placeholder until the operation is written.
#include "ops/textinsert.h"
namespace quarrion::ops {
std::int32_t repetitionCount(const QString&) { return 1; }
void insertText(const TextInsertControls&, db::Statement&, ResultsLog&) {}
} // namespace quarrion::ops
