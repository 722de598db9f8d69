#include "app/resultslogedit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace quarrion::app {

ResultsLogEdit::ResultsLogEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void ResultsLogEdit::append(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // In the document a line is a block; the text ends with a line break exactly when its
    // last block is empty.
    const bool lastLineEmpty = document()->lastBlock().text().isEmpty();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lastLineEmpty ? lines + QLatin1Char('\n') : QLatin1Char('\n') + lines);
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace quarrion::app
