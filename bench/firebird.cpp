// The Firebird side: our database layer, the work statement's cycle, the text database's
// procedures; and the naive scan of the texts as the slow reference.
#include "bench/engines.h"
#include "bench/login.h"

#include "db/connection.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "ops/sql.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

namespace quarrion::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock never runs backwards, so setting the system time during a run cannot distort a
// duration.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU seconds used so far by all threads of this process. Time spent waiting, or working in
// another process, is not in it, so the difference of two readings can be far below the wall time.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The statements the program itself runs, as it runs them.
using ops::sql::InsertStopWord;
using ops::sql::InsertText;
using ops::sql::Search;
// CONTAINING narrows the rows cheaply (any case, anywhere); SIMILAR TO then asks for the word
// between ASCII separators or the text's ends.
const char* kScan =
    R"(SELECT "Id" FROM TXT_TEXT WHERE "RefLanguage" = :"Lang" AND "Text" CONTAINING :"Word")"
    R"( AND "Text" SIMILAR TO :"Pattern" ESCAPE '\')";
// The links are keyed by the text's segment first: one probe per segment of the word's links.
const char* kLinks =
    R"(SELECT kt."RefText" FROM TXT_KEYWORD k, TXT_SEGMENT s, TXT_KEYWORDTEXT kt)"
    R"( WHERE k."RefLanguage" = :"Lang" AND k."Word" = :"Word")"
    R"( AND kt."Segment" = s."Segment" AND kt."RefKeyword" = k."Id")"
    R"( PLAN SORT (JOIN (k INDEX (UQ_TXT_KEYWORD_WORD), s NATURAL, kt INDEX (PK_TXT_KEYWORDTEXT))))"
    R"( ORDER BY kt."RefText")";
const char* kCount = R"(SELECT COUNT(*) FROM PRC_TXT_DOSEARCH(:"Word", :"RefLanguage"))";
// The count stands first in the SQL text, so searchFirst binds it at position 0 and the word and
// language at 1 and 2. Moving a placeholder means changing the binding there.
const char* kFirst =
    R"(SELECT FIRST (:"Count") "RefText" FROM PRC_TXT_DOSEARCH(:"Word", :"RefLanguage"))";
const char* kRoundTrip = "SELECT 1 FROM RDB$DATABASE";
// Joining through MON$DATABASE picks the counter row of the whole database, not that of one
// attachment.
const char* kPageWrites = "SELECT s.MON$PAGE_WRITES FROM MON$DATABASE d"
                          " JOIN MON$IO_STATS s ON s.MON$STAT_ID = d.MON$STAT_ID";
const char* kFloorOne = R"(SELECT "N" FROM FLOOR_ONE)";
const char* kFloorRows = R"(SELECT "N" FROM FLOOR_ROWS(:"Count"))";
const char* kFloorCount = R"(SELECT COUNT(*) FROM FLOOR_ROWS(:"Count"))";
const char* kFloorInsert = R"(INSERT INTO FLOOR_ROW ("Id", "Value") VALUES (:"Id", :"Value"))";

// The SIMILAR TO pattern of a letters-and-digits word, in any ASCII case.
std::string scanPattern(const std::string& word) {
    // SIMILAR TO must match the whole text, so each optional group stands for either the text's
    // end or anything up to a separator. The word "ab1" gives
    // (%[^A-Za-z0-9])?[Aa][Bb]1([^A-Za-z0-9]%)?, which finds "x ab1." but not "xab1".
    std::string p = "(%[^A-Za-z0-9])?";
    for (char c : word) {
        if (c >= 'a' && c <= 'z') {
            p += '[';
            p += static_cast<char>(c - 32);
            p += c;
            p += ']';
        } else if ((c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80) {
            // Digits and the bytes of non-ASCII characters go in unchanged. The cast in the test
            // matters where char is signed: such a byte would be negative there and never reach
            // 0x80.
            p += c;
        } else {
            p += '\\';
            p += c;
        }
    }
    p += "([^A-Za-z0-9]%)?";
    return p;
}

} // namespace

FirebirdEngine::FirebirdEngine(const std::string& database, const std::string& password)
    : database_(database), prompt_(std::make_unique<FixedPrompt>(database, password)) {
    db::ConnectionSettings settings;
    settings.target = db::parseConnectionString(database);
    settings.loginAttempts = 1;
    connection_ = std::make_unique<db::Connection>("COWords", settings);
    // The connection gets a bare pointer, so the prompt is kept as a member. It has to be set
    // before connect, and searchAside hands the same prompt to its second connection.
    connection_->setLoginPrompt(prompt_.get());
    connection_->connect();
    work_ = std::make_unique<db::Statement>("CWork", connection_.get());
}

// Each statement was built on a bare pointer to its connection, so it goes first and its
// connection after it.
FirebirdEngine::~FirebirdEngine() {
    asideWork_.reset();
    asideConnection_.reset();
    work_.reset();
    connection_.reset();
}

void FirebirdEngine::importStopWords(int language, const std::vector<std::string>& words) {
    work_->close();
    work_->setSql(InsertStopWord::kSql);
    work_->prepare();
    // The language is bound once and stays bound over all executes; only the word changes in the
    // loop.
    work_->param(InsertStopWord::param("RefLanguage")).setInt(language);
    for (const std::string& w : words) {
        work_->param(InsertStopWord::param("IgnoreWord")).setString(w);
        work_->execute();
    }
    work_->close();
}

// Stores positions from up to, not including, to, which must not be below from. The total time
// also covers the progress calls and the id bookkeeping, which the times per text leave out.
LoadResult FirebirdEngine::load(const std::vector<Text>& corpus, std::size_t from, std::size_t to,
                                const Progress& progress) {
    LoadResult r{from, to, 0, {}};
    r.perText.reserve(to - from);
    beginInserts();
    const auto start = Clock::now();
    for (std::size_t k = from; k < to; ++k) {
        r.perText.push_back(insertOne(corpus, k));
        if (progress) progress(k + 1, to);
    }
    r.seconds = since(start);
    endInserts();
    return r;
}

// Prepares work_ once for a series of insertOne calls. The searches, roundTrip and the floor
// queries put their own SQL into the same statement, so after any of them this must run again
// before the next insertOne.
void FirebirdEngine::beginInserts() {
    work_->close();
    work_->setSql(InsertText::kSql);
    work_->prepare();
    work_->param(InsertText::param("PriorText")).clear();
}

double FirebirdEngine::insertOne(const std::vector<Text>& corpus, std::size_t k) {
    // Positions run on past the corpus's end by starting over: with 1000 texts, k = 2500 stores
    // text 500 again, as position 2501. The corpus must not be empty.
    const Text& t = corpus[k % corpus.size()];
    const auto t0 = Clock::now();
    work_->param(InsertText::param("RefTxt")).setString(t.body);
    work_->param(InsertText::param("RefLang")).setInt(t.language);
    work_->execute(); // its own transaction commits after each execute
    const double s = since(t0);
    // The insert hands back the new row's id. Keeping its 1-based position lets timedQuery report
    // hits as positions, the same numbers Fts5Engine uses as rowids. This happens after the time
    // is taken.
    positionOfId_[work_->column(0).asInt()] = static_cast<int>(k + 1);
    return s;
}

void FirebirdEngine::endInserts() { work_->close(); }

// The first column of the first row. -1 stands both for no row and for a null.
long long FirebirdEngine::scalar(const std::string& sql) {
    const std::vector<long long> row = numbers(sql);
    return row.empty() ? -1 : row.front();
}

// Returns the first row only, with nulls as -1, or an empty vector when there is no row.
// Parameters are bound as strings in order of position, and a value that does not start with a
// number makes stoll throw.
std::vector<long long> FirebirdEngine::numbers(const std::string& sql,
                                               const std::vector<std::string>& params) {
    // Firebird keeps the MON$ tables stable within a transaction, so a new one for each call is
    // what lets two readings of a counter differ.
    db::Transaction tr("TRScalar", connection_.get(), false);
    db::Statement st("CScalar", connection_.get(), &tr);
    st.setSql(sql);
    st.prepare();
    for (std::size_t i = 0; i < params.size(); ++i) st.param(i).setString(params[i]);
    st.open();
    std::vector<long long> row;
    if (!st.eof())
        for (std::size_t c = 0; c < st.columnCount(); ++c)
            row.push_back(st.column(c).isNull() ? -1 : std::stoll(st.column(c).asString()));
    st.close();
    tr.commit();
    return row;
}

// Tells where a word's hits come from. The word is wrapped in semicolons before it is looked for
// in a pending row's list, so "art" is not found inside ";start;". Posting ids are counted as
// bytes divided by ten: 1280 bytes give 128. The last number counts all pending rows, whatever
// their word or language.
Composition FirebirdEngine::composition(int language, const std::string& word) {
    const std::string lang = std::to_string(language);
    const std::vector<long long> r = numbers(
        R"(SELECT
  (SELECT COUNT(DISTINCT D."RefText") FROM TXT_PENDING D WHERE D."RefLanguage" = )" +
            lang + R"(
     AND POSITION(';' || CAST(K."Word" AS VARCHAR(240) CHARACTER SET NONE) || ';', D."Words") > 0),
  (SELECT COALESCE(SUM(OCTET_LENGTH(P."Texts")), 0) / 10 FROM TXT_POSTING P
     WHERE P."RefKeyword" = K."Id"),
  (SELECT COUNT(*) FROM TXT_POSTING P WHERE P."RefKeyword" = K."Id"),
  (SELECT COUNT(*) FROM TXT_SEGMENT S JOIN TXT_KEYWORDTEXT L
     ON L."Segment" = S."Segment" AND L."RefKeyword" = K."Id"),
  (SELECT COUNT(*) FROM TXT_PENDING)
FROM TXT_KEYWORD K
WHERE K."RefLanguage" = )" +
            lang +
            R"( AND K."Word" = CAST(CAST(? AS VARCHAR(240) CHARACTER SET NONE) AS VARCHAR(60) CHARACTER SET UTF8))",
        {word});
    Composition c;
    // The row comes from TXT_KEYWORD, so a word not there yields no row and every field,
    // pendingRows too, keeps its default.
    if (r.size() == 5) {
        c.pending = r[0], c.chunkIds = r[1], c.chunkRows = r[2];
        c.links = r[3], c.pendingRows = r[4];
    }
    return c;
}

void FirebirdEngine::execute(const std::string& sql) {
    // Declared before the statement that uses it, so the statement is destroyed first, also when
    // an exception skips the close and commit.
    db::Transaction tr("TRExecute", connection_.get(), false);
    db::Statement st("CExecute", connection_.get(), &tr);
    st.setSql(sql);
    st.prepare();
    st.execute();
    st.close();
    tr.commit();
}

long long FirebirdEngine::pageWrites() { return scalar(kPageWrites); }

// A parameter cannot stand for a table name, so the name goes into the SQL text as it is given.
long long FirebirdEngine::count(const std::string& table) {
    return scalar("SELECT COUNT(*) FROM " + table);
}

SearchResult FirebirdEngine::floorCycle(int runs) {
    return timedQuery(
        kFloorOne, [] {}, runs);
}

// Runs through the same timedQuery cycle as the searches, so for equal row counts the two times
// can be set side by side.
SearchResult FirebirdEngine::floorRows(int n, int runs) {
    return timedQuery(
        kFloorRows, [&] { work_->param(0).setInt(n); }, runs);
}

SearchResult FirebirdEngine::floorCount(int n, int runs) {
    return timedQuery(
        kFloorCount, [&] { work_->param(0).setInt(n); }, runs);
}

// Prepares work_ for floorInsert, which relies on nothing else using work_ in between.
void FirebirdEngine::beginFloorInserts() {
    work_->close();
    work_->setSql(kFloorInsert);
    work_->prepare();
}

double FirebirdEngine::floorInsert() {
    const auto t0 = Clock::now();
    // The id grows over all calls on this engine, so it does not repeat; the value cycles through
    // 0 to 999, as id 2345 gives 345.
    work_->param(0).setInt(++floorId_);
    work_->param(1).setInt(floorId_ % 1000);
    work_->execute();
    return since(t0);
}

// All texts share one transaction, so the times per text hold no commit; the total includes the
// prepare and the single commit. The new ids are not recorded in positionOfId_, so later searches
// report these texts as negative ids.
LoadResult FirebirdEngine::loadOneTransaction(const std::vector<Text>& corpus, std::size_t from,
                                              std::size_t to) {
    LoadResult r{from, to, 0, {}};
    db::Transaction tr("TRBulk", connection_.get(), false);
    db::Statement st("CBulk", connection_.get(), &tr);
    st.setSql(InsertText::kSql);
    const auto start = Clock::now();
    st.prepare();
    st.param(InsertText::param("PriorText")).clear();
    for (std::size_t k = from; k < to; ++k) {
        const Text& t = corpus[k % corpus.size()];
        const auto t0 = Clock::now();
        st.param(InsertText::param("RefTxt")).setString(t.body);
        st.param(InsertText::param("RefLang")).setInt(t.language);
        st.execute();
        r.perText.push_back(since(t0));
    }
    st.close();
    tr.commit();
    r.seconds = since(start);
    return r;
}

// Times the full cycle from close to close, once per run. Without st it works on work_; with st,
// bind must set the parameters of that same statement. bind is called after prepare, when the
// parameters of the new SQL exist.
SearchResult FirebirdEngine::timedQuery(const char* sql, const std::function<void()>& bind,
                                        int runs, db::Statement* st) {
    db::Statement& work = st ? *st : *work_;
    SearchResult r;
    try {
        for (int i = 0; i < runs; ++i) {
            // Only the last run's hits are kept, while seconds and cpu gain one entry per run.
            r.hits.clear();
            const auto t0 = Clock::now();
            const double c0 = cpuNow();
            work.close();
            work.setSql(sql);
            work.prepare();
            bind();
            work.open();
            while (!work.eof()) {
                r.hits.push_back(work.column(0).asInt());
                work.next();
            }
            work.close();
            r.seconds.push_back(since(t0));
            r.cpu.push_back(cpuNow() - c0);
        }
    } catch (const std::exception& e) {
        // A failure ends the remaining runs. Times of finished runs stay, as do hits fetched
        // before the error, so callers should look at error first.
        r.error = e.what();
        work.close();
    }
    r.rows = r.hits.size();
    // Turns row ids into corpus positions. An id this engine did not record becomes negative, so
    // it cannot pass for a position: an unknown id 57 gives -57.
    for (int& id : r.hits) {
        const auto it = positionOfId_.find(id);
        id = it == positionOfId_.end() ? -id : it->second;
    }
    return r;
}

SearchResult FirebirdEngine::search(const SearchWord& w, int runs) {
    return timedQuery(
        Search::kSql,
        [&] {
            work_->param(Search::param("Word")).setString(w.word);
            work_->param(Search::param("RefLanguage")).setInt(w.language);
        },
        runs);
}

// The same search on a second connection, which is opened at the first call and kept for later
// ones. Opening it lies outside the measured time.
SearchResult FirebirdEngine::searchAside(const SearchWord& w, int runs) {
    if (!asideConnection_) {
        db::ConnectionSettings settings;
        settings.target = db::parseConnectionString(database_);
        settings.loginAttempts = 1;
        asideConnection_ = std::make_unique<db::Connection>("COAside", settings);
        asideConnection_->setLoginPrompt(prompt_.get());
        asideConnection_->connect();
        asideWork_ = std::make_unique<db::Statement>("CAside", asideConnection_.get());
    }
    return timedQuery(
        Search::kSql,
        [&] {
            asideWork_->param(Search::param("Word")).setString(w.word);
            asideWork_->param(Search::param("RefLanguage")).setInt(w.language);
        },
        runs, asideWork_.get());
}

// Ends the second connection's transaction if one is still active, but keeps connection and
// statement for the next searchAside. Without an earlier searchAside it does nothing.
void FirebirdEngine::endAside() {
    if (!asideWork_) return;
    asideWork_->close();
    if (db::Transaction* tr = asideWork_->transaction(); tr && tr->active()) tr->commit();
}

SearchResult FirebirdEngine::searchFirst(const SearchWord& w, int n, int runs) {
    return timedQuery(
        kFirst,
        [&] {
            work_->param(0).setInt(n);
            work_->param(1).setString(w.word);
            work_->param(2).setInt(w.language);
        },
        runs);
}

// Reads only the links in TXT_KEYWORDTEXT, so texts that are merely pending or held in TXT_POSTING
// do not appear, and the hits can be fewer than those of search.
SearchResult FirebirdEngine::searchLinks(const SearchWord& w, int runs) {
    return timedQuery(
        kLinks,
        [&] {
            work_->param(0).setInt(w.language);
            work_->param(1).setString(w.word);
        },
        runs);
}

// The server counts, so one row comes back and rows is 1 whatever the count. Callers that need the
// number of hits take it from a plain search.
SearchResult FirebirdEngine::searchCount(const SearchWord& w, int runs) {
    return timedQuery(
        kCount,
        [&] {
            work_->param(0).setString(w.word);
            work_->param(1).setInt(w.language);
        },
        runs);
}

SearchResult FirebirdEngine::scan(const SearchWord& w, int runs) {
    return timedQuery(
        kScan,
        [&] {
            // The word is bound twice: as it is for CONTAINING, and as a pattern for SIMILAR TO.
            work_->param(0).setInt(w.language);
            work_->param(1).setString(w.word);
            work_->param(2).setString(scanPattern(w.word));
        },
        runs);
}

// Texts per second through the key word procedure. The statement is prepared once before the clock
// starts, so only binding, running and fetching count.
double FirebirdEngine::tokeniseRate(const std::vector<Text>& corpus, std::size_t from,
                                    std::size_t to) {
    work_->close();
    work_->setSql(R"(SELECT COUNT(*) FROM PRC_TXT_KEYWORDS(:"Txt", 0))");
    work_->prepare();
    const auto start = Clock::now();
    for (std::size_t k = from; k < to; ++k) {
        work_->close();
        work_->param(0).setString(corpus[k % corpus.size()].body);
        work_->open();
        while (!work_->eof()) work_->next();
    }
    work_->close();
    return static_cast<double>(to - from) / since(start);
}

// Takes the least time of the runs, since disturbances only add to it. Each run prepares anew, so
// this is the cost of a whole cycle and not of one network exchange.
double FirebirdEngine::roundTrip(int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        work_->close();
        work_->setSql(kRoundTrip);
        work_->prepare();
        work_->open();
        while (!work_->eof()) work_->next();
        work_->close();
        best = std::min(best, since(t0));
    }
    return best;
}

long peakRssKb(const std::string& pid) {
    std::ifstream f("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// On Linux, writing 5 here sets the peak back to the current resident size, so a later
// peakRssKb("self") covers only what came after.
void resetPeakRss() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

} // namespace quarrion::bench
