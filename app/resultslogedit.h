// The results log: a multi-line text to which every operation appends its lines.
#pragma once

#include "ops/resultslog.h"

#include <QPlainTextEdit>

namespace quarrion::app {

class ResultsLogEdit : public QPlainTextEdit, public ops::ResultsLog {
    Q_OBJECT
public:
    explicit ResultsLogEdit(QWidget* parent = nullptr);

    // Appends text as the new last line: after the text when the log is empty or its last
    // line is empty, otherwise on a new line below what the user typed there. Line breaks in
    // the text (CR LF, LF or a lone CR) each start a new line. The caret goes to the end and
    // is scrolled into view; a selection is dropped.
    void append(const QString& text) override;
};

} // namespace quarrion::app
