// quarrion_hitcost: where a search's cost per hit goes, through the program's own search cycle
// (bench/firebird.cpp: close, replace the SQL text, prepare, bind, open, fetch every row,
// close), each case beside FLOOR_ROWS(its hit count) of bench/floor.sql, interleaved.
//
//   --words DB    a fresh text database in which key words are built, through PRC_TXT_INSERT
//                 and PRC_TXT_MERGE only, with exactly n texts each (n = --rows): "pk<n>" merged
//                 and packed, "ul<n>" the same plus 100 texts merged but not packed yet, "pd<n>"
//                 the same as "pk<n>" plus 64 pending texts (merges kept off by holding the
//                 merge lock while they are stored). Phase 1 searches pk and ul with nothing
//                 pending; phase 2 pk and pd with the 64 texts pending.
//   --corpus DB   a fresh text database filled with the benchmark's corpus (one commit per
//                 text, its stop words) up to each of --sizes; at each size the benchmark's
//                 single words (and the top word's first n hits), each with where its hits come
//                 from (pending rows, chunks, links not packed yet), its cycle beside
//                 FLOOR_ROWS(hits), the floor's one-row cycle, and the pages each search fetches
//                 and reads (MON$IO_STATS of the searching attachment); the rare words also
//                 counted on the server and as a plain SELECT of their links; then the rare and
//                 absent words among small cycles only, before and after a merge of every
//                 pending text. A database loaded by an earlier run goes on from its texts.
// Either or both. bench/hitcost.sh starts a private server and runs it.
#include "bench/corpus.h"
#include "bench/engines.h"
#include "bench/lists.h"
#include "bench/login.h"

#include "db/connection.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace quarrion;
using namespace quarrion::bench;

namespace {

struct Options {
    std::string words, corpus, floor;
    CorpusFiles files;
    std::vector<std::size_t> sizes{15000};
    std::size_t wordsAt = 15000; // the benchmark chooses its words at its first size
    std::vector<int> rows{128, 512, 1024, 2048, 4992};
    int rounds = 15;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "quarrion_hitcost: " << why << "\n"
              << "usage: quarrion_hitcost --floor DB [--words DB] [--corpus DB --stop-en FILE\n"
              << "         --stop-de FILE [--fortunes-en DIR] [--fortunes-de DIR] [--sizes N,M]\n"
              << "         [--words-at N]]\n"
              << "         [--rows A,B,...] [--rounds N]\n"
              << "The password of SYSDBA comes from the environment variable "
                 "QUARRION_BENCH_PASSWORD.\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value after " + a);
            return argv[++i];
        };
        if (o.files.take(a, value)) continue;
        if (a == "--words")
            o.words = value();
        else if (a == "--corpus")
            o.corpus = value();
        else if (a == "--floor")
            o.floor = value();
        else if (a == "--sizes")
            o.sizes = numberList<std::size_t>(value());
        else if (a == "--words-at")
            o.wordsAt = std::stoul(value());
        else if (a == "--rows")
            o.rows = numberList<int>(value());
        else if (a == "--rounds")
            o.rounds = std::stoi(value());
        else
            usage("unknown argument " + a);
    }
    if (o.floor.empty()) usage("--floor is needed");
    if (o.words.empty() && o.corpus.empty()) usage("--words or --corpus is needed");
    if (!o.corpus.empty() && !o.files.hasStopWords())
        usage("--corpus needs --stop-en and --stop-de");
    if (o.sizes.empty() || !std::is_sorted(o.sizes.begin(), o.sizes.end()))
        usage("--sizes must ascend");
    if (o.rows.empty() || !std::is_sorted(o.rows.begin(), o.rows.end()))
        usage("--rows must ascend");
    if (o.rounds < 1) usage("--rounds must be at least 1");
    return o;
}

double median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The least-squares slope of y over x (NaN with fewer than two distinct x).
double slope(const std::vector<std::pair<double, double>>& xy) {
    if (xy.size() < 2) return std::nan("");
    double sx = 0, sy = 0;
    for (const auto& [x, y] : xy) sx += x, sy += y;
    const double n = static_cast<double>(xy.size()), mx = sx / n, my = sy / n;
    double num = 0, den = 0;
    for (const auto& [x, y] : xy) num += (x - mx) * (y - my), den += (x - mx) * (x - mx);
    return den > 0 ? num / den : std::nan("");
}

// Holds the merge lock (the row of TXT_MERGE, updated and not committed) on a connection of
// its own, so that the texts stored meanwhile stay pending: PRC_TXT_MERGE meets the lock and
// leaves the work. Released (rolled back) when it goes.
class MergeLock {
public:
    MergeLock(const std::string& database, const std::string& password)
        : prompt_(database, password) {
        db::ConnectionSettings settings;
        settings.target = db::parseConnectionString(database);
        settings.loginAttempts = 1;
        connection_ = std::make_unique<db::Connection>("COLock", settings);
        connection_->setLoginPrompt(&prompt_);
        connection_->connect();
        tr_ = std::make_unique<db::Transaction>("TRLock", connection_.get(), false);
        db::Statement st("CLock", connection_.get(), tr_.get());
        st.setSql(R"(UPDATE TXT_MERGE SET "Merges" = "Merges")");
        st.prepare();
        st.execute();
    }
    ~MergeLock() {
        try {
            tr_->rollback();
        } catch (...) {
        }
        tr_.reset();
        connection_.reset();
    }
    MergeLock(const MergeLock&) = delete;
    MergeLock& operator=(const MergeLock&) = delete;

private:
    FixedPrompt prompt_;
    std::unique_ptr<db::Connection> connection_;
    std::unique_ptr<db::Transaction> tr_;
};

// One measured search: the word, its hits, where they come from, its cycle times, and the
// pages each search fetched from the cache and read from the file.
struct Case {
    std::string group, label;
    SearchWord w;
    int first = 0;        // > 0: only the first n hits (SELECT FIRST n)
    bool counted = false; // counted on the server (SELECT COUNT(*)), one row back
    bool links = false;   // the key word's links by a plain indexed SELECT, no procedure
    std::size_t hits = 0;
    Composition c;
    std::vector<double> seconds;
    double fetches = std::nan(""), reads = std::nan("");
};

// A case's floor: FLOOR_ROWS(hits), fetched or counted (-hits).
long long key(const Case& c) {
    const auto n = static_cast<long long>(c.hits);
    return c.counted ? -n : n;
}

// The floor's one-row cycle (FLOOR_ONE) among the floors by row count.
constexpr long long kOneRow = std::numeric_limits<long long>::min();

SearchResult once(FirebirdEngine& db, const Case& c) {
    if (c.counted) return db.searchCount(c.w, 1);
    if (c.links) return db.searchLinks(c.w, 1);
    return c.first > 0 ? db.searchFirst(c.w, c.first, 1) : db.search(c.w, 1);
}

// The floor database on two connections: one for FLOOR_ROWS(n) after each case, one for
// FLOOR_ONE. A cycle costs more right after one that fetched some thousands of rows on the same
// connection (also with both statements kept prepared, and after idle time between), so each
// case's floor runs on a connection whose previous cycle is the floor of the case before, as
// each search follows the search before; FLOOR_ONE always follows FLOOR_ONE.
struct Floor {
    FirebirdEngine rows, one;
    Floor(const std::string& database, const std::string& password)
        : rows(database, password), one(database, password) {}
};

// Runs every case rounds times, case by case in turn, each followed by the floor's cycle at
// its hit count; with oneRow also the floor's one-row cycle (FLOOR_ONE) after each. Returns the
// floor's times by key (FLOOR_ROWS(n) fetched n, counted -n; FLOOR_ONE kOneRow).
std::map<long long, std::vector<double>>
measure(FirebirdEngine& db, Floor& floorDb, std::vector<Case>& cases, int rounds, bool oneRow) {
    FirebirdEngine& floor = floorDb.rows;
    std::map<long long, std::vector<double>> floors;
    for (Case& c : cases) {
        // Warms the cache and gives the hit count.
        const SearchResult r = c.counted ? db.search(c.w, 1) : once(db, c);
        if (!r.error.empty()) {
            std::fprintf(stderr, "search %s failed: %s\n", c.label.c_str(), r.error.c_str());
            std::exit(1);
        }
        c.hits = r.rows;
    }
    for (int round = 0; round < rounds; ++round) {
        for (Case& c : cases) {
            const SearchResult r = once(db, c);
            c.seconds.insert(c.seconds.end(), r.seconds.begin(), r.seconds.end());
            const int n = static_cast<int>(c.hits);
            const SearchResult f = c.counted ? floor.floorCount(n, 1) : floor.floorRows(n, 1);
            // Counted floors apart from fetched ones: by -n.
            auto& ft = floors[key(c)];
            ft.insert(ft.end(), f.seconds.begin(), f.seconds.end());
            if (oneRow) {
                const SearchResult o = floorDb.one.floorCycle(1);
                floors[kOneRow].insert(floors[kOneRow].end(), o.seconds.begin(), o.seconds.end());
            }
        }
    }
    return floors;
}

// MON$IO_STATS of this attachment around each search, the cases in turn as they are measured
// (so that pages one search needs and another one pushed out of the cache show as reads), less
// what reading the statistics costs by itself (the least of a few reads with nothing between).
void ioPerSearch(FirebirdEngine& db, std::vector<Case>& cases, int rounds) {
    const char* sql = "SELECT S.MON$PAGE_FETCHES, S.MON$PAGE_READS FROM MON$ATTACHMENTS A"
                      " JOIN MON$IO_STATS S ON S.MON$STAT_ID = A.MON$STAT_ID"
                      " WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION";
    std::vector<double> ownF, ownR;
    for (int i = 0; i < 5; ++i) {
        const auto a = db.numbers(sql), b = db.numbers(sql);
        ownF.push_back(static_cast<double>(b[0] - a[0]));
        ownR.push_back(static_cast<double>(b[1] - a[1]));
    }
    const double of = *std::min_element(ownF.begin(), ownF.end()),
                 orr = *std::min_element(ownR.begin(), ownR.end());
    std::vector<std::vector<double>> f(cases.size()), r(cases.size());
    for (int i = 0; i < rounds; ++i)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const auto a = db.numbers(sql);
            once(db, cases[k]);
            const auto b = db.numbers(sql);
            f[k].push_back(static_cast<double>(b[0] - a[0]) - of);
            r[k].push_back(static_cast<double>(b[1] - a[1]) - orr);
        }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        cases[k].fetches = median(f[k]);
        cases[k].reads = median(r[k]);
    }
}

// The table of the cases, then per group the slope over the hits against the floor's slope
// over the same row counts.
void report(const std::string& title, const std::vector<Case>& cases,
            const std::map<long long, std::vector<double>>& floors) {
    long long pendingRows = -1;
    for (const Case& c : cases) pendingRows = std::max(pendingRows, c.c.pendingRows);
    std::printf("\n%s (%lld rows pending in all)\n", title.c_str(), pendingRows);
    std::printf("  %-22s %-26s %6s %7s %7s %7s %7s %9s %9s %7s %9s %8s %7s\n", "group", "word",
                "hits", "pending", "chunks", "links", "unpack", "ms", "floor ms", "ratio",
                "excess ms", "fetches", "reads");
    const auto floorAt = [&](long long n) {
        const auto it = floors.find(n);
        return it == floors.end() ? std::nan("") : median(it->second);
    };
    for (const Case& c : cases) {
        const double t = median(c.seconds) * 1000, f = floorAt(key(c)) * 1000;
        std::printf("  %-22s %-26s %6zu %7lld %7lld %7lld %7lld %9.3f %9.3f %7.2f %9.3f %8.0f "
                    "%7.0f\n",
                    c.group.c_str(), c.label.c_str(), c.hits, c.c.pending, c.c.chunkIds, c.c.links,
                    c.c.unpacked(), t, f, t / f, t - f, c.fetches, c.reads);
    }
    if (floors.count(kOneRow))
        std::printf("  floor one-row cycle (FLOOR_ONE) %.3f ms; FLOOR_ROWS(1) %.3f ms\n",
                    floorAt(kOneRow) * 1000, floorAt(1) * 1000);
    std::vector<std::string> groups;
    for (const Case& c : cases)
        if (std::find(groups.begin(), groups.end(), c.group) == groups.end())
            groups.push_back(c.group);
    for (const std::string& g : groups) {
        std::vector<std::pair<double, double>> a, b;
        std::size_t lo = SIZE_MAX, hi = 0;
        for (const Case& c : cases) {
            if (c.group != g) continue;
            a.emplace_back(static_cast<double>(c.hits), median(c.seconds));
            b.emplace_back(static_cast<double>(c.hits), floorAt(key(c)));
            lo = std::min(lo, c.hits), hi = std::max(hi, c.hits);
        }
        if (a.size() < 2 || hi < lo + 100) continue; // no slope over a few hits
        const double sa = slope(a) * 1e6, sb = slope(b) * 1e6;
        std::printf("  slope %-22s over %zu-%zu hits: %.3f us per hit, floor %.3f us per row: "
                    "x%.2f\n",
                    g.c_str(), lo, hi, sa, sb, sa / sb);
    }
    std::fflush(stdout);
}

// Texts of one language built from words, stored one commit each through the program's insert.
std::vector<Text> texts(const std::vector<std::string>& bodies) {
    std::vector<Text> out;
    for (const std::string& b : bodies) out.push_back({b, kEnglish});
    return out;
}

void wordsPart(const Options& opt, const std::string& password, Floor& floor) {
    FirebirdEngine db(opt.words, password);
    const int most = opt.rows.back();
    auto name = [](const char* kind, int n) { return std::string(kind) + std::to_string(n); };
    // Texts <stem>1 .. <stem><count>, each holding <kind><n> of every n.
    auto holdingEvery = [&](const char* stem, int count, const char* kind) {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i) {
            std::string b = stem + std::to_string(i);
            for (int n : opt.rows) (b += ' ') += name(kind, n);
            out.push_back(b);
        }
        return texts(out);
    };
    // Text i holds pk<n>, ul<n> and pd<n> of every n >= i, and a word of its own. They go in
    // 512 at a time in one transaction each, then one merge: so a merge brings each word up to
    // 512 times and packs up to four chunks of 128, and a word of a multiple of 128 texts ends
    // with every link packed.
    std::vector<std::string> bodies;
    for (int i = 1; i <= most; ++i) {
        std::string b = "own";
        b += std::to_string(i);
        for (int n : opt.rows)
            if (n >= i)
                for (const char* kind : {"pk", "ul", "pd"}) (b += ' ') += name(kind, n);
        bodies.push_back(b);
    }
    const std::vector<Text> main = texts(bodies);
    std::printf("Building the words: %d texts\n", most);
    std::fflush(stdout);
    for (std::size_t from = 0; from < main.size(); from += 512) {
        db.loadOneTransaction(main, from, std::min(main.size(), from + 512));
        db.execute("EXECUTE PROCEDURE PRC_TXT_MERGE");
    }
    // ul<n>: 100 texts more, merged, fewer than a chunk's 128 above the packed ones.
    const std::vector<Text> late = holdingEvery("late", 100, "ul");
    db.loadOneTransaction(late, 0, late.size());
    for (int i = 0; i < 20 && db.count("TXT_PENDING") > 0; ++i)
        db.execute("EXECUTE PROCEDURE PRC_TXT_MERGE");

    auto cases = [&](std::initializer_list<const char*> kinds) {
        std::vector<Case> out;
        for (int n : opt.rows)
            for (const char* kind : kinds) {
                Case c;
                c.group = std::string(kind) + (std::string(kind) == "pk"   ? " packed"
                                               : std::string(kind) == "ul" ? " +100 unpacked"
                                                                           : " +64 pending");
                c.label = name(kind, n);
                c.w = SearchWord{kEnglish, "single", c.label, c.label};
                c.c = db.composition(kEnglish, c.label);
                out.push_back(c);
            }
        return out;
    };
    {
        std::vector<Case> one = cases({"pk", "ul"});
        for (Case c : cases({"pk"})) {
            c.group = "pk counted on server";
            c.counted = true;
            one.push_back(c);
        }
        const auto floors = measure(db, floor, one, opt.rounds, false);
        report("Phase 1: nothing pending", one, floors);
    }
    {
        // pd<n>: 64 texts stored one commit each while the merge lock is held, so they stay
        // pending; then the same words searched with those rows there.
        MergeLock lock(opt.words, password);
        const std::vector<Text> fresh = holdingEvery("new", 64, "pd");
        db.load(fresh, 0, fresh.size(), nullptr);
        std::vector<Case> two = cases({"pk", "pd"});
        for (Case& c : two)
            if (c.label.rfind("pk", 0) == 0) c.group = "pk packed, 64 pending";
        const auto floors = measure(db, floor, two, opt.rounds, false);
        report("Phase 2: 64 texts pending (not holding the pk words)", two, floors);
    }
}

void corpusPart(const Options& opt, const std::string& password, Floor& floor) {
    const std::vector<Text> corpus =
        interleave(readFortunes(opt.files.fortunesEn), readFortunes(opt.files.fortunesDe));
    const std::vector<std::string> stopEn = readWordList(opt.files.stopEn),
                                   stopDe = readWordList(opt.files.stopDe);
    const std::map<int, std::set<std::string>> stopSets = foldedStopWords(stopEn, stopDe);
    const std::vector<SearchWord> words = chooseWords(corpus, opt.wordsAt, stopSets);
    FirebirdEngine db(opt.corpus, password);
    // A database loaded before (by an earlier run) goes on from where it is.
    if (db.count("TXT_IGNORDEWORD") == 0) {
        db.importStopWords(kEnglish, stopEn);
        db.importStopWords(kGerman, stopDe);
    }
    auto from = static_cast<std::size_t>(db.count("TXT_TEXT"));
    for (std::size_t size : opt.sizes) {
        std::printf("\nLoading the corpus from %zu up to %zu texts\n", from, size);
        std::fflush(stdout);
        if (size > from) db.load(corpus, from, size, nullptr);
        from = std::max(from, size);
        std::vector<Case> cases;
        for (const SearchWord& w : words) {
            if (w.cls == "prefix" || w.cls == "two words") continue;
            Case c;
            c.group = (w.language == kEnglish ? "en" : "de") + std::string(" single words");
            c.label = w.cls + " " + w.word;
            c.w = w;
            c.c = db.composition(w.language, w.word);
            cases.push_back(c);
        }
        // The rare words also counted on the server and read by a plain indexed SELECT of
        // their links, to see which part of the cycle a rare word's cost is in.
        for (const SearchWord& w : words) {
            if (w.cls != "rare") continue;
            Case c;
            c.group = (w.language == kEnglish ? "en" : "de") + std::string(" rare, other forms");
            c.w = w;
            c.c = db.composition(w.language, w.word);
            c.label = "counted " + w.word;
            c.counted = true;
            cases.push_back(c);
            c.label = "links " + w.word;
            c.counted = false;
            c.links = true;
            cases.push_back(c);
        }
        // The top word's first n hits: one word, so no constant of its own differs between
        // the points.
        for (const SearchWord& w : words) {
            if (w.cls != "top") continue;
            const std::size_t hits = db.search(w, 1).rows;
            for (int n : opt.rows) {
                if (static_cast<std::size_t>(n) > hits) break;
                Case c;
                c.group = (w.language == kEnglish ? "en" : "de") + std::string(" top, first n");
                c.label = "first " + std::to_string(n) + " " + w.word;
                c.w = w;
                c.first = n;
                c.c = db.composition(w.language, w.word);
                cases.push_back(c);
            }
        }
        const auto floors = measure(db, floor, cases, opt.rounds, true);
        ioPerSearch(db, cases, std::max(3, opt.rounds / 3));
        report("The benchmark's words at " + std::to_string(size) + " texts", cases, floors);

        // The rare and absent words among small cycles only (each after a search of a few
        // rows, as each floor after a floor of a few rows), as the texts left them pending and
        // again after a merge of every pending text: what reading the pending rows costs.
        std::vector<Case> small;
        for (const Case& c : cases)
            if (c.group.find("single words") != std::string::npos &&
                (c.w.cls == "rare" || c.w.cls == "absent")) {
                Case k = c;
                k.seconds.clear();
                k.group = (c.w.language == kEnglish ? "en" : "de") + std::string(" small only");
                small.push_back(k);
            }
        const std::vector<Case> before = small;
        const auto smallFloors = measure(db, floor, small, opt.rounds, true);
        ioPerSearch(db, small, std::max(3, opt.rounds / 3));
        report("Rare and absent words among small cycles at " + std::to_string(size) + " texts",
               small, smallFloors);
        for (int i = 0; i < 50 && db.count("TXT_PENDING") > 0; ++i)
            db.execute("EXECUTE PROCEDURE PRC_TXT_MERGE");
        small = before;
        for (Case& c : small) {
            c.group += ", merged";
            c.c = db.composition(c.w.language, c.w.word);
        }
        const auto mergedFloors = measure(db, floor, small, opt.rounds, true);
        ioPerSearch(db, small, std::max(3, opt.rounds / 3));
        report("The same after merging every pending text", small, mergedFloors);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const Options opt = parse(argc, argv);
    const char* pw = std::getenv("QUARRION_BENCH_PASSWORD");
    if (!pw || !*pw) usage("QUARRION_BENCH_PASSWORD is not set");
    const std::string password = pw;
    unsetenv("QUARRION_BENCH_PASSWORD");
    try {
        Floor floor(opt.floor, password);
        if (!opt.words.empty()) wordsPart(opt, password, floor);
        if (!opt.corpus.empty()) corpusPart(opt, password, floor);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarrion_hitcost: %s\n", e.what());
        return 1;
    }
    return 0;
}
