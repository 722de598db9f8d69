// Placeholder until the operation is written.
#include "ops/stopwords.h"
namespace quarrion::ops {
std::vector<std::string> splitStopWordFile(const std::string&) { return {}; }
void selectStopWordFile(QLineEdit*, QFileDialog*) {}
void importStopWords(QLineEdit*, QComboBox*, db::Statement&, ResultsLog&) {}
} // namespace quarrion::ops
