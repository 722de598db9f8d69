// The benchmark's corpus (fortune-cookie files of the installed Debian packages), the stop-word
// lists, key-word statistics by the program's own key-word rule, and the automatic choice of
// the words to search.
#pragma once

#include "keywords/keywords.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quarrion::bench {

inline constexpr int kEnglish = 29;
inline constexpr int kGerman = 31;

struct Text {
    std::string body; // UTF-8, lines joined by CR LF as the program's editor stores them
    int language = 0;
};

// Reads every fortune file in dir (records separated by lines holding only "%"), skipping
// .dat and .u8 files, symbolic links and subdirectories. A file that is not valid UTF-8 is
// read as Latin-1 and converted. Files are taken in name order.
std::vector<std::string> readFortunes(const std::string& dir);

// The corpus: both languages interleaved in proportion, so that every prefix of it holds
// both in about the same ratio as the whole.
std::vector<Text> interleave(const std::vector<std::string>& english,
                             const std::vector<std::string>& german);

// One word per line (blank lines and duplicates dropped, kept as given otherwise).
std::vector<std::string> readWordList(const std::string& path);

// Where the tools read the corpus and the stop words from: their options --fortunes-en,
// --fortunes-de, --stop-en and --stop-de.
struct CorpusFiles {
    std::string fortunesEn = "/usr/share/games/fortunes",
                fortunesDe = "/usr/share/games/fortunes/de";
    std::string stopEn, stopDe;

    // Takes the option `name` when it is one of these, its value from `value()`.
    template <typename Value> bool take(const std::string& name, Value&& value) {
        std::string* field = name == "--fortunes-en"   ? &fortunesEn
                             : name == "--fortunes-de" ? &fortunesDe
                             : name == "--stop-en"     ? &stopEn
                             : name == "--stop-de"     ? &stopDe
                                                       : nullptr;
        if (field) *field = value();
        return field != nullptr;
    }
    bool hasStopWords() const { return !stopEn.empty() && !stopDe.empty(); }
};

// The key-word rule is the program's own (keywords/), so that the benchmark counts exactly the
// key words the text database indexes.
using keywords::decodeUtf8;
using keywords::encodeUtf8;
using keywords::isSeparator;

// Lowercasing as the server's LOWER in UTF8.
inline std::string lowerUtf8(const std::string& s) { return keywords::fold(s); }

// The stop words of both languages, by language, lowercased as the database compares them.
inline std::map<int, std::set<std::string>>
foldedStopWords(const std::vector<std::string>& english, const std::vector<std::string>& german) {
    std::map<int, std::set<std::string>> folded;
    for (const auto& w : english) folded[kEnglish].insert(lowerUtf8(w));
    for (const auto& w : german) folded[kGerman].insert(lowerUtf8(w));
    return folded;
}

// The distinct key words of a text by the database's rule: runs of word characters, folded,
// cut to 60 characters. Stop words are not removed here.
inline std::set<std::string> keyWords(const std::string& text) { return keywords::distinct(text); }

// The words searched, one per class and language.
struct SearchWord {
    int language = 0;
    std::string cls;  // "top", "frequent", "medium", "rare", "absent", "prefix", "two words"
    std::string word; // as passed to the search (the prefix with its "*")
    std::string fts5; // the same search as an FTS5 query
};

// Key-word statistics of a corpus prefix: for each language the number of texts holding each
// key word (stop words excluded).
struct Statistics {
    std::map<int, std::map<std::string, int>> textsPerWord;
};
Statistics statistics(const std::vector<Text>& texts, std::size_t count,
                      const std::map<int, std::set<std::string>>& stopWords);

// Chooses, for each language: the most frequent key word ("top") and the most frequent word
// of three letters or more ("frequent"); a medium one (about 300 hits at 15
// 000 texts, scaled to the size); a rare one (in exactly one text of the whole corpus, so
// that it keeps 1-3 hits when the corpus repeats up to three times); an absent one; and a
// prefix and a two-word search built from them.
std::vector<SearchWord> chooseWords(const std::vector<Text>& corpus, std::size_t firstSize,
                                    const std::map<int, std::set<std::string>>& stopWords);

} // namespace quarrion::bench
