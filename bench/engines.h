// The two engines under measurement, driven the way the program drives the text database:
// Firebird through our database layer, SQLite FTS5 through its C library as the reference.
#pragma once

#include "bench/corpus.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace quarrion::db {
class Connection;
class LoginPrompt;
class Statement;
} // namespace quarrion::db

namespace quarrion::bench {

// Figures of one load step: texts [from, to) of the (repeated) corpus.
struct LoadResult {
    std::size_t from = 0, to = 0;
    double seconds = 0;
    std::vector<double> perText; // seconds, one per text
};

// Figures of one searched word at one size. Hits are corpus positions (1-based insert order),
// so that the engines' hit sets compare directly.
struct SearchResult {
    std::vector<double> seconds; // one per run
    std::vector<double> cpu;     // this process's CPU seconds, one per run
    std::vector<int> hits;       // of the last run, in arrival order
    std::size_t rows = 0;        // rows fetched in the last run
    std::string error;           // when the search failed
};

using Progress = std::function<void(std::size_t done, std::size_t total)>;

class FirebirdEngine {
public:
    // database: a connection string such as "localhost/3071:/path/bench.fdb"; the password
    // of SYSDBA is handed in memory only.
    FirebirdEngine(const std::string& database, const std::string& password);
    ~FirebirdEngine();

    void importStopWords(int language, const std::vector<std::string>& words);
    // Inserts texts [from, to) of the corpus repeated, one execute and one commit per text.
    LoadResult load(const std::vector<Text>& corpus, std::size_t from, std::size_t to,
                    const Progress& progress);
    // The same texts in one transaction, committed once at the end.
    LoadResult loadOneTransaction(const std::vector<Text>& corpus, std::size_t from,
                                  std::size_t to);
    // close, replace the SQL text, prepare, bind, open, fetch every row, close; runs times.
    SearchResult search(const SearchWord& w, int runs);
    // For comparison only: the key word's links read by a plain indexed SELECT, without the
    // procedure (the word must already be a folded key word).
    SearchResult searchLinks(const SearchWord& w, int runs);
    // For comparison only: the search counted on the server, one row back.
    SearchResult searchCount(const SearchWord& w, int runs);
    // The naive scan of TXT_TEXT for the same word (whole word, any case).
    SearchResult scan(const SearchWord& w, int runs);
    // Texts per second of the tokeniser alone (PRC_TXT_KEYWORDS, nothing stored), texts
    // [from, to), one open + fetch + close each on a statement prepared once.
    double tokeniseRate(const std::vector<Text>& corpus, std::size_t from, std::size_t to);
    // One prepare + open + fetch + close of a statement that reads nothing: the floor.
    double roundTrip(int runs);

private:
    SearchResult timedQuery(const char* sql, const std::function<void()>& bind, int runs);

    std::unique_ptr<db::LoginPrompt> prompt_;
    std::unique_ptr<db::Connection> connection_;
    std::unique_ptr<db::Statement> work_;
    std::unordered_map<int, int> positionOfId_; // text Id -> corpus position
};

class Fts5Engine {
public:
    explicit Fts5Engine(const std::string& file); // a new database file
    ~Fts5Engine();

    LoadResult load(const std::vector<Text>& corpus, std::size_t from, std::size_t to,
                    const Progress& progress);
    SearchResult search(const SearchWord& w, int runs);

private:
    void exec(const std::string& sql);
    sqlite3* db_ = nullptr;
};

// The SQLite library's version.
std::string sqliteVersion();

// Peak resident set (VmHWM, kB) of a process, 0 when unknown; "self" for this one.
long peakRssKb(const std::string& pid);
// Resets this process's peak resident set, so that the next phase measures its own peak.
void resetPeakRss();

} // namespace quarrion::bench
