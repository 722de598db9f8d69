// quarrion_pagewrites: which pages of the database file a stored text's insert and commit
// write, and which a merge writes, by kind of page and by the object they belong to (data page
// of which table, leaf of which index, transaction inventory, header, generators, ...).
//
// It watches the server's own writes: strace follows every thread of the server process and
// logs each pwrite64 with its file, offset and the first 40 bytes written, which hold the page
// header (type, and for data, pointer and index pages the relation and index ids). The offset
// divided by the page size is the page number; the names come from RDB$RELATIONS, RDB$INDICES
// and RDB$GENERATORS. Each step (one execute with its commit, as the program runs it) is a
// window of time: writes while the call runs, and writes in a settling pause after it (the
// server's background garbage collection, for instance). Writes between the windows are the
// tool's own reads and are reported apart.
//
// Two phases, so that a script can switch forced writes between them:
//   --load N       fills the text database up to N texts (one commit per text, the benchmark's
//                  corpus and stop words), e.g. with forced writes off;
//   --measure      the traced steps: floor inserts, texts one by one, a merge of the texts
//                  pending, then a text, a search and another text right after that merge.
// bench/pagewrites.sh sets up a private server and runs both.
#include "bench/corpus.h"
#include "bench/lists.h"
#include "bench/login.h"

#include "db/connection.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "ops/sql.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. Tracer hands it to posix_spawnp, so strace
// inherits the environment as it stands at that moment, after main has taken the password out of
// it.
extern char** environ;

using namespace quarrion;
using namespace quarrion::bench;

namespace {

// The settings of all three modes in one place. The defaults matter: texts is the number of traced
// texts with --measure, but the number stored into each database with --compare, and load is a
// target for the whole table, not a number of texts to add.
struct Options {
    std::string firebird, floor, serverPid, out = "bench/out", label;
    CorpusFiles files;
    std::size_t load = 0;
    bool measure = false;
    int texts = 64, floorInserts = 16, settleMs = 300;
    std::string searchWord = "never";
    // --compare: text databases loaded alike, stored into in turn, chunk texts at a time.
    std::vector<std::string> compare, names;
    int chunk = 50;
    // --compare: English words searched in each database after the inserts, cases interleaved.
    std::vector<std::string> searchWords;
    int searchRuns = 31;
    int mergeEvery = 0; // --compare: 0 = the procedure's own merges; N = a merge after every N
    // Keeps the procedure's own merges out of the traced texts (this session only), and runs a
    // merge by hand.
    std::string noAutoMerge =
        "SELECT RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', 1000000000) FROM RDB$DATABASE";
    std::string mergeSql = "EXECUTE PROCEDURE PRC_TXT_MERGE";
    // A counter read before and after each traced text; when it moved, the text is classed as one
    // whose insert ran a merge. If the query fails, scalar gives no value and that check is
    // skipped.
    std::string mergeCount = R"(SELECT "Merges" FROM TXT_MERGE)";
};

// Ends the process with status 2 after printing the reason. std::exit does not unwind the stack,
// which is harmless here because parse and main call this before any connection or tracer exists.
[[noreturn]] void usage(const std::string& why) {
    std::cerr
        << "quarrion_pagewrites: " << why << "\n"
        << "usage: quarrion_pagewrites --firebird DB [--load N] [--measure --server-pid PID]\n"
        << "         [--floor DB] [--texts N] [--floor-inserts N] [--settle-ms N]\n"
        << "         [--search-word W] [--merge-sql SQL] [--no-auto-merge-sql SQL]\n"
        << "         [--merge-count-sql SQL] [--label TEXT] [--out DIR]\n"
        << "       quarrion_pagewrites --compare DB,DB... [--names A,B...] [--floor DB]\n"
        << "         [--texts N] [--chunk N] [--merge-every N]\n"
        << "         [--search-words W,W... [--search-runs N]]\n"
        << "         [--stop-en FILE --stop-de FILE] [--fortunes-en DIR] [--fortunes-de DIR]\n"
        << "The password of SYSDBA comes from the environment variable QUARRION_BENCH_PASSWORD.\n"
        << "--measure needs strace and the right to trace the server (root, or the same user).\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read an option's value
        // as an option. Called just by the options that have a value; --measure leaves i alone.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value after " + a);
            return argv[++i];
        };
        // The corpus options get the first look at each argument; they draw their value through
        // the same lambda, which keeps i in step.
        if (o.files.take(a, value)) continue;
        if (a == "--firebird")
            o.firebird = value();
        else if (a == "--floor")
            o.floor = value();
        else if (a == "--server-pid")
            o.serverPid = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--label")
            o.label = value();
        else if (a == "--load")
            o.load = std::stoul(value());
        else if (a == "--measure")
            o.measure = true;
        else if (a == "--texts")
            o.texts = std::stoi(value());
        else if (a == "--floor-inserts")
            o.floorInserts = std::stoi(value());
        else if (a == "--settle-ms")
            o.settleMs = std::stoi(value());
        else if (a == "--search-word")
            o.searchWord = value();
        else if (a == "--merge-sql")
            o.mergeSql = value();
        else if (a == "--no-auto-merge-sql")
            o.noAutoMerge = value();
        else if (a == "--compare")
            o.compare = stringList(value());
        else if (a == "--names")
            o.names = stringList(value());
        else if (a == "--merge-every")
            o.mergeEvery = std::max(0, std::stoi(value()));
        else if (a == "--search-words")
            o.searchWords = stringList(value());
        else if (a == "--search-runs")
            o.searchRuns = std::max(1, std::stoi(value()));
        else if (a == "--chunk")
            o.chunk = std::max(1, std::stoi(value()));
        else if (a == "--merge-count-sql")
            o.mergeCount = value();
        else
            usage("unknown argument " + a);
    }
    // Checked after the whole command line is read, so the options may come in any order.
    if (o.firebird.empty() && o.compare.empty()) usage("--firebird or --compare is needed");
    // Names are matched to databases by position, and compare indexes names with the database's
    // index, so the two lists must be of equal length.
    if (!o.names.empty() && o.names.size() != o.compare.size())
        usage("--names needs one name per --compare database");
    if (o.measure && o.serverPid.empty()) usage("--measure needs --server-pid");
    if (o.load > 0 && !o.files.hasStopWords()) usage("--load needs --stop-en and --stop-de");
    return o;
}

// One connection through the program's database layer.
class Db {
public:
    // Connects at once, so a Db that exists has an open connection; a failed login or connect
    // leaves through the exception. The prompt is a member because the connection keeps working
    // with its address, and being declared first it is destroyed last.
    Db(const std::string& database, const std::string& password) : prompt_(database, password) {
        db::ConnectionSettings settings;
        settings.target = db::parseConnectionString(database);
        settings.loginAttempts = 1;
        connection_ = std::make_unique<db::Connection>("COPages", settings);
        connection_->setLoginPrompt(&prompt_);
        connection_->connect();
        work_ = std::make_unique<db::Statement>("CWork", connection_.get());
    }
    // The statement was built on the raw connection pointer, so it has to go first.
    ~Db() {
        work_.reset();
        connection_.reset();
    }

    // The rows of a query, read in a transaction of its own.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        // A new transaction for each call is what makes repeated readings of the MON$ tables
        // useful: Firebird keeps one monitoring snapshot per transaction, so two reads in the same
        // one would give the same counter. The transaction has a price, as its start and commit
        // can write pages themselves.
        db::Transaction tr("TRRead", connection_.get(), false);
        db::Statement st("CRead", connection_.get(), &tr);
        st.setSql(sql);
        st.prepare();
        st.open();
        std::vector<std::vector<std::string>> out;
        while (!st.eof()) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < st.columnCount(); ++c)
                row.push_back(st.column(c).asString());
            out.push_back(std::move(row));
            st.next();
        }
        st.close();
        tr.commit();
        return out;
    }
    // The first column of the first row as a number. An empty result, a failing query (a table
    // this database lacks, say) and a value that is no number all end as nullopt, so a caller
    // cannot tell them apart and picks its own fallback with value_or.
    std::optional<long long> scalar(const std::string& sql) {
        try {
            const auto r = rows(sql);
            if (r.empty() || r[0].empty()) return std::nullopt;
            return std::stoll(r[0][0]);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The work statement, auto-committing: one execute, one commit, as the program runs it.
    db::Statement& work() { return *work_; }
    // Runs one SQL text on the shared work statement. Whatever was prepared there is replaced, so
    // after a merge run this way an insert has to be prepared again before insertText can be
    // called.
    void execute(const std::string& sql) {
        work_->close();
        work_->setSql(sql);
        work_->prepare();
        work_->execute();
    }
    // Runs the full cycle of a query on the work statement and returns the number of rows. bind is
    // called between prepare and open, when the parameters exist and the query has not started.
    // The rows are fetched but their columns are not read, so the time measured around it is that
    // of the fetch.
    std::size_t fetchAll(const std::string& sql, const std::function<void(db::Statement&)>& bind) {
        work_->close();
        work_->setSql(sql);
        work_->prepare();
        bind(*work_);
        work_->open();
        std::size_t n = 0;
        while (!work_->eof()) {
            ++n;
            work_->next();
        }
        work_->close();
        return n;
    }

private:
    FixedPrompt prompt_;
    std::unique_ptr<db::Connection> connection_;
    std::unique_ptr<db::Statement> work_;
};

using Clock = std::chrono::system_clock; // strace stamps its lines with the same clock

// Seconds since the epoch, to be compared directly with strace's stamps. At about 1.8e9 seconds a
// double still resolves roughly 0.24 microseconds, finer than the microseconds strace prints. The
// wall clock must not be set during a measurement, or writes would fall into the wrong window.
double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// ---- the tracer ---------------------------------------------------------------------------

class Tracer {
public:
    // Starts strace on the running server and returns when all its threads are attached, so that
    // no write of the first step is missed. -f takes in all threads, -ttt stamps lines with epoch
    // seconds, -y adds the file's path to the descriptor, -xx prints strings as hex, and -s 40
    // limits the data to the page header bytes that pageKind reads.
    Tracer(const std::string& serverPid, const std::string& logFile) : serverPid_(serverPid) {
        std::vector<std::string> args{"strace", "-f",    "-ttt", "-y",     "-xx",
                                      "-s",     "40",    "-qq",  "-e",     "trace=pwrite64",
                                      "-o",     logFile, "-p",   serverPid};
        // The spawn call wants a null-terminated array of mutable pointers. They point into the
        // strings of args, so args must stay unchanged and alive until the call is done.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "strace", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start strace (is it installed?)");
        // Ready when every thread of the server has strace as its tracer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!allTraced()) {
            int status = 0;
            // With WNOHANG waitpid gives 0 while strace is still running; getting its pid back
            // means it has already ended, for lack of the right to trace, for instance. The child
            // is then reaped, so pid_ is reset and stop has nothing to signal.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("strace could not attach to the server (pid " + serverPid +
                                         ")");
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("strace did not attach to every server thread");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Tracer() { stop(); }
    // SIGINT makes strace detach and leave the server running. Waiting for its end ensures the log
    // is fully written before readTrace opens it. Resetting pid_ makes a second call do nothing,
    // which is needed since measure calls stop itself and the destructor calls it again.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    // Asks the kernel instead of strace: each thread's status file names its tracer, 0 if there is
    // none. One thread with another tracer is enough for false. A thread that ends between the
    // listing and the open yields no line and is passed over.
    bool allTraced() const {
        namespace fs = std::filesystem;
        std::error_code ec;
        int seen = 0;
        // With the error code overload a process directory that cannot be opened gives an empty
        // range instead of an exception; seen then stays 0 and the answer is false.
        for (const auto& task : fs::directory_iterator("/proc/" + serverPid_ + "/task", ec)) {
            std::ifstream st(task.path() / "status");
            std::string line;
            while (std::getline(st, line))
                if (line.rfind("TracerPid:", 0) == 0) {
                    // "TracerPid:" is 10 characters long, and stol skips the tab after it. The pid
                    // from posix_spawnp is strace's own, as exec keeps the process id.
                    if (std::stol(line.substr(10)) != pid_) return false;
                    ++seen;
                }
        }
        return seen > 0;
    }
    std::string serverPid_;
    pid_t pid_ = -1;
};

// One pwrite64 call as logged. length is the size asked for in the call, not the result, since an
// unfinished line does not show the result.
struct Write {
    double time = 0;
    std::string file;
    std::vector<unsigned char> head; // the first bytes written
    long long length = 0, offset = 0;
};

// Reads "\x41\x42" into bytes.
std::vector<unsigned char> unhex(const std::string& s) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < s.size();) {
        // An escape takes four characters for one byte. The bound i + 3 makes sure both hex digits
        // are there; a cut-off escape, like any plain character, is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
            i += 4;
        } else {
            out.push_back(static_cast<unsigned char>(s[i]));
            ++i;
        }
    }
    return out;
}

// Turns the log into writes in the log's order. The pattern stops after the offset, so finished
// and unfinished lines both match, while the later "resumed" line of an interrupted call has no
// "pwrite64(" after its time stamp and does not; each call is therefore counted once. Lines that
// do not match are skipped.
std::vector<Write> readTrace(const std::string& logFile) {
    // 123 1798081075.894474 pwrite64(10<\x2f...>, "\x01\x00..."..., 16384, 0) = 16384
    // (or "... 0 <unfinished ...>" when another thread's call came in between)
    static const std::regex line(
        R"re(^\d+\s+(\d+\.\d+)\s+pwrite64\(\d+<([^>]*)>,\s*"([^"]*)"(?:\.\.\.)?,\s*(\d+),\s*(\d+))re");
    std::vector<Write> out;
    std::ifstream in(logFile);
    std::string l;
    std::smatch m;
    while (std::getline(in, l)) {
        if (!std::regex_search(l, m, line)) continue;
        Write w;
        w.time = std::stod(m[1].str());
        // Paths are escaped as well, so the path has to be decoded before it can match the
        // database name the server reports.
        const auto path = unhex(m[2].str());
        w.file.assign(path.begin(), path.end());
        w.head = unhex(m[3].str());
        w.length = std::stoll(m[4].str());
        w.offset = std::stoll(m[5].str());
        out.push_back(std::move(w));
    }
    return out;
}

// ---- what a page is -----------------------------------------------------------------------

struct Names {
    std::map<int, std::string> relations;
    std::map<std::pair<int, int>, std::string> indexes;     // (relation id, index id) -> name
    std::map<int, std::vector<std::string>> generatorPages; // page sequence -> user generators
    long long pageSize = 0;
    std::string file;
};

// Reads the page size, the file name and the three catalogues. The file name is the server's own
// idea of its path and becomes the key in Files, so it has to equal the path strace prints. at()
// throws if the monitoring query returns no row, instead of going on with a page size of 0.
Names readNames(Db& d) {
    Names n;
    const auto info = d.rows("SELECT MON$PAGE_SIZE, TRIM(MON$DATABASE_NAME) FROM MON$DATABASE");
    n.pageSize = std::stoll(info.at(0).at(0));
    n.file = info.at(0).at(1);
    for (const auto& r :
         d.rows("SELECT RDB$RELATION_ID, TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS"))
        n.relations[std::stoi(r[0])] = r[1];
    for (const auto& r : d.rows(
             "SELECT r.RDB$RELATION_ID, i.RDB$INDEX_ID, TRIM(i.RDB$INDEX_NAME)"
             " FROM RDB$INDICES i JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = i.RDB$RELATION_NAME"
             " WHERE i.RDB$INDEX_ID IS NOT NULL"))
        n.indexes[{std::stoi(r[0]), std::stoi(r[1]) - 1}] = r[2]; // the page holds the id - 1
    // A generator page holds (page size - 24) / 8 values.
    const long long perPage = (n.pageSize - 24) / 8;
    for (const auto& r :
         d.rows("SELECT RDB$GENERATOR_ID, TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS"
                " WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
        n.generatorPages[static_cast<int>(std::stoll(r[0]) / perPage)].push_back(r[1]);
    return n;
}

// Little-endian, as the page headers are on the platforms with that byte order: the bytes 80 01
// (hex) give 0x0180 = 384. A header too short for the field gives 0 instead of a read past its
// end.
unsigned u16(const std::vector<unsigned char>& b, std::size_t at) {
    return at + 1 < b.size() ? static_cast<unsigned>(b[at] | (b[at + 1] << 8)) : 0;
}
unsigned long u32(const std::vector<unsigned char>& b, std::size_t at) {
    return at + 3 < b.size()
               ? static_cast<unsigned long>(b[at]) | (static_cast<unsigned long>(b[at + 1]) << 8) |
                     (static_cast<unsigned long>(b[at + 2]) << 16) |
                     (static_cast<unsigned long>(b[at + 3]) << 24)
               : 0;
}

std::string relationName(const Names& n, unsigned id) {
    const auto it = n.relations.find(static_cast<int>(id));
    return it == n.relations.end() ? "relation " + std::to_string(id) : it->second;
}

// The kind of a page and its object, from the header as written.
std::string pageKind(const Names& n, const std::vector<unsigned char>& h) {
    if (h.empty()) return "(nothing)";
    switch (h[0]) {
    case 1:
        return "header page";
    case 2:
        return "page inventory (PIP)";
    case 3:
        return "transaction inventory (TIP)";
    case 4:
        return "pointer page of " + relationName(n, u16(h, 26));
    case 5:
        return "data page of " + relationName(n, u16(h, 20));
    case 6:
        return "index root of " + relationName(n, u16(h, 16));
    case 7: {
        // The index id here is the one in the page, which is why readNames stores its keys with 1
        // taken off. Level 0 is a leaf; a page with level 1 is labelled "index level 1 of" and the
        // index name.
        const unsigned rel = u16(h, 28), id = h.size() > 32 ? h[32] : 0,
                       level = h.size() > 33 ? h[33] : 0;
        const auto it = n.indexes.find({static_cast<int>(rel), static_cast<int>(id)});
        const std::string name = it == n.indexes.end()
                                     ? "index " + std::to_string(id) + " of " + relationName(n, rel)
                                     : it->second;
        return (level == 0 ? "index leaf of " : "index level " + std::to_string(level) + " of ") +
               name;
    }
    case 8:
        return "blob page";
    case 9: {
        const auto seq = static_cast<int>(u32(h, 16));
        const auto it = n.generatorPages.find(seq);
        std::string s = "generator page " + std::to_string(seq);
        if (it != n.generatorPages.end()) {
            s += " (";
            // At most four names, then an ellipsis: a page with six user generators shows the
            // first four by id. System generators are not in the map, so a page holding just those
            // appears with its number alone.
            for (std::size_t i = 0; i < it->second.size() && i < 4; ++i)
                s += (i ? ", " : "") + it->second[i];
            if (it->second.size() > 4) s += ", ...";
            s += ")";
        }
        return s;
    }
    case 10:
        return "SCN inventory";
    case 0:
        // Reached for a zeroed write of one page at most; longer zeroed writes are taken out as
        // file growth in assign before they get here.
        return "unused page (zeros)";
    default:
        return "page of type " + std::to_string(h[0]);
    }
}

// ---- steps --------------------------------------------------------------------------------

struct Step {
    std::string cls;  // what kind of step, for the summary
    std::string what; // this step in particular
    double start = 0, end = 0, settled = 0;
    // -1 means not counted: the step is no text, or one of the two counts failed.
    int newKeywords = -1;
};

struct StepWrites {
    std::vector<std::pair<std::string, long long>> inCall, after; // (kind, page number)
    long long growthPages = 0;                                    // file grown by zero pages
    std::map<std::string, long long> otherFiles;                  // writes to other files
};

using Files = std::map<std::string, Names>; // database file -> its names

// Splits the trace into the steps' windows; what falls between them is returned apart. Every
// write also goes to the timeline, in the order written.
std::vector<StepWrites> assign(const std::vector<Write>& trace, const std::vector<Step>& steps,
                               const Files& files, StepWrites& between, std::ostream& timeline) {
    // The result runs parallel to steps: out[i] holds the writes of steps[i], and report relies on
    // the same indices.
    std::vector<StepWrites> out(steps.size());
    // The window whose heading was printed last: a step's index, steps.size() for "between the
    // steps", and steps.size() + 1 for none so far. The extra value makes the first write print
    // its heading in either case.
    std::size_t shown = steps.size() + 1;
    for (const Write& w : trace) {
        StepWrites* sw = &between;
        bool after = false;
        // The first window that holds the write wins. The windows cannot overlap as long as
        // measure runs the steps one after the other, each starting after the last one has
        // settled.
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (w.time >= steps[i].start && w.time < steps[i].settled) {
                sw = &out[i];
                after = w.time >= steps[i].end;
                if (i != shown) timeline << "-- " << steps[i].cls << ": " << steps[i].what << "\n";
                shown = i;
                break;
            }
        if (sw == &between && shown != steps.size()) {
            timeline << "-- between the steps\n";
            shown = steps.size();
        }
        // A file that is not one of the databases has no page size here, so its writes are counted
        // by path and not by page.
        const auto f = files.find(w.file);
        if (f == files.end()) {
            ++sw->otherFiles[w.file];
            timeline << "  " << std::fixed << w.time << "  " << w.file << "\n";
            continue;
        }
        const Names& n = f->second;
        const long long page = w.offset / n.pageSize;
        const bool zeros =
            std::all_of(w.head.begin(), w.head.end(), [](unsigned char c) { return c == 0; });
        // The length decides as well as the zeros: 131072 zero bytes with 16384-byte pages count
        // as 8 pages of growth, while a single zeroed page goes on to be listed as an unused page.
        // Growth is kept out of the page lists and the timeline, so that preallocation does not
        // blur the writes per step.
        if (w.length > n.pageSize && zeros) { // the file grows by zeroed pages
            sw->growthPages += w.length / n.pageSize;
            continue;
        }
        // With a floor database in the trace as well, the file name goes in front, so that the
        // header page of one file is not added to that of the other.
        const std::string kind =
            (files.size() > 1 ? std::filesystem::path(w.file).filename().string() + ": " : "") +
            pageKind(n, w.head);
        (after ? sw->after : sw->inCall).emplace_back(kind, page);
        timeline << "  " << std::fixed << w.time << (after ? " after " : "       ") << page << "  "
                 << kind << "\n";
    }
    return out;
}

// Sums over all steps of one class; report divides them by steps when printing.
struct Summary {
    int steps = 0;
    long long writes = 0, after = 0, distinct = 0, growth = 0, newKeywords = 0;
    std::map<std::string, long long> byKind;
};

void report(const std::vector<Step>& steps, const std::vector<StepWrites>& sw,
            const StepWrites& between, const Options& opt, const Names& n,
            std::optional<long long> monWrites, long long tracedTotal) {
    // The map sorts classes by name, so their order of first appearance is kept apart for the
    // output.
    std::vector<std::string> order;
    std::map<std::string, Summary> sums;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!sums.count(steps[i].cls)) order.push_back(steps[i].cls);
        Summary& s = sums[steps[i].cls];
        ++s.steps;
        // A fresh set for each step: a step that writes pages 5, 5 and 9 has 3 writes and 2
        // distinct pages. The same page written by two steps counts in both, since the figure is
        // an average per step.
        std::set<long long> pages;
        for (const auto* v : {&sw[i].inCall, &sw[i].after})
            for (const auto& [kind, page] : *v) {
                ++s.byKind[kind];
                pages.insert(page);
            }
        s.writes += static_cast<long long>(sw[i].inCall.size() + sw[i].after.size());
        s.after += static_cast<long long>(sw[i].after.size());
        s.distinct += static_cast<long long>(pages.size());
        s.growth += sw[i].growthPages;
        // The -1 of an uncounted step must not lower the sum.
        s.newKeywords += std::max(0, steps[i].newKeywords);
    }

    std::filesystem::create_directories(opt.out);
    const std::string suffix = opt.label.empty() ? "" : "-" + opt.label;
    std::ofstream csv(opt.out + "/pagewrites" + suffix + ".csv");
    csv << "label,step,steps,page,writes_per_step\n";
    std::printf("\nPage writes per step%s%s (page size %lld; each write counted, also a page "
                "written twice):\n",
                opt.label.empty() ? "" : ", ", opt.label.c_str(), n.pageSize);
    for (const std::string& cls : order) {
        const Summary& s = sums[cls];
        // A double, so that the divisions below keep their fraction: 7 writes in 2 steps are 3.5
        // each.
        const double k = s.steps;
        std::printf("\n%s: %d step%s, %.2f page writes each (%.2f distinct pages), %.2f of them "
                    "after the call returned",
                    cls.c_str(), s.steps, s.steps == 1 ? "" : "s", s.writes / k, s.distinct / k,
                    s.after / k);
        if (s.newKeywords > 0) std::printf("; %.1f new key words each", s.newKeywords / k);
        if (s.growth > 0) std::printf("; the file grew by %.2f pages each", s.growth / k);
        std::printf("\n");
        std::vector<std::pair<long long, std::string>> kinds;
        for (const auto& [kind, c] : s.byKind) kinds.emplace_back(c, kind);
        // Most frequent first, equal counts by name, so that two runs with the same counts list
        // them in the same order.
        std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        for (const auto& [c, kind] : kinds) {
            std::printf("  %8.2f  %s\n", static_cast<double>(c) / k, kind.c_str());
            // Class and kind are quoted because they can contain commas, as the floor's class and
            // the list of generators do.
            csv << opt.label << ",\"" << cls << "\"," << s.steps << ",\"" << kind << "\","
                << static_cast<double>(c) / k << "\n";
        }
        csv << opt.label << ",\"" << cls << "\"," << s.steps << ",(all)," << s.writes / k << "\n";
    }
    // Starts with the other files written between the steps; those written inside steps are added
    // further down, so the report gives one total per file. Looking at inCall alone is enough for
    // the pages, because assign marks a write as after just inside a step's window.
    std::map<std::string, long long> betweenKinds, otherFiles = between.otherFiles;
    for (const auto& [kind, page] : between.inCall) ++betweenKinds[kind];
    std::printf("\nBetween the steps (the tool's own reads and their commits): %zu page writes\n",
                between.inCall.size());
    for (const auto& [kind, c] : betweenKinds) std::printf("  %8lld  %s\n", c, kind.c_str());
    for (const auto& s : sw)
        for (const auto& [f, c] : s.otherFiles) otherFiles[f] += c;
    for (const auto& [f, c] : otherFiles)
        std::printf("Writes to other files (not counted above): %lld to %s\n", c, f.c_str());
    if (monWrites)
        std::printf("Cross-check: the trace saw %lld page writes of the database, MON$IO_STATS "
                    "counted %lld over the same span\n",
                    tracedTotal, *monWrites);

    // Every step's pages in the order written ('|' where the call returned).
    std::ofstream seq(opt.out + "/pagewrites" + suffix + "-steps.txt");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        seq << steps[i].cls << ": " << steps[i].what << "\n";
        for (const auto& [kind, page] : sw[i].inCall) seq << "    " << page << "  " << kind << "\n";
        seq << "    | returned after " << (steps[i].end - steps[i].start) * 1000 << " ms\n";
        for (const auto& [kind, page] : sw[i].after) seq << "    " << page << "  " << kind << "\n";
    }
    std::printf("Written: %s/pagewrites%s.csv, %s/pagewrites%s-steps.txt\n", opt.out.c_str(),
                suffix.c_str(), opt.out.c_str(), suffix.c_str());
}

std::vector<Text> readCorpus(const Options& opt) {
    return interleave(readFortunes(opt.files.fortunesEn), readFortunes(opt.files.fortunesDe));
}

// Stores one text on the work statement. prepareInserts must have run since that statement last
// got other SQL. PriorText keeps the cleared value from there; the two parameters that differ from
// text to text are set here.
void insertText(Db& d, const Text& t) {
    db::Statement& st = d.work();
    st.param(ops::sql::InsertText::param("RefTxt")).setString(t.body);
    st.param(ops::sql::InsertText::param("RefLang")).setInt(t.language);
    st.execute(); // its own transaction commits after the execute
}

void prepareInserts(Db& d) {
    db::Statement& st = d.work();
    st.close();
    st.setSql(ops::sql::InsertText::kSql);
    st.prepare();
    st.param(ops::sql::InsertText::param("PriorText")).clear();
}

// Fills the database up to the target and can be run again: with 4000 texts stored and --load
// 10000 it adds 6000, going on at corpus position 4000. If the target is already reached no text
// is added, but the closing merge still runs.
void load(const Options& opt, const std::string& password) {
    Db d(opt.firebird, password);
    // Stop words are stored just when the table is empty, so a repeated load does not insert them
    // a second time. They go in ahead of the first text.
    if (d.scalar("SELECT COUNT(*) FROM TXT_IGNORDEWORD").value_or(0) == 0) {
        for (const auto& [lang, file] :
             {std::pair{kEnglish, opt.files.stopEn}, {kGerman, opt.files.stopDe}}) {
            db::Statement& st = d.work();
            st.close();
            st.setSql(ops::sql::InsertStopWord::kSql);
            st.prepare();
            st.param(ops::sql::InsertStopWord::param("RefLanguage")).setInt(lang);
            for (const std::string& w : readWordList(file)) {
                st.param(ops::sql::InsertStopWord::param("IgnoreWord")).setString(w);
                st.execute();
            }
        }
    }
    const std::vector<Text> corpus = readCorpus(opt);
    auto have = static_cast<std::size_t>(d.scalar("SELECT COUNT(*) FROM TXT_TEXT").value_or(0));
    prepareInserts(d);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t k = have; k < opt.load; ++k) {
        // The corpus is used again from its start when the target exceeds its size, so k stands
        // for the same corpus entry in each run over the same corpus.
        insertText(d, corpus[k % corpus.size()]);
        if ((k + 1) % 5000 == 0 || k + 1 == opt.load) {
            std::printf(
                "  loaded %zu / %zu texts, %.0f s\n", k + 1, opt.load,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            std::fflush(stdout);
        }
    }
    d.work().close();
    // Leaves no texts pending for whatever opens the database next.
    d.execute(opt.mergeSql);
}

// Runs the traced steps in a fixed order, then reads the log and reports. The names and counts are
// read outside the steps' windows, so their own page writes are not charged to a step. The order
// matters: the first steps need an empty pending list, the merge needs the texts before it, and
// the last three look at the state right after that merge.
void measure(const Options& opt, const std::string& password) {
    Db d(opt.firebird, password);
    std::unique_ptr<Db> floor;
    if (!opt.floor.empty()) floor = std::make_unique<Db>(opt.floor, password);
    const Names names = readNames(d);
    Files files{{names.file, names}};
    if (floor) {
        const Names f = readNames(*floor);
        files[f.file] = f;
    }
    const std::vector<Text> corpus = readCorpus(opt);
    const char* kPageWrites = "SELECT s.MON$PAGE_WRITES FROM MON$DATABASE d"
                              " JOIN MON$IO_STATS s ON s.MON$STAT_ID = d.MON$STAT_ID";
    const char* kKeywords = "SELECT COUNT(*) FROM TXT_KEYWORD";

    // Nothing pending before the traced texts; no merge of the procedure's own among them.
    d.execute(opt.mergeSql);
    try {
        // The setting lives in the session context, so it has to be made on the connection that
        // will insert the texts. A failure is no reason to stop, since textStep detects merges
        // through the counter.
        d.rows(opt.noAutoMerge);
    } catch (const std::exception& e) {
        std::printf("note: %s failed (%s); merges inside the traced texts are reported apart\n",
                    opt.noAutoMerge.c_str(), e.what());
    }
    // Goes on in the corpus where the stored texts leave off, in the same way load does.
    auto position = static_cast<std::size_t>(d.scalar("SELECT COUNT(*) FROM TXT_TEXT").value_or(0));
    std::printf("Text database %s: %zu texts, %lld key words, page size %lld\n", names.file.c_str(),
                position, d.scalar(kKeywords).value_or(-1), names.pageSize);

    const std::string log =
        opt.out + "/pagewrites" + (opt.label.empty() ? "" : "-" + opt.label) + "-strace.log";
    std::filesystem::create_directories(opt.out);
    std::vector<Step> steps;
    const auto settle = std::chrono::milliseconds(opt.settleMs);
    // Taken before strace attaches, and its counterpart after strace has ended, so the monitored
    // span encloses the traced one and the two totals can be compared.
    const auto mon0 = d.scalar(kPageWrites);
    {
        Tracer tracer(opt.serverPid, log);
        // Gives writes still trailing from the merge and the reads above time to finish outside
        // the first step's window.
        std::this_thread::sleep_for(settle);
        // Times one step. It is appended after the pause, when all three times are known, so
        // steps.back() is the step that just ran; textStep depends on that. A body that throws
        // leaves no half-filled step behind.
        auto run = [&](Step s, const std::function<void()>& body) {
            s.start = now();
            body();
            s.end = now();
            std::this_thread::sleep_for(settle);
            s.settled = now();
            steps.push_back(s);
        };

        if (floor) {
            db::Statement& st = floor->work();
            // Continues after the highest key present, so a second run on the same floor database
            // meets no duplicate key: with 16 rows stored the next ones are 17, 18 and so on.
            const int base = static_cast<int>(
                floor->scalar(R"(SELECT COALESCE(MAX("Id"), 0) FROM FLOOR_ROW)").value_or(0));
            for (int i = 1; i <= opt.floorInserts; ++i)
                run({"(a) floor: one small row + commit, integer primary key",
                     "row " + std::to_string(base + i), 0, 0, 0, -1},
                    [&] {
                        // The program's cycle: close, replace the SQL, prepare, bind, execute.
                        st.close();
                        st.setSql(
                            R"(INSERT INTO FLOOR_ROW ("Id", "Value") VALUES (:"Id", :"Value"))");
                        st.prepare();
                        st.param(0).setInt(base + i);
                        st.param(1).setInt((base + i) % 1000);
                        st.execute();
                    });
            st.close();
        }

        // One traced text. Its class can be known just afterwards, from the change in the keyword
        // count, so the step starts with an empty class that is filled in through steps.back().
        // Both counts are read before the window opens and again after it has settled.
        auto textStep = [&](const std::string& clsIfNew, const std::string& clsIfNone) {
            const Text& t = corpus[position % corpus.size()];
            const auto kw0 = d.scalar(kKeywords), m0 = d.scalar(opt.mergeCount);
            Step s{"", "corpus position " + std::to_string(position + 1), 0, 0, 0, -1};
            // The program's cycle, the prepare included: it starts the statement's transaction.
            run(s, [&] {
                prepareInserts(d);
                insertText(d, t);
            });
            d.work().close();
            const auto kw1 = d.scalar(kKeywords), m1 = d.scalar(opt.mergeCount);
            Step& last = steps.back();
            last.newKeywords = kw0 && kw1 ? static_cast<int>(*kw1 - *kw0) : -1;
            // A merge outranks the key words: its page writes would distort the averages of the
            // plain text classes, so such a text gets a class of its own.
            if (m0 && m1 && *m1 != *m0)
                last.cls = "text whose insert ran a merge";
            else
                last.cls = last.newKeywords > 0 ? clsIfNew : clsIfNone;
            ++position;
        };
        for (int i = 0; i < opt.texts; ++i)
            textStep("(b) text bringing new key words", "(c) text bringing no new key word");
        run({"(d) merge of the " + std::to_string(opt.texts) + " texts pending", opt.mergeSql, 0, 0,
             0, -1},
            [&] { d.execute(opt.mergeSql); });
        // The same class in both cases, because this text is to be seen by itself, whatever words
        // it brings.
        textStep("(e) first text after the merge", "(e) first text after the merge");
        // Placed between two texts, so that page writes a search brings about after a merge are
        // not mixed up with those of an insert.
        run({"(f) search right after the merge", opt.searchWord, 0, 0, 0, -1}, [&] {
            d.fetchAll(ops::sql::Search::kSql, [&](db::Statement& st) {
                st.param(0).setString(opt.searchWord);
                st.param(1).setInt(kEnglish);
            });
        });
        textStep("(g) second text after the merge", "(g) second text after the merge");
        // The log is complete from here on, and the monitoring query below is no longer traced.
        tracer.stop();
    }
    const auto mon1 = d.scalar(kPageWrites);

    const std::vector<Write> trace = readTrace(log);
    StepWrites between;
    std::ofstream timeline(opt.out + "/pagewrites" + (opt.label.empty() ? "" : "-" + opt.label) +
                           "-timeline.txt");
    const auto sw = assign(trace, steps, files, between, timeline);
    long long traced = 0; // writes of the text database's file, for the cross-check
    for (const Write& w : trace)
        if (w.file == names.file && !(w.length > names.pageSize)) ++traced;
    std::optional<long long> mon;
    if (mon0 && mon1) mon = *mon1 - *mon0;
    report(steps, sw, between, opt, names, mon, traced);
}

} // namespace

// ---- the same texts into several databases, in turn ----------------------------------------

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto n = static_cast<double>(v.size());
    return v[static_cast<std::size_t>(std::clamp(std::ceil(p * n) - 1, 0.0, n - 1))];
}

// The search cycle (prepare, execute, fetch all, free) of each --search-words word in each
// database, and beside it the floor's cycle (FLOOR_ONE) and FLOOR_ROWS(n) with the word's number
// of hits, all cases in a random order in every round; medians. "vs floor" is the word's cycle
// over the floor cycle; "per hit" is its time above the floor cycle over FLOOR_ROWS(n)'s, the
// per-row floor (for words of many hits).
template <class Target> void compareSearches(const Options& opt, std::vector<Target>& targets) {
    struct Case {
        Target* t;
        std::string word; // empty: FLOOR_ONE; "#n": FLOOR_ROWS(n)
        std::vector<double> us;
        std::size_t hits = 0;
    };
    Target* floorT = targets.back().floor ? &targets.back() : nullptr;
    std::vector<Case> cases;
    // A set, so that words with equal numbers of hits share a single FLOOR_ROWS case.
    std::set<std::size_t> counts;
    for (Target& t : targets)
        if (!t.floor)
            for (const std::string& w : opt.searchWords) {
                t.db->execute("EXECUTE PROCEDURE PRC_TXT_MERGE"); // nothing left pending
                Case c{&t, w, {}, 0};
                // This first fetch is not timed; it provides the number of hits that decides which
                // floor cases are needed.
                c.hits = t.db->fetchAll(ops::sql::Search::kSql, [&](db::Statement& st) {
                    st.param(0).setString(w);
                    st.param(1).setInt(kEnglish);
                });
                counts.insert(c.hits);
                cases.push_back(std::move(c));
            }
    if (floorT) {
        // FLOOR_ONE already stands for a single row, so FLOOR_ROWS cases begin at 2 hits.
        cases.push_back({floorT, "", {}, 1});
        for (std::size_t n : counts)
            if (n > 1) cases.push_back({floorT, "#" + std::to_string(n), {}, n});
    }
    // A fixed seed, so the sequence of cases is repeatable from run to run with the same standard
    // library.
    std::mt19937 random(4711);
    std::vector<std::size_t> order(cases.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int run = 0; run < opt.searchRuns; ++run) {
        // A new order in every round spreads drift in the machine's speed, and the effect of the
        // case that ran just before, over all the cases.
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i : order) {
            Case& c = cases[i];
            const auto t0 = std::chrono::steady_clock::now();
            if (!c.t->floor)
                c.t->db->fetchAll(ops::sql::Search::kSql, [&](db::Statement& st) {
                    st.param(0).setString(c.word);
                    st.param(1).setInt(kEnglish);
                });
            else if (c.word.empty())
                c.t->db->fetchAll(R"(SELECT "N" FROM FLOOR_ONE)", [](db::Statement&) {});
            else
                c.t->db->fetchAll(R"(SELECT "N" FROM FLOOR_ROWS(?))", [&](db::Statement& st) {
                    st.param(0).setInt(static_cast<int>(c.hits));
                });
            c.us.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1e6);
        }
    }
    const auto median = [](const Case& c) { return percentile(c.us, 0.5); };
    const Case* one = nullptr;
    // Pointers into cases, valid because that vector no longer changes from here on.
    std::map<std::size_t, const Case*> rows;
    for (const Case& c : cases)
        if (c.t->floor) {
            if (c.word.empty())
                one = &c;
            else
                rows[c.hits] = &c;
        }
    std::printf("\nSearches (English), %d rounds, cases interleaved, median us of the cycle:\n",
                opt.searchRuns);
    std::printf("%-24s %-16s %7s %10s %9s %9s %9s\n", "database", "word", "hits", "us", "vs first",
                "vs floor", "per hit");
    for (const Case& c : cases) {
        if (c.t->floor) continue;
        const Case* firstC = nullptr;
        // The same word in the first database is the reference, so that database's own rows show a
        // ratio of 1.
        for (const Case& f : cases)
            if (f.t == &targets.front() && f.word == c.word) firstC = &f;
        const double m = median(c);
        const double vsFloor = one ? m / median(*one) : 0.0;
        double perHit = 0.0;
        // Example: a word with 100 hits takes 900 us, FLOOR_ONE 200 and FLOOR_ROWS(100) 500. That
        // makes (900 - 200) / (500 - 200) = 2.333 times the floor's cost for the rows. For 0 or 1
        // hits, or without a floor, the column stays 0.
        if (one && c.hits > 1 && rows.count(c.hits))
            perHit = (m - median(*one)) / (median(*rows.at(c.hits)) - median(*one));
        std::printf("%-24s %-16s %7zu %10.1f %9.3f %9.3f %9.3f\n", c.t->name.c_str(),
                    c.word.c_str(), c.hits, m, firstC ? m / median(*firstC) : 0.0, vsFloor, perHit);
    }
    if (one) std::printf("%-24s %-16s %7d %10.1f\n", "floor", "FLOOR_ONE", 1, median(*one));
    for (const auto& [n, c] : rows)
        std::printf("%-24s %-16s %7zu %10.1f\n", "floor",
                    ("FLOOR_ROWS(" + std::to_string(n) + ")").c_str(), n, median(*c));
}

// Each database of --compare (and the floor, when given) takes chunk texts (floor rows) in
// turn, texts texts in all, one execute and one commit each; time and page writes
// (MON$IO_STATS, less what the monitoring read itself writes) per text, and each figure as a
// ratio to the first database's and to the floor's.
void compare(const Options& opt, const std::string& password) {
    // One database under comparison. seconds gets one entry per text or floor row, with pages the
    // sum that belongs to those entries; position is the next corpus entry, and own is what one
    // monitoring read adds to the counter.
    struct Target {
        std::string name;
        std::unique_ptr<Db> db;
        bool floor = false;
        std::size_t position = 0;
        std::vector<double> seconds;
        long long pages = 0, own = 0;
        int floorId = 0, sinceMerge = 0;
    };
    const char* kPageWrites = "SELECT s.MON$PAGE_WRITES FROM MON$DATABASE d"
                              " JOIN MON$IO_STATS s ON s.MON$STAT_ID = d.MON$STAT_ID";
    const char* kFloorInsert = R"(INSERT INTO FLOOR_ROW ("Id", "Value") VALUES (:"Id", :"Value"))";
    std::vector<Target> targets;
    for (std::size_t i = 0; i < opt.compare.size(); ++i) {
        Target t;
        t.name = opt.names.empty() ? opt.compare[i] : opt.names[i];
        t.db = std::make_unique<Db>(opt.compare[i], password);
        targets.push_back(std::move(t));
    }
    // Added last on purpose: here and in compareSearches the floor is looked for at the back, and
    // front() has to be a text database.
    if (!opt.floor.empty()) {
        Target t;
        t.name = "floor";
        t.floor = true;
        t.db = std::make_unique<Db>(opt.floor, password);
        t.floorId = static_cast<int>(
            t.db->scalar(R"(SELECT COALESCE(MAX("Id"), 0) FROM FLOOR_ROW)").value_or(0));
        targets.push_back(std::move(t));
    }
    const std::vector<Text> corpus = readCorpus(opt);
    for (Target& t : targets) {
        // With merges by hand all databases start with nothing pending and the procedure's own
        // merges are put off, so each gets its merges at the same texts. Without --merge-every the
        // procedure keeps its own rhythm.
        if (!t.floor && opt.mergeEvery > 0) {
            t.db->execute(opt.mergeSql); // nothing pending at the start
            t.db->rows(opt.noAutoMerge);
        }
        if (!t.floor)
            t.position =
                static_cast<std::size_t>(t.db->scalar("SELECT COUNT(*) FROM TXT_TEXT").value_or(0));
        const long long a = t.db->scalar(kPageWrites).value_or(0),
                        b = t.db->scalar(kPageWrites).value_or(0),
                        c = t.db->scalar(kPageWrites).value_or(0);
        // Three readings in a row with no work between them; each difference is what a reading
        // costs. The smaller is taken, as a background write can only raise one: 100, 103, 105
        // gives min(3, 2) = 2.
        t.own = std::min(b - a, c - b);
    }
    std::printf("Storing %d texts into each database in turn, %d at a time, %s:", opt.texts,
                opt.chunk,
                opt.mergeEvery > 0 ? ("a merge after every " + std::to_string(opt.mergeEvery) +
                                      " texts (" + opt.mergeSql + ")")
                                         .c_str()
                                   : "merged as the procedure does");
    for (const Target& t : targets)
        std::printf(" %s (%zu texts before)", t.name.c_str(), t.position);
    std::printf("\n");
    // Databases take turns by chunks, so slow and fast phases of the machine reach all of them.
    // The last chunk may be smaller: 64 texts by 50 are stored as 50 and then 14.
    for (int done = 0; done < opt.texts; done += opt.chunk) {
        const int n = std::min(opt.chunk, opt.texts - done);
        for (Target& t : targets) {
            db::Statement& st = t.db->work();
            st.close();
            if (t.floor)
                st.setSql(kFloorInsert);
            else
                st.setSql(ops::sql::InsertText::kSql);
            // Prepared once per turn and outside the timing, unlike the steps of measure, where
            // the prepare is part of each text.
            st.prepare();
            if (!t.floor) st.param(ops::sql::InsertText::param("PriorText")).clear();
            const long long w0 = t.db->scalar(kPageWrites).value_or(0);
            for (int i = 0; i < n; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (t.floor) {
                    ++t.floorId;
                    st.param(0).setInt(t.floorId);
                    st.param(1).setInt(t.floorId % 1000);
                    st.execute();
                } else {
                    insertText(*t.db, corpus[t.position++ % corpus.size()]);
                    // A merge by hand after every mergeEvery texts, timed with the text that
                    // runs it, as the procedure's own would be.
                    if (opt.mergeEvery > 0 && ++t.sinceMerge == opt.mergeEvery) {
                        t.sinceMerge = 0;
                        // The merge runs on the same work statement as the inserts and replaces
                        // its SQL, so the insert is prepared again below. That preparation is
                        // timed with this text as well.
                        t.db->execute(opt.mergeSql);
                        st.close();
                        st.setSql(ops::sql::InsertText::kSql);
                        st.prepare();
                        st.param(ops::sql::InsertText::param("PriorText")).clear();
                    }
                }
                t.seconds.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            st.close();
            // The span between the two readings contains one reading's own writes, hence the
            // subtraction. With 1000 before, 1252 after and own = 2, a chunk of 50 adds 250 pages,
            // or 5 per text.
            t.pages += t.db->scalar(kPageWrites).value_or(0) - w0 - t.own;
        }
    }
    const auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / static_cast<double>(v.size());
    };
    // The reference for "vs first"; it is the first --compare database, whose own line therefore
    // shows 1. A "vs floor" of 0 means there is no floor database.
    const Target& first = targets.front();
    const Target* floorT = targets.back().floor ? &targets.back() : nullptr;
    std::printf("\n%-24s %9s %9s %9s %9s %11s %9s %9s\n", "database", "mean ms", "p50 ms", "p99 ms",
                "p99.9 ms", "pages/text", "vs first", "vs floor");
    for (const Target& t : targets) {
        const double m = mean(t.seconds) * 1000;
        std::printf("%-24s %9.3f %9.3f %9.3f %9.3f %11.2f %9.3f %9.3f\n", t.name.c_str(), m,
                    percentile(t.seconds, 0.5) * 1000, percentile(t.seconds, 0.99) * 1000,
                    percentile(t.seconds, 0.999) * 1000,
                    static_cast<double>(t.pages) / static_cast<double>(t.seconds.size()),
                    m / (mean(first.seconds) * 1000),
                    floorT ? m / (mean(floorT->seconds) * 1000) : 0.0);
    }
    std::printf("(vs: mean time per text as a ratio; page writes from MON$IO_STATS, less the "
                "monitoring read's own %lld)\n",
                first.own);
    // Run last, so the searches see the texts just stored.
    if (!opt.searchWords.empty()) compareSearches(opt, targets);
}

int main(int argc, char** argv) {
    const Options opt = parse(argc, argv);
    const char* pw = std::getenv("QUARRION_BENCH_PASSWORD");
    if (!pw || !*pw) usage("QUARRION_BENCH_PASSWORD is not set");
    // Copied before the variable is removed, since the pointer from getenv need not stay valid
    // after unsetenv.
    const std::string password = pw;
    unsetenv("QUARRION_BENCH_PASSWORD"); // not passed on to strace
    try {
        // The modes can be combined in one call and run in this order, so --load with --measure
        // traces the database it has just filled. An exception in one ends the program with status
        // 1 and skips the rest.
        if (opt.load > 0) load(opt, password);
        if (opt.measure) measure(opt, password);
        if (!opt.compare.empty()) compare(opt, password);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarrion_pagewrites: %s\n", e.what());
        return 1;
    }
    return 0;
}
