// Statistics: three counts, one statement each, into the three labels.
#include "ops/statistics.h"

#include "db/errors.h"
#include "db/statement.h"
#include "ops/encoding.h"

namespace quarrion::ops {

void refreshStatistics(const StatisticControls& controls, db::Statement& work, ResultsLog& log) {
    const std::pair<QLabel*, const char*> counts[] = {
        {controls.texts, R"(SELECT Count("Id") FROM TXT_TEXT)"},
        {controls.stopWords, R"(SELECT Count("Id") FROM TXT_IGNORDEWORD)"},
        {controls.keyWords, R"(SELECT Count("Id") FROM TXT_KEYWORD)"},
    };
    for (const auto& [label, sql] : counts) label->setText(QString());
    try {
        for (const auto& [label, sql] : counts) {
            work.close();
            work.setSql(sql);
            work.prepare();
            work.open();
            label->setText(QString::number(work.column(0).asInt()) + '.');
        }
        log.append("statistic refreshed");
    } catch (const db::Error& e) {
        log.append(" -- Error refreshing statistic: " + fromBytes(e.what()));
    }
    work.close();
}

} // namespace quarrion::ops
