// Language entries in the language selectors.
#include "ops/language.h"

#include "db/errors.h"

namespace quarrion::ops {

void addLanguage(QComboBox* selector, std::int32_t id, const QString& name) {
    selector->addItem(name, QVariant(static_cast<int>(id)));
}

std::int32_t selectedLanguageId(const QComboBox* selector) {
    const int index = selector->currentIndex();
    if (index < 0) throw db::ListIndexError(index);
    return selector->itemData(index).toInt();
}

} // namespace quarrion::ops
