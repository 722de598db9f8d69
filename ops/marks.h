// The marks of the hit display: where in a shown text the words stand that the last search
// found, by the text database's key-word rule.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <set>
#include <string>

namespace quarrion::ops {

// What a search matched, as the search procedure reads its word: the exact key words, the
// prefixes (a word directly followed by '*'), and the stop words of the search's language that
// start with any of them. The search leaves stop words out: an exact term that is a stop word
// matches nothing, and a prefix matches no stop word.
struct SearchTerms {
    std::set<std::string> exact;
    std::set<std::string> prefixes;
    std::set<std::string> stopWords;

    // Whether the search matched this key word (folded and cut as the key-word rule gives it).
    bool matches(const std::string& keyWord) const;
};

// One mark: a run of word characters, in UTF-16 code units of the text.
struct Mark {
    qsizetype begin = 0;
    qsizetype length = 0;
    bool operator==(const Mark&) const = default;
};

// Every key word of the text that the search matched, in text order.
QList<Mark> findMarks(const QString& text, const SearchTerms& terms);

} // namespace quarrion::ops

Q_DECLARE_METATYPE(quarrion::ops::SearchTerms)
