// Statistics: three counts, one statement each, into the three labels.
#include "ops/statistics.h"

#include "db/errors.h"
#include "db/statement.h"
#include "ops/encoding.h"
#include "ops/sql.h"

namespace quarrion::ops {

namespace {
// A count shows in its label and is what the label reports to assistive technology: the
// label's accessible name is the caption beside it, its description the count.
void showCount(QLabel* label, const QString& count) {
    label->setText(count);
    label->setAccessibleDescription(count);
}
} // namespace

void refreshStatistics(const StatisticControls& controls, db::Statement& work, ResultsLog& log) {
    const std::pair<QLabel*, const char*> counts[] = {
        {controls.texts, sql::Counts::kTexts},
        {controls.stopWords, sql::Counts::kStopWords},
        {controls.keyWords, sql::Counts::kKeyWords},
    };
    for (const auto& [label, sql] : counts) showCount(label, QString());
    try {
        for (const auto& [label, sql] : counts) {
            work.close();
            work.setSql(sql);
            work.prepare();
            work.open();
            showCount(label, QString::number(work.column(0).asInt()) + '.');
        }
        log.append("statistic refreshed");
    } catch (const db::Error& e) {
        log.append(" -- Error refreshing statistic: " + fromBytes(e.what()));
    }
    work.close();
}

} // namespace quarrion::ops
