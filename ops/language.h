// Language entries in the three language selectors: each item shows a language's name and
// keeps its Id.
#pragma once

#include <QComboBox>
#include <cstdint>

namespace quarrion::ops {

// Adds an item that shows name and keeps id, at the end of the selector.
void addLanguage(QComboBox* selector, std::int32_t id, const QString& name);

// The Id kept beside the selected item; ListIndexError(-1) when nothing is selected.
std::int32_t selectedLanguageId(const QComboBox* selector);

} // namespace quarrion::ops
