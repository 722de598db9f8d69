// Text insertion: stores the editor's text once or a chosen number of times.
#pragma once

#include "ops/language.h"
#include "ops/resultslog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdint>

namespace quarrion::db {
class Statement;
}

namespace quarrion::ops {

struct TextInsertControls {
    QComboBox* language;
    QLineEdit* count;
    QPlainTextEdit* text;
    LanguageReader readLanguages = {};
};

// The repetition count: the standard integer conversion, 1 when it fails.
std::int32_t repetitionCount(const QString& text);

void insertText(const TextInsertControls& controls, db::Statement& work, ResultsLog& log);

} // namespace quarrion::ops
