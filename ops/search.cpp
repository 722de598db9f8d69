// Placeholder until the operation is written.
#include "ops/search.h"
namespace quarrion::ops {
void searchWord(const SearchControls&, db::Statement&, ResultsLog&) {}
void showHit(QListWidget*, QPlainTextEdit*, db::Statement&, ResultsLog&) {}
} // namespace quarrion::ops
