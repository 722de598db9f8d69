// Language entries in the three language selectors: each item shows a language's name and
// keeps its Id; the start-up fills them from the language cursor.
#pragma once

#include <QComboBox>
#include <cstdint>
#include <initializer_list>

namespace quarrion::db {
class Statement;
}

namespace quarrion::ops {

// Empties the selectors, opens the language cursor and adds every language it reads to each
// of them, in the order read; then each selects its first entry. On a failure the entries read
// before it stay, none selected, and the failure goes on to the caller. The cursor is left open
// at its end.
void loadLanguages(db::Statement& cursor, std::initializer_list<QComboBox*> selectors);

// Adds an item that shows name and keeps id, at the end of the selector.
void addLanguage(QComboBox* selector, std::int32_t id, const QString& name);

// The Id kept beside the selected item; ListIndexError(-1) when nothing is selected.
std::int32_t selectedLanguageId(const QComboBox* selector);

} // namespace quarrion::ops
