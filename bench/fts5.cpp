// The reference engine: SQLite FTS5 with the unicode61 tokenizer, one table per language,
// default journal and synchronous settings, one commit per text.
#include "bench/engines.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace quarrion::bench {

namespace {
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string table(int language) { return "txt_" + std::to_string(language); }

// Finalizes the statement on leaving the scope, also when check throws. SQLite ignores a null
// here, so it may hold nothing.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

// SQLITE_ROW and SQLITE_DONE are the normal results of a step, so they pass as well. The message
// is the connection's latest, so call this before using the connection again.
void check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}
} // namespace

// The version of the library loaded at run time, which can differ from the header's.
std::string sqliteVersion() { return sqlite3_libversion(); }

Fts5Engine::Fts5Engine(const std::string& file) {
    // Each engine starts from an empty file. A journal left by a broken run must go too, or SQLite
    // could roll it back into the new database.
    std::remove(file.c_str());
    std::remove((file + "-journal").c_str());
    check(db_, sqlite3_open(file.c_str(), &db_), "sqlite3_open");
    // Diacritics are kept, as the text database keeps them; everything else is unicode61's
    // default (letters, digits and private-use characters are word characters, case folded).
    for (int lang : {kEnglish, kGerman})
        exec("CREATE VIRTUAL TABLE " + table(lang) +
             " USING fts5(body, tokenize = 'unicode61 remove_diacritics 0')");
}

// The statements go first, because sqlite3_close refuses to close while any is still prepared. One
// that was never used is null, which is fine.
Fts5Engine::~Fts5Engine() {
    sqlite3_finalize(insertEn_);
    sqlite3_finalize(insertDe_);
    sqlite3_close(db_);
}

void Fts5Engine::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before being freed, and both happen
        // before the throw.
        const std::string m = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error("sqlite: " + m);
    }
}

sqlite3_stmt* Fts5Engine::prepared(int language) {
    // A reference to the member, so the statement prepared below is stored there and later calls
    // reuse it.
    sqlite3_stmt*& s = language == kEnglish ? insertEn_ : insertDe_;
    if (!s)
        check(db_,
              sqlite3_prepare_v2(
                  db_, ("INSERT INTO " + table(language) + "(rowid, body) VALUES (?, ?)").c_str(),
                  -1, &s, nullptr),
              "prepare");
    return s;
}

double Fts5Engine::insertOne(const std::vector<Text>& corpus, std::size_t k) {
    const Text& t = corpus[k % corpus.size()];
    sqlite3_stmt* s = prepared(t.language);
    // The clock starts after prepared, so the first insert's time does not include preparing the
    // statement.
    const auto t0 = Clock::now();
    // Outside an explicit transaction every statement commits on its own.
    sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(k + 1));
    // SQLITE_STATIC makes SQLite use the text in place; the corpus outlives the step, and the next
    // call binds anew before stepping.
    sqlite3_bind_text(s, 2, t.body.data(), static_cast<int>(t.body.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    // Reset before the check, so the statement can be used again even if check throws.
    sqlite3_reset(s);
    check(db_, rc, "insert");
    return since(t0);
}

LoadResult Fts5Engine::load(const std::vector<Text>& corpus, std::size_t from, std::size_t to,
                            const Progress& progress) {
    LoadResult r{from, to, 0, {}};
    r.perText.reserve(to - from);
    const auto start = Clock::now();
    // The rowid is the position plus one, so a position can be loaded only once; a repeat fails
    // and throws.
    for (std::size_t k = from; k < to; ++k) {
        r.perText.push_back(insertOne(corpus, k));
        if (progress) progress(k + 1, to);
    }
    r.seconds = since(start);
    return r;
}

SearchResult Fts5Engine::search(const SearchWord& w, int runs) {
    SearchResult r;
    const std::string sql =
        "SELECT rowid FROM " + table(w.language) + " WHERE " + table(w.language) + " MATCH ?";
    try {
        for (int i = 0; i < runs; ++i) {
            r.hits.clear();
            const auto t0 = Clock::now();
            // Prepared anew in each run, within the measured time, as the Firebird side's cycle
            // does.
            Stmt st;
            check(db_, sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr), "prepare");
            sqlite3_bind_text(st.s, 1, w.fts5.data(), static_cast<int>(w.fts5.size()),
                              SQLITE_STATIC);
            int rc;
            while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
                r.hits.push_back(static_cast<int>(sqlite3_column_int64(st.s, 0)));
            check(db_, rc, "search");
            // Finalized by hand so that it counts in the time; the null then keeps the destructor
            // from doing it twice.
            sqlite3_finalize(st.s);
            st.s = nullptr;
            r.seconds.push_back(since(t0));
        }
    } catch (const std::exception& e) {
        // Ends the remaining runs; hits read before the error stay in the result.
        r.error = e.what();
    }
    r.rows = r.hits.size();
    return r;
}

} // namespace quarrion::bench
