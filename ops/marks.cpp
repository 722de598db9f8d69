// The marks of the hit display.
#include "ops/marks.h"

#include "keywords/keywords.h"

#include <string_view>

namespace quarrion::ops {

bool SearchTerms::matches(const std::string& keyWord) const {
    if (stopWords.count(keyWord)) return false;
    if (exact.count(keyWord)) return true;
    // The prefixes are ordered: only those not after the key word can start it.
    for (auto it = prefixes.begin(); it != prefixes.end() && *it <= keyWord; ++it)
        if (keyWord.compare(0, it->size(), *it) == 0) return true;
    return false;
}

QList<Mark> findMarks(const QString& text, const SearchTerms& terms) {
    QList<Mark> marks;
    if (terms.exact.empty() && terms.prefixes.empty()) return marks;
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.constData()),
                                    static_cast<std::size_t>(text.size()));
    for (const keywords::KeyWord& k : keywords::split(units))
        if (terms.matches(k.word))
            marks.push_back(
                {static_cast<qsizetype>(k.begin), static_cast<qsizetype>(k.end - k.begin)});
    return marks;
}

} // namespace quarrion::ops
