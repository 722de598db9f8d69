// The engines under measurement, driven the way the program drives the text database:
// Firebird through our database layer (the text database, and the floor database that shows
// what Firebird itself does at best on the same cycles), SQLite FTS5 through its C library as
// the in-process reference, PostgreSQL full-text search through libpq as the client/server
// peer.
#pragma once

#include "bench/corpus.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;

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

// Where a key word's hits come from when it is searched: its pending texts, the Ids in its
// chunks, its links (a chunk is a copy of links, so links - chunk Ids are not packed yet), and
// the pending rows of the database in all; -1 where unknown (no such key word).
struct Composition {
    // chunkRows: the chunk rows that hold the chunk Ids (one per segment and key word, or
    // more past 128 Ids), each read by the search as a row of its own.
    long long pending = -1, chunkIds = -1, chunkRows = -1, links = -1, pendingRows = -1;
    long long unpacked() const { return links < 0 || chunkIds < 0 ? -1 : links - chunkIds; }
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
    // The same on a second connection of the engine's own (opened at the first call), which
    // runs nothing else: what a cycle costs depends on the cycle before it on the same
    // connection, so short searches compared with a floor that only follows itself go here.
    SearchResult searchAside(const SearchWord& w, int runs);
    // Commits the transaction that searchAside's searches run in, so that it does not stay
    // open while texts are loaded: an open read-write transaction keeps the garbage collector
    // from removing the record versions that the loads and merges leave behind.
    void endAside();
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

    // One text at a time, for loads interleaved with other engines: beginInserts prepares the
    // insert on the work statement; insertOne stores corpus position k (0-based), one execute
    // and one commit, and returns its seconds; a refused text throws.
    void beginInserts();
    double insertOne(const std::vector<Text>& corpus, std::size_t k);
    void endInserts();

    // Page writes of the whole database since the server opened it (MON$IO_STATS, database
    // level), read in a transaction of its own.
    long long pageWrites();
    // The rows of a table (a fixed name of the text database).
    long long count(const std::string& table);
    // One number read in a transaction of its own, so that it sees every commit before it; -1
    // when the query gives no row.
    long long scalar(const std::string& sql);
    // The first row's columns as numbers (NULL as -1; empty when there is no row), read in a
    // transaction of its own; the parameters are bound as strings, in order.
    std::vector<long long> numbers(const std::string& sql,
                                   const std::vector<std::string>& params = {});
    // Where the hits of key word word (folded) of language come from, now.
    Composition composition(int language, const std::string& word);
    // One statement executed and committed in a transaction of its own.
    void execute(const std::string& sql);
    // The search cycle of search() on the first n hits only (SELECT FIRST n): one word's cost
    // at n hits, for a slope over n of a single word.
    SearchResult searchFirst(const SearchWord& w, int n, int runs);

    // On the floor database (bench/floor.sql): the search cycle on a procedure that suspends
    // one integer; the same cycle on one that suspends n integers from a loop; an insert with
    // its commit of one small row into a table with an integer primary key (beginFloorInserts
    // prepares it on the work statement).
    SearchResult floorCycle(int runs);
    SearchResult floorRows(int n, int runs);
    // FLOOR_ROWS(n) counted on the server (SELECT COUNT(*)), one row back.
    SearchResult floorCount(int n, int runs);
    void beginFloorInserts();
    double floorInsert();

private:
    // On statement st, the work statement when null.
    SearchResult timedQuery(const char* sql, const std::function<void()>& bind, int runs,
                            db::Statement* st = nullptr);

    std::string database_;
    std::unique_ptr<db::LoginPrompt> prompt_;
    std::unique_ptr<db::Connection> connection_;
    std::unique_ptr<db::Statement> work_;
    std::unique_ptr<db::Connection> asideConnection_;
    std::unique_ptr<db::Statement> asideWork_;
    std::unordered_map<int, int> positionOfId_; // text Id -> corpus position
    int floorId_ = 0;
};

class Fts5Engine {
public:
    explicit Fts5Engine(const std::string& file); // a new database file
    ~Fts5Engine();

    LoadResult load(const std::vector<Text>& corpus, std::size_t from, std::size_t to,
                    const Progress& progress);
    // One text (rowid = position k + 1) in its own commit; returns its seconds.
    double insertOne(const std::vector<Text>& corpus, std::size_t k);
    SearchResult search(const SearchWord& w, int runs);

private:
    void exec(const std::string& sql);
    sqlite3_stmt* prepared(int language);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertEn_ = nullptr;
    sqlite3_stmt* insertDe_ = nullptr;
};

// One token of PostgreSQL's parser (ts_debug): its type, its text, the lexemes indexed.
struct PgToken {
    std::string alias, token;
    std::vector<std::string> lexemes;
};

// PostgreSQL full-text search: one table per language with the text, its tsvector by the
// 'simple' configuration as a stored generated column and a GIN index on it; one commit per
// text with synchronous_commit on. Searches run the same cycle as the program's: prepare,
// execute, fetch every row, free.
class PgEngine {
public:
    // host and port of the server, user and database; the password is handed in memory only.
    PgEngine(const std::string& hostPort, const std::string& user, const std::string& database,
             const std::string& password);
    ~PgEngine();
    PgEngine(const PgEngine&) = delete;
    PgEngine& operator=(const PgEngine&) = delete;

    static bool available(); // built with libpq

    void createTables();
    void createDatabase(const std::string& name);
    void beginInserts(); // prepares the inserts on this connection
    double insertOne(const std::vector<Text>& corpus, std::size_t k);
    // VACUUM ANALYZE of the tables: merges the GIN indexes' pending lists, fresh statistics.
    void vacuum();
    SearchResult search(const SearchWord& w, int runs);
    std::vector<PgToken> tokens(const std::string& text);
    std::string version();
    long long count(); // texts in both languages' tables
    std::string setting(const std::string& name);

private:
    void exec(const std::string& sql);
    pg_conn* conn_ = nullptr;
    bool insertsPrepared_ = false;
};

// The 4-writer load: writers processes of this same program (started by --writer), each with
// its own connection, start together and insert perWriter texts each (writer w positions w,
// w + writers, ...), one commit per text as the program does. A refused text is counted, never
// retried, and the load goes on.
struct ParallelLoad {
    int writers = 0;
    std::size_t stored = 0, refused = 0;
    double seconds = 0;          // from the common start until the last writer finished
    std::vector<double> perText; // seconds of every stored text, all writers
    std::map<std::string, std::size_t> refusals; // first line of each refusal -> count
    std::string failure;                         // a writer that could not run at all
};
// engine: "firebird" (target a connection string) or "postgres" (target host:port/database).
ParallelLoad runWriters(const std::string& engine, const std::string& target,
                        const std::string& password, int writers, std::size_t perWriter,
                        const std::string& fortunesEn, const std::string& fortunesDe);
// The body of one writer process (argv after --writer); returns the exit code.
int writerMain(int argc, char** argv);
// The writers' load alone into one Firebird text database (argv after --writers-only: DB
// STOP-EN STOP-DE WRITERS TEXTS FORTUNES-EN FORTUNES-DE): imports the stop words, runs the
// load, and prints one line of figures for bench/writerscompare.sh.
int writersOnlyMain(int argc, char** argv);

// The SQLite library's version.
std::string sqliteVersion();

// Peak resident set (VmHWM, kB) of a process, 0 when unknown; "self" for this one.
long peakRssKb(const std::string& pid);
// Resets this process's peak resident set, so that the next phase measures its own peak.
void resetPeakRss();

} // namespace quarrion::bench
