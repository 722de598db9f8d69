// Word search and hit display.
#pragma once

#include "ops/language.h"
#include "ops/resultslog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace quarrion::db {
class Statement;
}

namespace quarrion::ops {

struct SearchControls {
    QLineEdit* word;
    QComboBox* language;
    QCheckBox* displayResult;
    QListWidget* hits;
    QPlainTextEdit* textView;
    LanguageReader readLanguages = {};
};

// Searches the word, lists the hits (each item shows the text Id and keeps it as
// Qt::UserRole), logs the three times, the hit count and the plan.
void searchWord(const SearchControls& controls, db::Statement& work, ResultsLog& log);

// Shows the text of the selected hit in the text view.
void showHit(QListWidget* hits, QPlainTextEdit* textView, db::Statement& work, ResultsLog& log);

} // namespace quarrion::ops
