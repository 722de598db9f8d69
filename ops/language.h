// Language entries in the three language selectors: each item shows a language's name and
// keeps its Id; the start-up fills them from the language cursor.
#pragma once

#include <QComboBox>
#include <cstdint>
#include <functional>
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

// Reads the languages into the selectors when this run has not read them yet (the start-up's
// login was cancelled or failed, or its query failed); does nothing once a read has come
// through, also one that found no language. The window gives it to the operations that take a
// language.
using LanguageReader = std::function<void()>;

// The Id kept beside the selected item. When nothing is selected, readLanguages (if given)
// runs first, by then on a connection that the operation's prepare opened; ListIndexError(-1)
// when still nothing is selected. A failure of the read goes on to the caller.
std::int32_t selectedLanguageId(const QComboBox* selector,
                                const LanguageReader& readLanguages = {});

} // namespace quarrion::ops
