// Word search and hit display through the work statement.
#include "ops/search.h"

#include "db/errors.h"
#include "db/statement.h"
#include "ops/encoding.h"
#include "ops/language.h"
#include "ops/marks.h"
#include "ops/sql.h"

#include <QColor>
#include <QLocale>
#include <QSignalBlocker>
#include <QTextCursor>
#include <chrono>

namespace quarrion::ops {

namespace {
// The hit list keeps the terms of the search that filled it, so that the hit display marks
// what that search found, whatever the search field holds by then.
const char* kTermsProperty = "quarrionSearchTerms";

// Reads the terms of the search that just ran; on a failure the hits get no marks, and the
// log says why.
void rememberTerms(QListWidget* hits, const std::string& word, std::int32_t language,
                   db::Statement& work, ResultsLog& log) {
    try {
        work.close();
        work.setSql(sql::SearchTerms::kSql);
        work.prepare();
        work.param(sql::SearchTerms::param("Word")).setString(word);
        work.param(sql::SearchTerms::param("RefLanguage")).setInt(language);
        SearchTerms terms;
        for (work.open(); !work.eof(); work.next()) {
            const std::string term = work.column(sql::SearchTerms::Columns::Word).asString();
            (work.column(sql::SearchTerms::Columns::IsPrefix).asInt() == 1 ? terms.prefixes
                                                                           : terms.exact)
                .insert(term);
            if (!work.column(sql::SearchTerms::Columns::FoldedWord).isNull()) {
                // Trailing blanks do not count when the procedure compares a stop word.
                std::string stop = work.column(sql::SearchTerms::Columns::FoldedWord).asString();
                stop.erase(stop.find_last_not_of(' ') + 1);
                terms.stopWords.insert(stop);
            }
        }
        work.close();
        hits->setProperty(kTermsProperty, QVariant::fromValue(terms));
    } catch (const db::Error& e) {
        log.append(" -- Error reading the search terms to mark: " + fromBytes(e.what()));
    }
}

// Gives every mark a background and brings the first one into view.
void showMarks(QPlainTextEdit* view, const QList<Mark>& marks) {
    QTextCharFormat format;
    format.setBackground(QColor(0xFF, 0xD5, 0x4F));
    format.setForeground(QColor(Qt::black)); // legible on the mark in dark themes too
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(marks.size());
    for (const Mark& m : marks) {
        QTextCursor cursor(view->document());
        cursor.setPosition(static_cast<int>(m.begin));
        cursor.setPosition(static_cast<int>(m.begin + m.length), QTextCursor::KeepAnchor);
        selections.push_back({cursor, format});
    }
    view->setExtraSelections(selections);
    if (marks.isEmpty()) return;
    QTextCursor first(view->document());
    first.setPosition(static_cast<int>(marks.first().begin));
    view->setTextCursor(first);
    view->centerCursor();
}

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
    c.hits->setProperty(kTermsProperty, QVariant());
    c.textView->setExtraSelections({});
    c.textView->clear();
    // Elapsed time from a monotonic clock: setting the clock cannot disturb the figures.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    try {
        work.close();
        work.setSql(sql::Search::kSql);
        work.prepare();
        log.append(" after prepare " + seconds(elapsed()) + " sec. ");
        // The word as searched: the final line names it, also when the field changed while
        // the search ran (a drop, an accessibility client's edit).
        const QString searched = c.word->text();
        const std::string word = toBytes(searched);
        work.param(sql::Search::param("Word")).setString(word);
        const std::int32_t language = selectedLanguageId(c.language, c.readLanguages);
        work.param(sql::Search::param("RefLanguage")).setInt(language);
        work.open();
        log.append(" after open " + seconds(elapsed()) + " sec. ");
        int hits = 0;
        while (!work.eof()) {
            if (c.displayResult->isChecked()) {
                const db::Column hit = work.column(sql::Search::Columns::RefText);
                const std::int32_t id = hit.asInt();
                auto* item = new QListWidgetItem(fromBytes(hit.asString()));
                item->setData(Qt::UserRole, id);
                c.hits->addItem(item);
            }
            ++hits;
            work.next();
        }
        work.close();
        const double total = elapsed();
        const QString plan = fromBytes(work.plan());
        log.append(QString::number(hits) + ". hits for \"" + searched + "\" in " + seconds(total) +
                   " sec. (Plan: " + plan + ")");
        if (c.hits->count() > 0) rememberTerms(c.hits, word, language, work, log);
    } catch (const db::Error& e) {
        log.append(" -- Error searching word: " + fromBytes(e.what()));
    }
    work.close();
}

void showHit(QListWidget* hits, QPlainTextEdit* textView, db::Statement& work, ResultsLog& log) {
    std::int32_t id = 0;
    try {
        work.close();
        work.setSql(sql::ShowText::kSql);
        work.prepare();
        const QList<QListWidgetItem*> selected = hits->selectedItems();
        if (selected.isEmpty()) throw db::ListIndexError(-1);
        id = selected.first()->data(Qt::UserRole).toInt();
        work.param(sql::ShowText::param("RefText")).setInt(id);
        work.open();
        if (work.eof()) {
            // The text went after the search: say so rather than show an empty text.
            textView->setExtraSelections({});
            textView->clear();
            throw db::Error("No text has the Id " + std::to_string(id));
        }
        const QString text = forTextView(work.column(sql::ShowText::Columns::Text).asString());
        textView->setPlainText(text);
        showMarks(textView, findMarks(text, hits->property(kTermsProperty).value<SearchTerms>()));
        work.close();
        log.append(QString("Text #%1 showed").arg(id));
    } catch (const db::Error& e) {
        log.append(QString(" -- Error showing text #%1: ").arg(id) + fromBytes(e.what()));
    }
    work.close();
}

} // namespace quarrion::ops
