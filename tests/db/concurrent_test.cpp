// Several writers and a searcher on one text database at the same moment, each a process of
// its own with its own connection and work statement, as several program instances at their
// own desks would be: read committed, no wait, one commit per execute.
//
// The corpus is generated rather than read from the fortune files: every fourth text of each
// writer brings new key words that the other three writers' texts of the same number bring
// too, so the writers meet on the same new key words at the same moment throughout the load
// (the case that used to refuse texts), on every run and every machine, with no package to
// install. The other words follow a Zipf-like law over a vocabulary of 20 000 words, so that
// the texts overlap as prose does.
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "tests/db/postings.h"
#include "tests/db/words.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarrion;
using namespace quarrion::db;
using quarrion::test::TestConnection;
using quarrion::test::TestDatabase;

namespace {

constexpr int kEnglish = 29;
constexpr int kWriters = 4;
constexpr int kTextsPerWriter = 2000;

// A small deterministic generator, the same on every platform.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed)
        : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

using quarrion::test::letters;

// The j-th text of writer w. Texts with the same j share their new words "n<j>..." across
// the writers; the tag "t<w>x<j>" makes each text unique.
[[maybe_unused]] std::string corpusText(int w, int j) {
    Random r(static_cast<std::uint64_t>(w) * 100003 + static_cast<std::uint64_t>(j));
    std::string text = "T" + letters(w) + "x" + letters(j) + ":";
    const std::string shared = "n" + letters(j);
    text += " " + shared + "a, " + shared + "b " + shared + "c.";
    for (int i = 0; i < 30; ++i) {
        const int rank = static_cast<int>(std::exp(r.next() * std::log(20000.0))) - 1;
        text += (i % 7 == 6) ? ". " : " ";
        text += (i % 7 == 0) ? "V" + letters(rank) : "v" + letters(rank);
    }
    return text;
}

// Search strings: frequent, medium and rare Zipf words, shared new words, prefixes, several
// terms, and words no text holds.
const std::vector<std::string> kSearches = {
    "va",  "vb",    "vc va", "vk",  "vbc",  "vzz",    "vaba", "vmk*",     "v*",     "naa",
    "nba", "nbbac", "nzzb",  "na*", "taxa", "tdxbbc", "tb*",  "va vb vc", "vb naa", "zqnone",
};

struct Outcome {
    int stored = 0;
    int refused = 0;
    std::string firstError;
};

std::string encode(const Outcome& o) {
    return std::to_string(o.stored) + " " + std::to_string(o.refused) + " " + o.firstError;
}
Outcome decode(const std::string& s) {
    Outcome o;
    const std::size_t a = s.find(' ');
    const std::size_t b = s.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
        o.refused = -1;
        o.firstError = "no report: " + s;
        return o;
    }
    o.stored = std::stoi(s.substr(0, a));
    o.refused = std::stoi(s.substr(a + 1, b - a - 1));
    o.firstError = s.substr(b + 1);
    return o;
}

std::vector<int> searchIds(Statement& st, const std::string& word) {
    st.close();
    st.setSql(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH(?, ?))");
    st.prepare();
    st.param(0).setString(word);
    st.param(1).setInt(kEnglish);
    std::vector<int> ids;
    for (st.open(); !st.eof(); st.next()) ids.push_back(st.column(0).asInt());
    st.close();
    return ids;
}

// The committed texts whose forward index holds key word `word`, read by a scan of the texts:
// what a search of the word must give, from a source that no merge touches.
std::vector<int> holdingIds(Statement& st, const std::string& word) {
    st.close();
    st.setSql(R"(SELECT "Id" FROM TXT_TEXT
                 WHERE POSITION(CAST(? AS VARCHAR(100) CHARACTER SET NONE) IN "Words") > 0
                 ORDER BY 1)");
    st.prepare();
    st.param(0).setString(";" + word + ";");
    std::vector<int> ids;
    for (st.open(); !st.eof(); st.next()) ids.push_back(st.column(0).asInt());
    st.close();
    return ids;
}

// A child process: connects, says it is ready, waits for the start, works, and writes its
// outcome to the report pipe. Never returns.
using TextOf = std::string (*)(int writer, int j);

[[noreturn]] void child(const TestDatabase& db, int ready, int start, int stop, int report,
                        int writer, TextOf textOf, int texts) {
    Outcome o;
    try {
        TestConnection conn(db);
        Statement work("CWork", conn.connection.get());
        if (writer >= 0) {
            work.setSql(R"(EXECUTE PROCEDURE PRC_TXT_INSERT(:"RefTxt", :"RefLang", :"PriorText"))");
            work.prepare();
        }
        char c = 'r';
        if (write(ready, &c, 1) != 1) _exit(3);
        close(ready);
        if (read(start, &c, 1) < 0) _exit(3); // the parent closes it: go
        if (writer >= 0) {
            work.param(1).setInt(kEnglish);
            work.param(2).clear();
            for (int j = 0; j < texts; ++j) {
                work.param(0).setString(textOf(writer, j));
                try {
                    work.execute();
                    ++o.stored;
                } catch (const std::exception& e) {
                    if (o.refused++ == 0) o.firstError = e.what();
                }
            }
        } else {
            // The searcher: until told to stop, every search succeeds, gives each text once in
            // ascending order, and never loses a text that an earlier search of it found
            // (texts are only added). A search of one key word gives every text that held it
            // when the search began, and none that did not hold it when it ended, while the
            // merges move texts from pending rows to tails and from tails to chunks.
            Statement oracle("COracle", conn.connection.get());
            std::map<std::string, std::vector<int>> seen;
            pollfd p{stop, POLLIN, 0};
            while (poll(&p, 1, 0) == 0) {
                for (const std::string& word : kSearches) {
                    const bool oneWord = word.find_first_of(" *") == std::string::npos;
                    std::vector<int> ids, before, after;
                    try {
                        if (oneWord) before = holdingIds(oracle, word);
                        ids = searchIds(work, word);
                        if (oneWord) after = holdingIds(oracle, word);
                    } catch (const std::exception& e) {
                        if (o.refused++ == 0) o.firstError = word + ": " + e.what();
                        continue;
                    }
                    ++o.stored;
                    std::string fault;
                    if (!std::is_sorted(ids.begin(), ids.end()) ||
                        std::adjacent_find(ids.begin(), ids.end()) != ids.end())
                        fault = "not each once in ascending order";
                    std::vector<int>& earlier = seen[word];
                    if (!std::includes(ids.begin(), ids.end(), earlier.begin(), earlier.end()))
                        fault = "lost a text an earlier search found";
                    if (oneWord &&
                        !std::includes(ids.begin(), ids.end(), before.begin(), before.end()))
                        fault = "missed a text committed before the search";
                    if (oneWord &&
                        !std::includes(after.begin(), after.end(), ids.begin(), ids.end()))
                        fault = "gave a text that does not hold the word";
                    if (!fault.empty() && o.refused++ == 0) o.firstError = word + ": " + fault;
                    earlier = ids;
                }
            }
        }
    } catch (const std::exception& e) {
        o.refused = -1;
        o.firstError = e.what();
    }
    const std::string line = encode(o);
    if (write(report, line.data(), line.size()) < 0) _exit(3);
    _exit(0);
}

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// The texts each search finds, as their bodies (the Ids differ between two loads).
[[maybe_unused]] std::vector<std::vector<std::string>> searchBodies(Connection* c) {
    Statement st("CSearch", c);
    Statement text("CText", c);
    text.setSql(R"(SELECT "Text" FROM TXT_TEXT WHERE "Id" = ?)");
    text.prepare();
    std::vector<std::vector<std::string>> out;
    for (const std::string& word : kSearches) {
        std::vector<std::string> bodies;
        for (int id : searchIds(st, word)) {
            text.param(0).setInt(id);
            text.open();
            bodies.push_back(text.column(0).asString());
            text.close();
        }
        std::sort(bodies.begin(), bodies.end());
        out.push_back(std::move(bodies));
    }
    return out;
}

int count(Connection* c, const std::string& sql) {
    Statement st("CCount", c);
    st.setSql(sql);
    st.open();
    return st.column(0).asInt();
}

struct Load {
    std::vector<Outcome> writers;
    Outcome searcher;
};

// Starts the writers (each storing texts textOf(w, 0 ... texts - 1)) and the searcher together
// on the database, and waits until the writers are done.
Load runTogether(const TestDatabase& db, int writers, TextOf textOf, int texts) {
    int ready[2], start[2], stop[2];
    if (pipe(ready) != 0 || pipe(start) != 0 || pipe(stop) != 0) throw std::runtime_error("pipe");
    std::vector<std::pair<pid_t, int>> children; // pid, read end of its report pipe
    for (int w = -1; w < writers; ++w) {
        int report[2];
        if (pipe(report) != 0) throw std::runtime_error("pipe");
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            close(ready[0]);
            close(start[1]);
            close(stop[1]);
            close(report[0]);
            child(db, ready[1], start[0], stop[0], report[1], w, textOf, texts);
        }
        close(report[1]);
        children.emplace_back(pid, report[0]);
    }
    close(ready[1]);
    close(start[0]);
    close(stop[0]);
    for (std::size_t i = 0; i < children.size(); ++i) {
        char c;
        if (read(ready[0], &c, 1) != 1) break; // a child failed before it was ready
    }
    close(start[1]); // go

    Load load;
    for (std::size_t i = 1; i < children.size(); ++i) {
        load.writers.push_back(decode(readAll(children[i].second)));
        waitpid(children[i].first, nullptr, 0);
    }
    close(stop[1]); // the writers are done: the searcher stops
    load.searcher = decode(readAll(children[0].second));
    waitpid(children[0].first, nullptr, 0);
    for (auto& [pid, fd] : children) close(fd);
    close(ready[0]);

    return load;
}

void expectNoneRefused(const Load& load, int texts) {
    for (std::size_t w = 0; w < load.writers.size(); ++w) {
        EXPECT_EQ(load.writers[w].refused, 0)
            << "writer " << w << ": " << load.writers[w].firstError;
        EXPECT_EQ(load.writers[w].stored, texts) << "writer " << w;
    }
    EXPECT_EQ(load.searcher.refused, 0) << load.searcher.firstError;
    EXPECT_GT(load.searcher.stored, 0) << "the searcher ran no search";
}

} // namespace

// Each test forks its processes before this process loads the client library (whose threads
// must not be running when a process forks), so each is built into an executable of its own.
#ifndef QUARRION_SAME_WORDS_TEST
// Four writers start together and store 2 000 texts each while a fifth connection searches
// in a loop; then the same texts are loaded by one writer into a second database. No text is
// refused, no search fails, and both databases hold the same texts, the same key words once
// each, and give the same hits.
TEST(ConcurrentWriters, NoneRefusesAnotherAndNothingIsLostOrDoubled) {
    // Both databases are made before this process loads the client library: the children are
    // forked from it and each opens its own connection.
    // Segments of 64 text Ids: the searcher meets segments closing and being packed.
    TestDatabase together("concurrent-four", R"(UPDATE TXT_MERGE SET "SegmentSize" = 64;)");
    TestDatabase alone("concurrent-one");

    const Load load = runTogether(together, kWriters, corpusText, kTextsPerWriter);
    expectNoneRefused(load, kTextsPerWriter);

    // The same texts by one writer, in one transaction (commits do not change what is stored).
    TestConnection one(alone);
    {
        Transaction tr("trLoad", one.connection.get());
        Statement work("CWork", one.connection.get(), &tr);
        work.setSql(R"(EXECUTE PROCEDURE PRC_TXT_INSERT(:"RefTxt", :"RefLang", :"PriorText"))");
        work.prepare();
        work.param(1).setInt(kEnglish);
        work.param(2).clear();
        for (int w = 0; w < kWriters; ++w)
            for (int j = 0; j < kTextsPerWriter; ++j) {
                work.param(0).setString(corpusText(w, j));
                work.execute();
            }
        tr.commit();
    }
    TestConnection four(together);
    Connection* a = one.connection.get();
    Connection* b = four.connection.get();

    const int texts = kWriters * kTextsPerWriter;
    EXPECT_EQ(count(b, R"(SELECT Count(*) FROM TXT_TEXT)"), texts);
    EXPECT_EQ(count(b, R"(SELECT Count(DISTINCT "Text") FROM TXT_TEXT)"), texts);
    const char* keyWords = R"(SELECT Count(*) FROM TXT_KEYWORD)";
    EXPECT_EQ(count(b, keyWords), count(a, keyWords));
    EXPECT_EQ(
        count(b,
              R"(SELECT Count(*) FROM (SELECT DISTINCT "RefLanguage", "Word" FROM TXT_KEYWORD))"),
        count(b, keyWords));
    EXPECT_EQ(quarrion::test::postingFault(b), "");
    const auto hitsAlone = searchBodies(a);
    const auto hitsTogether = searchBodies(b);
    for (std::size_t i = 0; i < kSearches.size(); ++i)
        EXPECT_TRUE(hitsTogether[i] == hitsAlone[i])
            << "'" << kSearches[i] << "': " << hitsTogether[i].size() << " hits, alone "
            << hitsAlone[i].size();
    // The searches are not all empty: the corpus has frequent, shared and rare words.
    EXPECT_GT(hitsAlone[0].size(), 500u);
    EXPECT_EQ(hitsAlone[9].size(), 4u);  // "naa": the j = 0 texts of the four writers
    EXPECT_EQ(hitsAlone[14].size(), 1u); // "taxa"
    EXPECT_TRUE(hitsAlone.back().empty());
}

#else
// The hardest case for key words: eight writers store the same new words at the same moment,
// text by text in the same order. Each word is created once, and every text is stored.
std::string sameWordsText(int w, int j) {
    return "zs" + letters(j) + " zt" + letters(j) + " zu" + letters(j / 3) + " zw" + letters(w);
}

TEST(ConcurrentWriters, TheSameNewWordsAtTheSameMomentAreCreatedOnce) {
    TestDatabase db("concurrent-same");
    constexpr int writers = 8, texts = 300;
    const Load load = runTogether(db, writers, sameWordsText, texts);
    expectNoneRefused(load, texts);
    TestConnection check(db);
    Connection* c = check.connection.get();
    EXPECT_EQ(count(c, R"(SELECT Count(*) FROM TXT_TEXT)"), writers * texts);
    EXPECT_EQ(count(c, R"(SELECT Count(*) FROM TXT_KEYWORD)"), texts + texts + texts / 3 + writers);
    EXPECT_EQ(
        count(c,
              R"(SELECT Count(*) FROM (SELECT DISTINCT "RefLanguage", "Word" FROM TXT_KEYWORD))"),
        count(c, R"(SELECT Count(*) FROM TXT_KEYWORD)"));
    Statement st("CSearch", c);
    EXPECT_EQ(searchIds(st, "zsa").size(), static_cast<std::size_t>(writers));
    EXPECT_EQ(searchIds(st, "zwb").size(), static_cast<std::size_t>(texts));
}
#endif
