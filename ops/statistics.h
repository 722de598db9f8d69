// Statistics: the numbers of texts, stop words and key words.
#pragma once

#include "ops/resultslog.h"

#include <QLabel>

namespace quarrion::db {
class Statement;
}

namespace quarrion::ops {

struct StatisticControls {
    QLabel* texts;
    QLabel* stopWords;
    QLabel* keyWords;
};

void refreshStatistics(const StatisticControls& controls, db::Statement& work, ResultsLog& log);

} // namespace quarrion::ops
