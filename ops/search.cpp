// Word search and hit display through the work statement.
#include "ops/search.h"

#include "db/errors.h"
#include "db/statement.h"
#include "ops/encoding.h"
#include "ops/language.h"

#include <QLocale>
#include <QSignalBlocker>
#include <chrono>

namespace quarrion::ops {

namespace {
const char* kSearch = R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH(:"Word", :"RefLanguage"))";
const char* kShowText = R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = :"RefText")";

// Seconds with five decimals and the user's decimal separator.
QString seconds(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 5);
}

// A text view shows CR LF (and a lone CR) as one line break.
QString forTextView(const std::string& bytes) {
    QString text = fromBytes(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace('\r', '\n');
    return text;
}
} // namespace

void searchWord(const SearchControls& c, db::Statement& work, ResultsLog& log) {
    {
        // Emptying the list is no selection by the user: the hit display must not run.
        const QSignalBlocker blocker(c.hits);
        c.hits->clear();
    }
    c.textView->clear();
    // Elapsed time from a monotonic clock: setting the clock cannot disturb the figures.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    try {
        work.close();
        work.setSql(kSearch);
        work.prepare();
        log.append(" after prepare " + seconds(elapsed()) + " sec. ");
        work.param(0).setString(toBytes(c.word->text()));
        work.param(1).setInt(selectedLanguageId(c.language));
        work.open();
        log.append(" after open " + seconds(elapsed()) + " sec. ");
        int hits = 0;
        while (!work.eof()) {
            if (c.displayResult->isChecked()) {
                const std::int32_t id = work.column(0).asInt();
                auto* item = new QListWidgetItem(fromBytes(work.column(0).asString()));
                item->setData(Qt::UserRole, id);
                c.hits->addItem(item);
            }
            ++hits;
            work.next();
        }
        work.close();
        const QString word = c.word->text();
        const double total = elapsed();
        const QString plan = fromBytes(work.plan());
        log.append(QString::number(hits) + ". hits for \"" + word + "\" in " + seconds(total) +
                   " sec. (Plan: " + plan + ")");
    } catch (const db::Error& e) {
        log.append(" -- Error searching word: " + fromBytes(e.what()));
    }
    work.close();
}

void showHit(QListWidget* hits, QPlainTextEdit* textView, db::Statement& work, ResultsLog& log) {
    std::int32_t id = 0;
    try {
        work.close();
        work.setSql(kShowText);
        work.prepare();
        const QList<QListWidgetItem*> selected = hits->selectedItems();
        if (selected.isEmpty()) throw db::ListIndexError(-1);
        id = selected.first()->data(Qt::UserRole).toInt();
        work.param(0).setInt(id);
        work.open();
        if (work.eof()) {
            // The text went after the search: say so rather than show an empty text.
            textView->clear();
            throw db::Error("No text has the Id " + std::to_string(id));
        }
        textView->setPlainText(forTextView(work.column(0).asString()));
        work.close();
        log.append(QString("Text #%1 showed").arg(id));
    } catch (const db::Error& e) {
        log.append(QString(" -- Error showing text #%1: ").arg(id) + fromBytes(e.what()));
    }
    work.close();
}

} // namespace quarrion::ops
