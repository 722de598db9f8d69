// The compiled tokeniser against the PSQL one (see tokenisers.h).
#include "bench/tokenisers.h"

#include <memory>

namespace quarrion::bench {

namespace {
constexpr std::size_t kBlock = 25; // texts per turn of the insert interleaving
} // namespace

TokeniserComparison compareTokenisers(const std::string& psqlDb, const std::string& compiledDb,
                                      const std::string& password, const std::vector<Text>& corpus,
                                      std::size_t texts, const std::vector<SearchWord>& words,
                                      int runs,
                                      const std::map<int, std::vector<std::string>>& stopWords) {
    TokeniserComparison c;
    c.texts = texts;
    c.words = words;
    FirebirdEngine psql(psqlDb, password), compiled(compiledDb, password);
    struct Side {
        FirebirdEngine* engine;
        TokeniserFigures* figures;
    };
    Side sides[2] = {{&psql, &c.psql}, {&compiled, &c.compiled}};
    for (const Side& s : sides) {
        for (const auto& [language, list] : stopWords) s.engine->importStopWords(language, list);
        s.engine->beginInserts();
        s.figures->insert.reserve(texts);
        s.figures->search.assign(words.size(), {});
        s.figures->hits.assign(words.size(), 0);
    }
    // The same texts into both, a block at a time, which one first swapping every block.
    for (std::size_t from = 0, turn = 0; from < texts; from += kBlock, ++turn) {
        const std::size_t to = std::min(texts, from + kBlock);
        for (int i = 0; i < 2; ++i) {
            const Side& s = sides[(turn + static_cast<std::size_t>(i)) % 2];
            for (std::size_t k = from; k < to; ++k)
                s.figures->insert.push_back(s.engine->insertOne(corpus, k));
        }
    }
    for (const Side& s : sides) s.engine->endInserts();

    // Each search once on each side per round, which side first swapping every round.
    std::vector<std::vector<int>> lastHits[2];
    for (auto& h : lastHits) h.assign(words.size(), {});
    for (int r = 0; r < runs; ++r) {
        for (std::size_t w = 0; w < words.size(); ++w) {
            for (int i = 0; i < 2; ++i) {
                const int side = (r + i) % 2;
                const SearchResult one = sides[side].engine->search(words[w], 1);
                if (!one.error.empty()) {
                    c.differences.push_back("\"" + words[w].word + "\" failed: " + one.error);
                    continue;
                }
                auto& runsOf = sides[side].figures->search[w];
                runsOf.insert(runsOf.end(), one.seconds.begin(), one.seconds.end());
                sides[side].figures->hits[w] = one.rows;
                lastHits[side][w] = one.hits;
            }
        }
    }
    for (std::size_t w = 0; w < words.size(); ++w)
        if (lastHits[0][w] != lastHits[1][w])
            c.differences.push_back(
                "\"" + words[w].word + "\": " + std::to_string(lastHits[0][w].size()) +
                " hits with PSQL, " + std::to_string(lastHits[1][w].size()) + " compiled");

    // The tokeniser alone, the same texts, each side twice in turn (the second counts); then
    // texts of 32 000 bytes, the fortunes joined by blanks, where the server's work outweighs
    // the round trip.
    std::vector<Text> longTexts(1);
    for (std::size_t k = 0; longTexts.size() < 20 && k < corpus.size(); ++k) {
        Text& t = longTexts.back();
        if (t.body.size() + 1 + corpus[k].body.size() > 32000) {
            if (t.body.empty()) continue; // a text too long on its own
            t.body.resize(32000, ' ');
            longTexts.emplace_back();
            continue;
        }
        t.body += (t.body.empty() ? "" : " ") + corpus[k].body;
    }
    longTexts.pop_back(); // not full
    for (int pass = 0; pass < 2; ++pass) {
        c.psql.tokenise = psql.tokeniseRate(corpus, 0, texts);
        c.compiled.tokenise = compiled.tokeniseRate(corpus, 0, texts);
        if (longTexts.empty()) continue;
        c.psql.tokeniseLong = psql.tokeniseRate(longTexts, 0, longTexts.size());
        c.compiled.tokeniseLong = compiled.tokeniseRate(longTexts, 0, longTexts.size());
    }
    return c;
}

} // namespace quarrion::bench
