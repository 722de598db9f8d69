// Language entries in the language selectors.
#include "ops/language.h"

#include "db/errors.h"
#include "db/statement.h"
#include "ops/encoding.h"
#include "ops/sql.h"

namespace quarrion::ops {

void addLanguage(QComboBox* selector, std::int32_t id, const QString& name) {
    selector->addItem(name, QVariant(static_cast<int>(id)));
}

std::int32_t selectedLanguageId(const QComboBox* selector, const LanguageReader& readLanguages) {
    if (selector->currentIndex() < 0 && readLanguages) readLanguages();
    const int index = selector->currentIndex();
    if (index < 0) throw db::ListIndexError(index);
    return selector->itemData(index).toInt();
}

void loadLanguages(db::Statement& cursor, std::initializer_list<QComboBox*> selectors) {
    for (QComboBox* selector : selectors) selector->clear();
    try {
        cursor.open();
        while (!cursor.eof()) {
            for (QComboBox* selector : selectors)
                addLanguage(selector, cursor.field(sql::Languages::kId).asInt(),
                            fromBytes(cursor.field(sql::Languages::kName).asString()));
            cursor.next();
        }
    } catch (...) {
        // A selector selects its first entry by itself as it is added; the entries read
        // before a failure stay unselected.
        for (QComboBox* selector : selectors) selector->setCurrentIndex(-1);
        throw;
    }
    for (QComboBox* selector : selectors)
        if (selector->count() > 0) selector->setCurrentIndex(0);
}

} // namespace quarrion::ops
