// Text insertion: the editor's text, stored once or a chosen number of times, each pass
// committed on its own.
#include "ops/textinsert.h"

#include "db/errors.h"
#include "db/statement.h"
#include "db/text.h"
#include "ops/encoding.h"
#include "ops/language.h"
#include "ops/ownstatement.h"
#include "ops/sql.h"

#include <QTextBlock>
#include <QTextDocument>
#include <limits>

namespace quarrion::ops {

namespace {
constexpr std::size_t kMaxTextBytes = 32000;

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= '0' && u <= '9')
        v = u - '0';
    else if (u >= 'a' && u <= 'f')
        v = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        v = u - 'A' + 10;
    return v < base ? v : -1;
}

// The editor's text exactly as it holds it, its lines joined by CR LF. The document's
// plain-text export would not do: it turns no-break spaces into blanks and line separators
// into line breaks.
QString editorText(const QPlainTextEdit* editor) {
    const QTextDocument* document = editor->document();
    QString text;
    for (QTextBlock line = document->begin(); line.isValid(); line = line.next()) {
        if (line != document->begin()) text += QStringLiteral("\r\n");
        text += line.text();
    }
    return text;
}
} // namespace

std::int32_t repetitionCount(const QString& text) {
    // Leading blanks, one sign, then decimal digits, or hexadecimal ones after "$" or "0x".
    // Anything else, or a value outside 32 bits, gives 1.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == n) return 1;
    long long value = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0) return 1;
        value = value * base + d;
        if (value > 2147483648LL) return 1;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return 1;
    return static_cast<std::int32_t>(value);
}

void insertText(const TextInsertControls& controls, db::Statement& work, ResultsLog& log) {
    const std::int32_t count = repetitionCount(controls.count->text());
    work.close();
    work.setSql(sql::InsertText::kSql);
    work.prepare();
    work.param(sql::InsertText::param("RefLang"))
        .setInt(selectedLanguageId(controls.language, controls.readLanguages));
    // The editor's lines joined by CR LF, cut to the limit on a character boundary.
    const QString typed = editorText(controls.text);
    const std::string whole = toBytes(typed);
    const std::string value = db::cutUtf8Bytes(whole, kMaxTextBytes);
    if (value.size() < whole.size())
        log.append(QString("Text cut to %1 of its %2 bytes (at most %3 bytes are stored)")
                       .arg(value.size())
                       .arg(whole.size())
                       .arg(kMaxTextBytes));
    work.param(sql::InsertText::param("RefTxt")).setString(value);
    work.param(sql::InsertText::param("PriorText")).clear();
    const OwnStatement own(work);
    bool failed = false;
    bool stopped = false;
    try {
        for (std::int32_t i = 1; i <= count; ++i) {
            own.check();
            work.execute();
            log.append(QString("Text added #%1 of %2").arg(i).arg(count));
            // The program is ending: the series stops after this pass.
            if (i < count && !log.nextPass()) {
                stopped = true;
                break;
            }
        }
    } catch (const db::Error& e) {
        failed = true;
        log.append(" -- Error adding text: " + fromBytes(e.what()));
    }
    // A count of 0 or less asks for no pass: nothing is stored, and the log says so rather
    // than nothing at all.
    if (count <= 0) log.append(QString("No text added: the repetition count is %1").arg(count));
    work.close();
    // After a failure or a stop the text stays, so that the user does not lose what was not
    // stored; so it does when no pass was asked for. So does a text that changed while the
    // series ran (a drop, an accessibility client's edit): what was added to it was never
    // stored.
    if (count > 0 && !failed && !stopped && editorText(controls.text) == typed)
        controls.text->clear();
}

} // namespace quarrion::ops
