// The compiled tokeniser against the PSQL one, in one run: two text databases with forced
// writes off that differ only in PRC_TXT_KEYWORDS, loaded with the same texts and searched for
// the same words, the two cases interleaved (which goes first swaps every block), so that the
// machine's drift falls on both alike. With forced writes off the insert is the server's CPU
// and the round trip, which is where the tokeniser's cost shows.
#pragma once

#include "bench/corpus.h"
#include "bench/engines.h"

#include <map>
#include <string>
#include <vector>

namespace quarrion::bench {

struct TokeniserFigures {
    std::vector<double> insert;              // seconds per text
    double tokenise = 0;                     // texts/s of the tokeniser alone
    double tokeniseLong = 0;                 // the same for texts of 32 000 bytes
    std::vector<std::vector<double>> search; // per word: seconds per run
    std::vector<std::size_t> hits;           // per word: rows of the last run
};

struct TokeniserComparison {
    std::size_t texts = 0;
    std::vector<SearchWord> words;
    TokeniserFigures psql, compiled;
    std::vector<std::string> differences; // searches whose hits are not the same on both
};

// psqlDb and compiledDb: new text databases (stop words are imported here); texts: how many
// of the corpus each stores; words: searched runs times each.
TokeniserComparison compareTokenisers(const std::string& psqlDb, const std::string& compiledDb,
                                      const std::string& password, const std::vector<Text>& corpus,
                                      std::size_t texts, const std::vector<SearchWord>& words,
                                      int runs,
                                      const std::map<int, std::vector<std::string>>& stopWords);

} // namespace quarrion::bench
