// Stop-word import: choosing the list file and importing it line by line.
#pragma once

#include "ops/resultslog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <string>
#include <vector>

namespace quarrion::db {
class Statement;
}

namespace quarrion::ops {

// Splits the bytes of a stop-word list file into its lines.
std::vector<std::string> splitStopWordFile(const std::string& bytes);

// The file choice: proposes the path field's text, writes the chosen path back.
void selectStopWordFile(QLineEdit* path, QFileDialog* dialog);

// The import of the file named by the path field for the selected language.
void importStopWords(QLineEdit* path, QComboBox* language, db::Statement& work, ResultsLog& log);

} // namespace quarrion::ops
