// Placeholder until the operation is written.
#include "ops/statistics.h"
namespace quarrion::ops {
void refreshStatistics(const StatisticControls&, db::Statement&, ResultsLog&) {}
} // namespace quarrion::ops
