// The client/server peer: PostgreSQL full-text search through libpq. One table per language
// (as FTS5 has), the text and its tsvector by the 'simple' configuration (lower-cased tokens of
// the default parser, no stop words, no stemming) kept as a stored generated column with a GIN
// index; one commit per text with the server's defaults (synchronous_commit on, fsync on).
// Built only when libpq is there (bench/run.sh installs it); otherwise every call says so.
#include "bench/engines.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#ifdef QUARRION_BENCH_POSTGRES
#include <libpq-fe.h>
#endif

namespace quarrion::bench {

#ifdef QUARRION_BENCH_POSTGRES

namespace {

using Clock = std::chrono::steady_clock;

// Seconds as a double from a clock that never steps back, so a change of the wall clock during a
// run can't distort a figure.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Language 2 gives "txt_2". Creation, inserts, searches and counts all take the name from here,
// and it is spliced into the SQL because a table name can't be a parameter.
std::string table(int language) { return "txt_" + std::to_string(language); }

// Owns one result; a result that is not the expected status throws with the server's message.
class Result {
public:
    // Takes ownership of r at once, even when it throws: the destructor doesn't run for an object
    // whose constructor failed, so the result has to be cleared here. A null r has no message of
    // its own, so the connection's is used.
    Result(PGresult* r, PGconn* conn, ExecStatusType expected, const char* what) : r_(r) {
        if (!r_ || PQresultStatus(r_) != expected) {
            // Copied into a string first, because the text belongs to the result that the next
            // line frees.
            const std::string m = r_ ? PQresultErrorMessage(r_) : PQerrorMessage(conn);
            PQclear(r_);
            r_ = nullptr;
            throw std::runtime_error(std::string(what) + ": " + m);
        }
    }
    ~Result() { PQclear(r_); }
    // Not copyable: two owners would clear the same result twice.
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }

private:
    PGresult* r_;
};

// The search as a tsquery: each term quoted (quotes doubled), a prefix marked ":*", several
// terms joined by "&" (every term must be there).
std::string tsQuery(const SearchWord& w) {
    // Traced for the search "don't pan*": the blank flushes the first term as 'don''t', the end
    // flushes the second as 'pan':*, and the result is 'don''t' & 'pan':*.
    std::string out, term;
    auto flush = [&] {
        // Leading, trailing or doubled blanks leave an empty term, which must not become an
        // operand of "&".
        if (term.empty()) return;
        const bool prefix = term.back() == '*';
        // The star comes off before quoting, since inside the quotes it would be text and not the
        // prefix operator.
        if (prefix) term.pop_back();
        std::string q = "'";
        for (char c : term) q += c == '\'' ? std::string("''") : std::string(1, c);
        q += "'";
        if (prefix) q += ":*";
        out += (out.empty() ? "" : " & ") + q;
        term.clear();
    };
    for (char c : w.word) {
        if (c == ' ')
            flush();
        else
            term += c;
    }
    // The last term has no blank behind it to flush it.
    flush();
    return out;
}

} // namespace

bool PgEngine::available() { return true; }

PgEngine::PgEngine(const std::string& hostPort, const std::string& user,
                   const std::string& database, const std::string& password) {
    // "db:5433" splits into "db" and "5433". Without a colon rfind gives npos, so substr keeps the
    // whole string as the host and the port falls back to 5432.
    const auto colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    const std::string port = colon == std::string::npos ? "5432" : hostPort.substr(colon + 1);
    // Keys and values pair up by position, and the null key ends the list, so both arrays must be
    // changed together.
    const char* keys[] = {"host", "port", "user", "dbname", "password", "client_encoding", nullptr};
    const char* values[] = {host.c_str(),     port.c_str(), user.c_str(), database.c_str(),
                            password.c_str(), "UTF8",       nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) {
        // A failed connection still has an object that holds the message and must be finished. The
        // text is copied before that, and the destructor won't run once this constructor throws.
        const std::string m = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("PostgreSQL connect: " + m);
    }
}

PgEngine::~PgEngine() { PQfinish(conn_); }

// For statements that return no rows. A SELECT ends with another status and would throw here,
// which is why count() makes its own Result.
void PgEngine::exec(const std::string& sql) {
    Result r(PQexec(conn_, sql.c_str()), conn_, PGRES_COMMAND_OK, "PostgreSQL");
}

void PgEngine::createDatabase(const std::string& name) { exec("CREATE DATABASE " + name); }

// Has to come before beginInserts(), whose prepare needs the tables to exist. A second call on the
// same database throws, since the names are taken.
void PgEngine::createTables() {
    for (int lang : {kEnglish, kGerman}) {
        const std::string t = table(lang);
        exec("CREATE TABLE " + t +
             " (id integer PRIMARY KEY, body text NOT NULL,"
             " tsv tsvector GENERATED ALWAYS AS (to_tsvector('simple', body)) STORED)");
        exec("CREATE INDEX " + t + "_tsv ON " + t + " USING gin (tsv)");
    }
}

// The statements belong to this connection and insertOne() finds them by name. The flag makes
// repeated calls harmless: preparing a name that is already in use is an error on the server.
void PgEngine::beginInserts() {
    if (insertsPrepared_) return;
    insertsPrepared_ = true;
    for (int lang : {kEnglish, kGerman}) {
        Result r(PQprepare(conn_, ("ins_" + std::to_string(lang)).c_str(),
                           ("INSERT INTO " + table(lang) + " (id, body) VALUES ($1, $2)").c_str(),
                           2, nullptr),
                 conn_, PGRES_COMMAND_OK, "PostgreSQL prepare");
    }
}

// The text wraps round but the id doesn't: with 100 texts, k = 250 stores text 50 under id 251.
// Each k may be used once per table, or the primary key refuses the row and this throws. The
// corpus must not be empty, because of the modulo.
double PgEngine::insertOne(const std::vector<Text>& corpus, std::size_t k) {
    const Text& t = corpus[k % corpus.size()];
    const std::string id = std::to_string(k + 1);
    const std::string name = "ins_" + std::to_string(t.language);
    const char* values[] = {id.c_str(), t.body.c_str()};
    // The parameter strings are ready before the clock starts, so the time is that of the
    // statement, its commit and the round trip.
    const auto t0 = Clock::now();
    // Outside a transaction block every statement commits on its own.
    PGresult* r = PQexecPrepared(conn_, name.c_str(), 2, values, nullptr, nullptr, 0);
    Result checked(r, conn_, PGRES_COMMAND_OK, "PostgreSQL insert");
    return since(t0);
}

// One statement per call, because VACUUM can't run inside a transaction block. ANALYZE gives the
// planner fresh statistics for the searches that follow.
void PgEngine::vacuum() {
    for (int lang : {kEnglish, kGerman}) exec("VACUUM ANALYZE " + table(lang));
}

// Every run prepares, executes and reads all ids, and all three count in its time. A failure isn't
// thrown but returned in the error field.
SearchResult PgEngine::search(const SearchWord& w, int runs) {
    SearchResult r;
    const std::string sql =
        "SELECT id FROM " + table(w.language) + " WHERE tsv @@ to_tsquery('simple', $1)";
    const std::string q = tsQuery(w);
    const char* values[] = {q.c_str()};
    try {
        for (int i = 0; i < runs; ++i) {
            // Only the last run's ids are kept, while the times of all runs add up.
            r.hits.clear();
            const auto t0 = Clock::now();
            // The unnamed statement: each prepare replaces (frees) the one before.
            Result p(PQprepare(conn_, "", sql.c_str(), 1, nullptr), conn_, PGRES_COMMAND_OK,
                     "PostgreSQL prepare");
            Result e(PQexecPrepared(conn_, "", 1, values, nullptr, nullptr, 0), conn_,
                     PGRES_TUPLES_OK, "PostgreSQL search");
            const int n = PQntuples(e.get());
            for (int row = 0; row < n; ++row)
                r.hits.push_back(std::atoi(PQgetvalue(e.get(), row, 0)));
            r.seconds.push_back(since(t0));
        }
    } catch (const std::exception& e) {
        // The times of the runs finished before the failure stay in the result.
        r.error = e.what();
    }
    r.rows = r.hits.size();
    return r;
}

std::vector<PgToken> PgEngine::tokens(const std::string& text) {
    const char* values[] = {text.c_str()};
    Result e(PQexecParams(conn_,
                          "SELECT alias, token, array_to_string(lexemes, ' ')"
                          " FROM ts_debug('simple', $1)",
                          1, nullptr, values, nullptr, nullptr, 0),
             conn_, PGRES_TUPLES_OK, "PostgreSQL ts_debug");
    std::vector<PgToken> out;
    for (int row = 0; row < PQntuples(e.get()); ++row) {
        PgToken t{PQgetvalue(e.get(), row, 0), PQgetvalue(e.get(), row, 1), {}};
        // A token that no dictionary takes has null lexemes. libpq returns an empty string for
        // null, so its list stays empty.
        std::string lexemes = PQgetvalue(e.get(), row, 2), one;
        // The added blank ends the last lexeme, so no flush is needed after the loop.
        for (char c : lexemes + " ") {
            if (c == ' ') {
                if (!one.empty()) t.lexemes.push_back(one);
                one.clear();
            } else {
                one += c;
            }
        }
        out.push_back(t);
    }
    return out;
}

// Always one row with one column; a name the server doesn't know is an error and throws.
std::string PgEngine::setting(const std::string& name) {
    const char* values[] = {name.c_str()};
    Result e(
        PQexecParams(conn_, "SELECT current_setting($1)", 1, nullptr, values, nullptr, nullptr, 0),
        conn_, PGRES_TUPLES_OK, "PostgreSQL setting");
    return PQgetvalue(e.get(), 0, 0);
}

std::string PgEngine::version() { return setting("server_version"); }

long long PgEngine::count() {
    long long n = 0;
    for (int lang : {kEnglish, kGerman}) {
        Result e(PQexec(conn_, ("SELECT COUNT(*) FROM " + table(lang)).c_str()), conn_,
                 PGRES_TUPLES_OK, "PostgreSQL count");
        n += std::atoll(PQgetvalue(e.get(), 0, 0));
    }
    return n;
}

#else

namespace {
// Marked noreturn so that the functions below with a result need no return statement.
[[noreturn]] void missing() {
    throw std::runtime_error("this benchmark was built without libpq (install libpq-dev)");
}
} // namespace

bool PgEngine::available() { return false; }
// No object can come into being in this build, so the other members exist only to let callers
// link.
PgEngine::PgEngine(const std::string&, const std::string&, const std::string&, const std::string&) {
    missing();
}
PgEngine::~PgEngine() = default;
void PgEngine::exec(const std::string&) { missing(); }
void PgEngine::createDatabase(const std::string&) { missing(); }
void PgEngine::createTables() { missing(); }
void PgEngine::beginInserts() { missing(); }
double PgEngine::insertOne(const std::vector<Text>&, std::size_t) { missing(); }
void PgEngine::vacuum() { missing(); }
SearchResult PgEngine::search(const SearchWord&, int) { missing(); }
std::vector<PgToken> PgEngine::tokens(const std::string&) { missing(); }
std::string PgEngine::setting(const std::string&) { missing(); }
std::string PgEngine::version() { missing(); }
long long PgEngine::count() { missing(); }

#endif

} // namespace quarrion::bench
