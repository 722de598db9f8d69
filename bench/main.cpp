// quarrion_bench: fills a fresh text database, an SQLite FTS5 database and a PostgreSQL
// full-text database with the same corpus, one commit per text, text by text in turn, and
// measures insertion and word search from the client's side at two sizes, beside Firebird's own
// floors on the same cycles (measured interleaved with the text database, on a floor database of
// the same server); then a load by several writers at once; compares the hit sets; prints one
// table, writes it as CSV and the plot's data. bench/run.sh sets up the servers and the
// databases and passes everything in.
#include "bench/corpus.h"
#include "bench/engines.h"
#include "bench/lists.h"
#include "bench/tokenisers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

using namespace quarrion::bench;

namespace {

struct Options {
    std::string firebird, firebirdAsync, firebird4w, floor, postgres, serverPid, sqlite,
        out = "bench/out";
    std::string tokeniserPsql, tokeniserCompiled; // forced writes off, one tokeniser each
    CorpusFiles files;
    std::vector<std::size_t> sizes{15000, 100000};
    std::vector<int> slopeRows{100, 500, 1000, 2000, 5000};
    int runs = 15, scanRuns = 3, writers = 4;
    std::size_t breakdown = 2000, writerTexts = 2000, floorEvery = 4;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "quarrion_bench: " << why << "\n"
              << "usage: quarrion_bench --firebird DB --sqlite FILE --stop-en FILE --stop-de FILE\n"
              << "         [--floor DB] [--postgres HOST:PORT] [--firebird-async DB]\n"
              << "         [--firebird-4w DB] [--writers N] [--writer-texts N] [--server-pid PID]\n"
              << "         [--sizes N,M] [--runs N] [--scan-runs N] [--breakdown N]\n"
              << "         [--floor-every N] [--slope-rows A,B,...] [--out DIR]\n"
              << "         [--tokeniser-psql DB --tokeniser-compiled DB]\n"
              << "         [--fortunes-en DIR] [--fortunes-de DIR]\n"
              << "The password of SYSDBA (and of the PostgreSQL user postgres) comes from the\n"
              << "environment variable QUARRION_BENCH_PASSWORD.\n";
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
        if (a == "--firebird")
            o.firebird = value();
        else if (a == "--firebird-async")
            o.firebirdAsync = value();
        else if (a == "--firebird-4w")
            o.firebird4w = value();
        else if (a == "--floor")
            o.floor = value();
        else if (a == "--tokeniser-psql")
            o.tokeniserPsql = value();
        else if (a == "--tokeniser-compiled")
            o.tokeniserCompiled = value();
        else if (a == "--postgres")
            o.postgres = value();
        else if (a == "--server-pid")
            o.serverPid = value();
        else if (a == "--sqlite")
            o.sqlite = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--runs")
            o.runs = std::stoi(value());
        else if (a == "--scan-runs")
            o.scanRuns = std::stoi(value());
        else if (a == "--writers")
            o.writers = std::stoi(value());
        else if (a == "--writer-texts")
            o.writerTexts = std::stoul(value());
        else if (a == "--floor-every")
            o.floorEvery = std::max<std::size_t>(1, std::stoul(value()));
        else if (a == "--breakdown")
            o.breakdown = std::stoul(value());
        else if (a == "--sizes")
            o.sizes = numberList<std::size_t>(value());
        else if (a == "--slope-rows")
            o.slopeRows = numberList<int>(value());
        else
            usage("unknown argument " + a);
    }
    if (o.firebird.empty() || o.sqlite.empty() || !o.files.hasStopWords())
        usage("--firebird, --sqlite, --stop-en and --stop-de are needed");
    if (o.sizes.empty() || !std::is_sorted(o.sizes.begin(), o.sizes.end()))
        usage("--sizes must ascend");
    if (o.runs < 1) usage("--runs must be at least 1");
    if (!o.postgres.empty() && !PgEngine::available())
        usage("--postgres: this program was built without libpq (install libpq-dev)");
    return o;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const auto n = static_cast<double>(v.size());
    const auto k = static_cast<std::size_t>(std::clamp(std::ceil(p * n) - 1, 0.0, n - 1));
    return v[k];
}
double median(const std::vector<double>& v) {
    if (v.empty()) return std::nan("");
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}
double mean(const std::vector<double>& v) {
    if (v.empty()) return std::nan("");
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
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

std::string languageName(int lang) {
    return lang == kEnglish ? "en" : lang == kGerman ? "de" : "?";
}

// One line of the result table. Missing figures are NaN. The floor column holds Firebird's
// own floor for the same figure where there is one.
struct Row {
    std::string metric, texts, lang, cls, word, hits;
    double fb = std::nan(""), fbLo = std::nan(""), fbHi = std::nan("");
    double floor = std::nan("");
    double fts = std::nan(""), ftsLo = std::nan(""), ftsHi = std::nan("");
    double pg = std::nan(""), pgLo = std::nan(""), pgHi = std::nan("");
    double scan = std::nan("");
};

std::string fmt(double v, int decimals = 3) {
    if (std::isnan(v)) return "";
    char buf[64];
    if (std::fabs(v) >= 100)
        decimals = 0;
    else if (std::fabs(v) >= 10)
        decimals = std::min(decimals, 1);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
std::string ratio(double a, double b) {
    if (std::isnan(a) || std::isnan(b) || b == 0) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", a / b);
    return buf;
}
std::string spread(double lo, double hi) {
    if (std::isnan(lo)) return "";
    return fmt(lo) + "-" + fmt(hi);
}

// The peer a hit set is compared with, and how its tokeniser classes characters.
struct Peer {
    const char* name;      // "FTS5", "PostgreSQL"
    const char* tokeniser; // "unicode61", "PostgreSQL's parser"
    bool (*tokenChar)(char32_t);
};

// Whether unicode61 takes c as a token character: letters, numbers, private use.
bool fts5TokenChar(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    return std::iswalnum(static_cast<wint_t>(c)) || (c >= 0xE000 && c <= 0xF8FF);
}
// Whether PostgreSQL's default parser takes c as part of a word (letters and digits by the
// database's C.UTF-8 character classes); everything else ends a word, though some characters
// also join words into compound tokens (hosts, e-mail addresses, paths), explained by the
// parser's own tokens.
bool pgTokenChar(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    return std::iswalpha(static_cast<wint_t>(c)) || std::iswdigit(static_cast<wint_t>(c));
}

const Peer kFts5{"FTS5", "unicode61", fts5TokenChar};
const Peer kPostgres{"PostgreSQL", "PostgreSQL's parser", pgTokenChar};

std::string describe(char32_t c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return std::string(buf) + " '" + encodeUtf8(c) + "'";
}

void addReason(std::string& out, const std::string& r) {
    if (r.empty() || r == "UNEXPLAINED" || out.find(r) != std::string::npos) return;
    out += (out.empty() ? "" : "; ") + r;
}

// Why a text holds the word for one tokeniser and not for the other: the characters next to
// an occurrence that the two rules class differently (for a prefix only the one before it).
std::string explain(const std::string& text, const std::string& word, const Peer& peer,
                    bool prefix = false) {
    std::vector<char32_t> t = decodeUtf8(text);
    for (char32_t& c : t) c = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    const std::vector<char32_t> w = decodeUtf8(word);
    std::set<std::string> reasons;
    for (std::size_t i = 0; i + w.size() <= t.size(); ++i) {
        if (!std::equal(w.begin(), w.end(), t.begin() + static_cast<std::ptrdiff_t>(i))) continue;
        // Walk outwards over the characters the two rules disagree on.
        for (int side : {-1, 1}) {
            if (prefix && side > 0) continue;
            const std::ptrdiff_t j = side < 0 ? static_cast<std::ptrdiff_t>(i) - 1
                                              : static_cast<std::ptrdiff_t>(i + w.size());
            if (j < 0 || j >= static_cast<std::ptrdiff_t>(t.size())) continue;
            const char32_t c = t[static_cast<std::size_t>(j)];
            const bool ours = isSeparator(c), theirs = !peer.tokenChar(c);
            if (ours != theirs)
                reasons.insert(describe(c) + (side < 0 ? " before" : " after") + " the word: " +
                               (ours ? std::string("a separator for the text database, a word "
                                                   "character for ") +
                                           peer.tokeniser
                                     : std::string("a word character for the text database, a "
                                                   "separator for ") +
                                           peer.tokeniser));
        }
    }
    std::string out;
    for (const auto& r : reasons) addReason(out, r);
    return out.empty() ? "UNEXPLAINED" : out;
}

// PostgreSQL's parser keeps some runs of words together as one token (a host name, an e-mail
// address, a path, a URL, a version or a number) and leaves others out (an XML tag): the tokens
// of the text in which the text database finds the term as a word and PostgreSQL indexes no
// such lexeme.
std::string explainPgTokens(const std::vector<PgToken>& tokens, const std::string& term,
                            bool prefix) {
    std::string out;
    auto matches = [&](const std::string& k) { return prefix ? k.rfind(term, 0) == 0 : k == term; };
    for (const PgToken& t : tokens) {
        bool ours = false, theirs = false;
        for (const std::string& k : keyWords(t.token)) ours = ours || matches(k);
        for (const std::string& l : t.lexemes) theirs = theirs || matches(l);
        if (!ours || theirs) continue;
        std::string lexemes;
        for (const std::string& l : t.lexemes) lexemes += (lexemes.empty() ? "" : " ") + l;
        addReason(out, "\"" + t.token + "\" is one " + t.alias + " token for PostgreSQL's parser" +
                           (t.lexemes.empty() ? " (not indexed at all)"
                                              : " (indexed whole as \"" + lexemes + "\")") +
                           ", words apart for the text database");
    }
    return out;
}

// The reason for a differing text, for each search form: a word, a prefix ("bank*": also a
// stop word that starts with it, which the peer indexes and the text database does not), or
// several words (the reasons of each). pgTokens: PostgreSQL's tokens of the text, when the
// peer is PostgreSQL.
std::string explainSearch(const SearchWord& w, const std::string& text,
                          const std::set<std::string>& stopWords, const Peer& peer,
                          const std::vector<PgToken>* pgTokens = nullptr) {
    std::string out;
    auto term = [&](const std::string& t, bool prefix) {
        if (pgTokens) addReason(out, explainPgTokens(*pgTokens, t, prefix));
        addReason(out, explain(text, t, peer, prefix));
    };
    if (w.cls == "prefix") {
        const std::string p = w.word.substr(0, w.word.size() - 1);
        for (const std::string& k : keyWords(text))
            if (k.rfind(p, 0) == 0 && stopWords.count(k))
                addReason(out, "\"" + k +
                                   "\" starts with the prefix and is a stop word: not indexed by "
                                   "the text database, indexed by " +
                                   peer.name);
        term(p, true);
    } else {
        std::stringstream ss(w.word);
        std::string part;
        while (ss >> part) term(part, false);
    }
    return out.empty() ? "UNEXPLAINED" : out;
}

// Figures of one word at one size: each engine's search (runs interleaved), the naive scan and
// the diagnostics.
struct WordFigures {
    SearchResult fb, fts, pg, scan, links, count;
    SearchResult floorAtHits; // FLOOR_ROWS(the word's hits), right after its searches
    // A rare word searched again right after the absent word, and FLOOR_ROWS(its hits) right
    // after the absent word's floor: each after a cycle of no rows.
    SearchResult afterSmall, floorAfterSmall;
    Composition where; // where its hits came from (pending, chunks, links)
};

// Adds the runs of one measurement to those before.
void append(SearchResult& into, const SearchResult& one) {
    into.seconds.insert(into.seconds.end(), one.seconds.begin(), one.seconds.end());
    into.cpu.insert(into.cpu.end(), one.cpu.begin(), one.cpu.end());
    into.hits = one.hits;
    into.rows = one.rows;
    if (into.error.empty()) into.error = one.error;
}

// The server's writes so far (/proc/PID/io): bytes sent to storage and write calls; -1 when
// unknown.
struct ServerIo {
    long long bytes = -1, calls = -1;
};
ServerIo serverIo(const std::string& pid) {
    ServerIo io;
    if (pid.empty()) return io;
    std::ifstream f("/proc/" + pid + "/io");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("write_bytes:", 0) == 0) io.bytes = std::stoll(line.substr(12));
        if (line.rfind("syscw:", 0) == 0) io.calls = std::stoll(line.substr(6));
    }
    return io;
}

// A load step of every engine, text by text in turn.
struct Step {
    LoadResult fb, fts, pg, floor;
    double fbPagesPerText = std::nan(""), floorPagesPerInsert = std::nan("");
    // The server's own count against MON$IO_STATS (both databases): write_bytes / 16 KiB and
    // write calls, each over the page writes.
    double serverBytesPerPage = std::nan(""), serverCallsPerPage = std::nan("");
    double vacuumSeconds = std::nan("");
};

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (argc > 1 && std::strcmp(argv[1], "--writer") == 0) return writerMain(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--writers-only") == 0)
        return writersOnlyMain(argc - 2, argv + 2);
    const Options opt = parse(argc, argv);
    const char* pw = std::getenv("QUARRION_BENCH_PASSWORD");
    if (!pw || !*pw) usage("QUARRION_BENCH_PASSWORD is not set");
    const std::string password = pw;
    unsetenv("QUARRION_BENCH_PASSWORD");
    std::filesystem::create_directories(opt.out);

    // ---- corpus, stop words, words -------------------------------------------------------
    const std::vector<std::string> en = readFortunes(opt.files.fortunesEn),
                                   de = readFortunes(opt.files.fortunesDe);
    const std::vector<Text> corpus = interleave(en, de);
    const std::vector<std::string> stopEn = readWordList(opt.files.stopEn),
                                   stopDe = readWordList(opt.files.stopDe);
    std::map<int, std::set<std::string>> stopSets = foldedStopWords(stopEn, stopDe);
    std::printf(
        "Corpus: %zu English and %zu German texts (%zu); stop words: %zu English, %zu German\n",
        en.size(), de.size(), corpus.size(), stopEn.size(), stopDe.size());
    const std::vector<SearchWord> words = chooseWords(corpus, opt.sizes.front(), stopSets);
    {
        const Statistics st = statistics(corpus, opt.sizes.front(), stopSets);
        std::printf("Words (texts holding them among the first %zu):\n", opt.sizes.front());
        for (const auto& w : words) {
            const auto& m = st.textsPerWord.at(w.language);
            const auto it = m.find(w.word);
            std::printf("  %s %-9s %-24s %d\n", languageName(w.language).c_str(), w.cls.c_str(),
                        w.word.c_str(), it == m.end() ? 0 : it->second);
        }
    }
    // The rare and absent words are searched on a second connection (searchAside) that runs
    // only them, and their FLOOR_ROWS(hits) on a floor connection of their own: the client
    // library sends the freeing of a statement with the next statement's prepare, so a cycle
    // right after one that sent thousands of rows pays for that one's rows (0.1-0.25 ms after
    // the medium word's 2 200 hits at 100 000 texts, 0.04-0.1 ms after FLOOR_ROWS(2200)). So
    // a short search, like the floor cycle (a), which only follows itself, follows short
    // cycles only; what a long search leaves behind stays in the search after it on the main
    // connection.
    const auto isAside = [](const SearchWord& w) { return w.cls == "rare" || w.cls == "absent"; };
    const auto isBase = [](const SearchWord& w) {
        return w.cls != "prefix" && w.cls != "two words";
    };

    std::vector<Row> rows;
    // figures[size index][word index]
    std::vector<std::vector<WordFigures>> figures(opt.sizes.size(),
                                                  std::vector<WordFigures>(words.size()));
    // The floors at each size: the one-row cycle, and the cycle of n rows for each slope count.
    std::vector<SearchResult> floorOne(opt.sizes.size());
    std::vector<std::vector<SearchResult>> floorRows(
        opt.sizes.size(), std::vector<SearchResult>(opt.slopeRows.size()));
    // The first n hits of each language's word with the most hits, n of the slope counts up
    // to its hits: [size][language index][slope count index].
    std::vector<std::vector<std::vector<SearchResult>>> firstHits(
        opt.sizes.size(), std::vector<std::vector<SearchResult>>(2)),
        firstFloor(opt.sizes.size(), std::vector<std::vector<SearchResult>>(2));
    std::vector<std::vector<std::size_t>> mostHitsWord(opt.sizes.size(),
                                                       std::vector<std::size_t>(2, SIZE_MAX));
    std::vector<Step> steps;
    std::vector<long> serverPeak, clientPeak;
    std::string pgVersion;
    std::map<std::string, std::vector<PgToken>> pgTokenCache;

    // ---- the engines, loaded text by text in turn, searched run by run in turn -------------
    std::printf("\nFirebird: %s\n", opt.firebird.c_str());
    std::printf("SQLite FTS5 %s: %s\n", sqliteVersion().c_str(), opt.sqlite.c_str());
    FirebirdEngine fb(opt.firebird, password);
    fb.importStopWords(kEnglish, stopEn);
    fb.importStopWords(kGerman, stopDe);
    std::unique_ptr<FirebirdEngine> floor, floorPaired, floorAside;
    if (!opt.floor.empty()) {
        std::printf("Firebird floor: %s\n", opt.floor.c_str());
        floor = std::make_unique<FirebirdEngine>(opt.floor, password);
        // FLOOR_ROWS(each word's hits) on a connection of its own, right after the word's
        // search: a cycle costs more right after one that fetched many rows on the same
        // connection, so each of these follows the one of the word before, as each search
        // follows the search of the word before.
        floorPaired = std::make_unique<FirebirdEngine>(opt.floor, password);
        // The same for the rare and absent words, which are searched on a connection of their
        // own (see isAside).
        floorAside = std::make_unique<FirebirdEngine>(opt.floor, password);
    }
    Fts5Engine fts(opt.sqlite);
    std::unique_ptr<PgEngine> pg;
    if (!opt.postgres.empty()) {
        {
            PgEngine admin(opt.postgres, "postgres", "postgres", password);
            admin.createDatabase("quarrion_bench");
            if (!opt.firebird4w.empty()) admin.createDatabase("quarrion_bench_4w");
        }
        pg = std::make_unique<PgEngine>(opt.postgres, "postgres", "quarrion_bench", password);
        pg->createTables();
        pgVersion = pg->version();
        std::printf("PostgreSQL %s: %s (synchronous_commit %s, fsync %s, shared_buffers %s)\n",
                    pgVersion.c_str(), opt.postgres.c_str(),
                    pg->setting("synchronous_commit").c_str(), pg->setting("fsync").c_str(),
                    pg->setting("shared_buffers").c_str());
    }
    // What one read of the monitoring tables writes itself (its transaction), subtracted.
    auto ownWrites = [](FirebirdEngine& e) {
        const long long a = e.pageWrites(), b = e.pageWrites(), c = e.pageWrites();
        return std::min(b - a, c - b);
    };
    const long long fbOwn = ownWrites(fb), floorOwn = floor ? ownWrites(*floor) : 0;
    std::printf("Page writes of one monitoring read: %lld (text database), %lld (floor)\n", fbOwn,
                floorOwn);

    std::size_t from = 0;
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        const std::size_t to = opt.sizes[s];
        Step st;
        st.fb = st.fts = st.pg = st.floor = LoadResult{from, to, 0, {}};
        fb.beginInserts();
        if (floor) floor->beginFloorInserts();
        if (pg) pg->beginInserts();
        const long long fbW0 = fb.pageWrites(), flW0 = floor ? floor->pageWrites() : 0;
        const ServerIo sio0 = serverIo(opt.serverPid);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t k = from; k < to; ++k) {
            st.fb.perText.push_back(fb.insertOne(corpus, k));
            st.fts.perText.push_back(fts.insertOne(corpus, k));
            if (pg) st.pg.perText.push_back(pg->insertOne(corpus, k));
            if (floor && k % opt.floorEvery == 0) st.floor.perText.push_back(floor->floorInsert());
            if ((k + 1) % 1000 == 0 || k + 1 == to) {
                const double el =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("  %7zu / %zu texts, %.0f s (ms per text so far: Firebird %.2f, "
                            "FTS5 %.2f, PostgreSQL %.2f, floor %.2f)\n",
                            k + 1, to, el, mean(st.fb.perText) * 1000, mean(st.fts.perText) * 1000,
                            mean(st.pg.perText) * 1000, mean(st.floor.perText) * 1000);
                std::fflush(stdout);
            }
        }
        fb.endInserts();
        const long long fbW1 = fb.pageWrites(), flW1 = floor ? floor->pageWrites() : 0;
        const ServerIo sio1 = serverIo(opt.serverPid);
        for (LoadResult* l : {&st.fb, &st.fts, &st.pg, &st.floor})
            for (double t : l->perText) l->seconds += t;
        const double fbPages = static_cast<double>(fbW1 - fbW0 - fbOwn),
                     flPages = static_cast<double>(flW1 - flW0 - floorOwn);
        st.fbPagesPerText = fbPages / static_cast<double>(to - from);
        if (floor && !st.floor.perText.empty())
            st.floorPagesPerInsert = flPages / static_cast<double>(st.floor.perText.size());
        if (sio0.bytes >= 0 && sio1.bytes >= 0 && fbPages + flPages > 0) {
            st.serverBytesPerPage =
                static_cast<double>(sio1.bytes - sio0.bytes) / 16384.0 / (fbPages + flPages);
            st.serverCallsPerPage =
                static_cast<double>(sio1.calls - sio0.calls) / (fbPages + flPages);
        }
        clientPeak.push_back(peakRssKb("self"));
        serverPeak.push_back(opt.serverPid.empty() ? 0 : peakRssKb(opt.serverPid));
        if (pg) {
            const auto v0 = std::chrono::steady_clock::now();
            pg->vacuum();
            st.vacuumSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - v0).count();
        }
        steps.push_back(st);
        from = to;

        std::printf("  searching at %zu texts\n", to);
        std::fflush(stdout);
        // Where each single word's hits come from as it is searched (the pending rows stay
        // as the load left them: nothing is stored while the searches run).
        for (std::size_t i = 0; i < words.size(); ++i)
            if (isBase(words[i]))
                figures[s][i].where = fb.composition(words[i].language, lowerUtf8(words[i].word));
        // A cycle costs less right after another Firebird cycle than right after the peers'
        // searches (the server's caches are warm): FLOOR_ROWS(1) right after a Firebird
        // search came out 0.16-0.2 ms where FLOOR_ONE after PostgreSQL's search took 0.30 in
        // one run, and the two cost the same when both follow random short cycles. So in each
        // word's turn its Firebird search, FLOOR_ROWS(its hits) and the floor cycle (a) run in
        // a new random order (the first run: the search first, for its hit count), then FTS5
        // and PostgreSQL; each comes first, right after the peers, equally often.
        std::mt19937 turnOrder(20261224);
        for (int r = 0; r < opt.runs; ++r) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                const bool aside = isAside(words[i]);
                const auto searchIt = [&] {
                    append(figures[s][i].fb,
                           aside ? fb.searchAside(words[i], 1) : fb.search(words[i], 1));
                };
                // The floor at the word's own hit count, so that its cost compares with the
                // floor's over the same rows.
                const auto pairedFloor = [&] {
                    if (FirebirdEngine* paired = aside ? floorAside.get() : floorPaired.get())
                        append(figures[s][i].floorAtHits,
                               paired->floorRows(static_cast<int>(figures[s][i].fb.rows), 1));
                };
                const auto floorOneCycle = [&] {
                    if (floor) append(floorOne[s], floor->floorCycle(1));
                };
                std::array<int, 3> turn{0, 1, 2};
                if (r > 0) std::shuffle(turn.begin(), turn.end(), turnOrder);
                for (int step : turn) {
                    if (step == 0)
                        searchIt();
                    else if (step == 1)
                        pairedFloor();
                    else
                        floorOneCycle();
                }
                append(figures[s][i].fts, fts.search(words[i], 1));
                if (pg) append(figures[s][i].pg, pg->search(words[i], 1));
                // The rare word searched again right after the absent word (a search of no
                // rows), beside FLOOR_ROWS(its hits) right after FLOOR_ROWS(0), the two in a
                // random order as above.
                if (words[i].cls == "absent")
                    for (std::size_t j = 0; j < words.size(); ++j)
                        if (words[j].cls == "rare" && words[j].language == words[i].language) {
                            const auto again = [&] {
                                append(figures[s][j].afterSmall, fb.searchAside(words[j], 1));
                            };
                            const auto againFloor = [&] {
                                if (floorAside)
                                    append(figures[s][j].floorAfterSmall,
                                           floorAside->floorRows(
                                               static_cast<int>(figures[s][j].fb.rows), 1));
                            };
                            if (std::uniform_int_distribution<int>(0, 1)(turnOrder) == 0) {
                                again();
                                againFloor();
                            } else {
                                againFloor();
                                again();
                            }
                        }
            }
            if (floor)
                for (std::size_t c = 0; c < opt.slopeRows.size(); ++c)
                    append(floorRows[s][c], floor->floorRows(opt.slopeRows[c], 1));
            // One word's first n hits for n of the slope counts: the same word at every point,
            // so that no constant of its own (pending rows, links not packed yet) differs.
            for (std::size_t l = 0; l < 2; ++l) {
                if (r == 0) {
                    const int lang = l == 0 ? kEnglish : kGerman;
                    for (std::size_t i = 0; i < words.size(); ++i)
                        if (words[i].language == lang && isBase(words[i]) &&
                            (mostHitsWord[s][l] == SIZE_MAX ||
                             figures[s][i].fb.rows > figures[s][mostHitsWord[s][l]].fb.rows))
                            mostHitsWord[s][l] = i;
                    firstHits[s][l].resize(opt.slopeRows.size());
                    firstFloor[s][l].resize(opt.slopeRows.size());
                }
                const std::size_t top = mostHitsWord[s][l];
                if (top == SIZE_MAX) continue;
                for (std::size_t c = 0; c < opt.slopeRows.size(); ++c)
                    if (static_cast<std::size_t>(opt.slopeRows[c]) <= figures[s][top].fb.rows) {
                        append(firstHits[s][l][c], fb.searchFirst(words[top], opt.slopeRows[c], 1));
                        if (floorPaired)
                            append(firstFloor[s][l][c],
                                   floorPaired->floorRows(opt.slopeRows[c], 1));
                    }
            }
        }
        fb.endAside();
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (isBase(words[i]) && opt.scanRuns > 0)
                figures[s][i].scan = fb.scan(words[i], opt.scanRuns);
            if (isBase(words[i])) figures[s][i].links = fb.searchLinks(words[i], opt.runs);
            figures[s][i].count = fb.searchCount(words[i], opt.runs);
        }
    }
    if (!opt.serverPid.empty()) serverPeak.back() = peakRssKb(opt.serverPid);

    // ---- where the insert time goes ------------------------------------------------------
    struct Breakdown {
        double fwOff = std::nan(""), oneTx = std::nan(""), tokenise = std::nan(""),
               roundTrip = std::nan("");
        double fwOnFirst = std::nan(""), fwOnNext = std::nan("");
        std::size_t n = 0;
    } bd;
    if (!opt.firebirdAsync.empty() && opt.breakdown > 0 && 2 * opt.breakdown <= opt.sizes.back()) {
        std::printf("\nInsert breakdown on %s (forced writes off), %zu texts per step\n",
                    opt.firebirdAsync.c_str(), opt.breakdown);
        std::fflush(stdout);
        FirebirdEngine fa(opt.firebirdAsync, password);
        fa.importStopWords(kEnglish, stopEn);
        fa.importStopWords(kGerman, stopDe);
        const std::size_t n = opt.breakdown;
        bd.n = n;
        const LoadResult off = fa.load(corpus, 0, n, nullptr);
        const LoadResult one = fa.loadOneTransaction(corpus, n, 2 * n);
        bd.fwOff = static_cast<double>(n) / off.seconds;
        bd.oneTx = static_cast<double>(n) / one.seconds;
        bd.tokenise = fa.tokeniseRate(corpus, 0, n);
        bd.roundTrip = fa.roundTrip(50) * 1000;
        // The same texts with forced writes on, from the main load.
        double first = 0, next = 0;
        for (std::size_t k = 0; k < n; ++k) first += steps.front().fb.perText[k];
        for (std::size_t k = n; k < 2 * n; ++k) next += steps.front().fb.perText[k];
        bd.fwOnFirst = static_cast<double>(n) / first;
        bd.fwOnNext = static_cast<double>(n) / next;
    }

    // ---- the compiled tokeniser against the PSQL one ---------------------------------------
    // Times of both and their ratio compiled/PSQL (below 1: the compiled one is faster).
    struct TokeniserRow {
        std::string metric, cls, word;
        std::size_t hits = 0;
        double psql, compiled;
    };
    std::vector<TokeniserRow> tokeniserRows;
    std::size_t tokeniserTexts = 0;
    if (!opt.tokeniserPsql.empty() && !opt.tokeniserCompiled.empty() && opt.breakdown > 0) {
        std::vector<SearchWord> tokWords; // searches that run the tokeniser, and a rare word
        for (const SearchWord& w : words)
            if (w.cls == "two words" || w.cls == "prefix" || w.cls == "rare") tokWords.push_back(w);
        tokeniserTexts = opt.breakdown;
        std::printf("\nThe compiled tokeniser against the PSQL one (forced writes off), %zu texts "
                    "each, interleaved\n",
                    tokeniserTexts);
        std::fflush(stdout);
        const TokeniserComparison tc = compareTokenisers(
            opt.tokeniserPsql, opt.tokeniserCompiled, password, corpus, tokeniserTexts, tokWords,
            opt.runs, {{kEnglish, stopEn}, {kGerman, stopDe}});
        const auto toMs = [](double seconds) { return seconds * 1000; };
        const auto add = [&](const std::string& metric, double p, double c) {
            tokeniserRows.push_back({metric, "", "", 0, p, c});
        };
        add("insert ms per text, mean", toMs(mean(tc.psql.insert)), toMs(mean(tc.compiled.insert)));
        add("insert ms per text, p50", toMs(percentile(tc.psql.insert, 0.5)),
            toMs(percentile(tc.compiled.insert, 0.5)));
        add("insert ms per text, p99", toMs(percentile(tc.psql.insert, 0.99)),
            toMs(percentile(tc.compiled.insert, 0.99)));
        add("tokeniser alone ms per text", 1000 / tc.psql.tokenise, 1000 / tc.compiled.tokenise);
        if (tc.psql.tokeniseLong > 0)
            add("tokeniser, 32000-byte text ms", 1000 / tc.psql.tokeniseLong,
                1000 / tc.compiled.tokeniseLong);
        for (std::size_t w = 0; w < tc.words.size(); ++w)
            tokeniserRows.push_back({"search ms, median", tc.words[w].cls, tc.words[w].word,
                                     tc.compiled.hits[w], toMs(median(tc.psql.search[w])),
                                     toMs(median(tc.compiled.search[w]))});
        std::printf("  %-26s %-9s %-18s %6s %10s %10s %14s\n", "figure", "class", "word", "hits",
                    "PSQL", "compiled", "compiled/PSQL");
        for (const TokeniserRow& t : tokeniserRows)
            std::printf("  %-26s %-9s %-18s %6s %10s %10s %14s\n", t.metric.c_str(), t.cls.c_str(),
                        t.word.substr(0, 18).c_str(),
                        t.word.empty() ? "" : std::to_string(t.hits).c_str(), fmt(t.psql).c_str(),
                        fmt(t.compiled).c_str(), ratio(t.compiled, t.psql).c_str());
        for (const std::string& d : tc.differences)
            std::printf("  DIFFERENT RESULTS: %s\n", d.c_str());
        std::fflush(stdout);
    }

    // ---- several writers at once ---------------------------------------------------------
    ParallelLoad fbWriters, pgWriters;
    long long fbWritersTexts = -1, pgWritersTexts = -1;
    const std::size_t writersTotal = static_cast<std::size_t>(opt.writers) * opt.writerTexts;
    if (!opt.firebird4w.empty() && opt.writers > 0 && opt.writerTexts > 0) {
        std::printf("\n%d writers at once, %zu texts each, one commit per text\n", opt.writers,
                    opt.writerTexts);
        std::fflush(stdout);
        {
            FirebirdEngine setup(opt.firebird4w, password);
            setup.importStopWords(kEnglish, stopEn);
            setup.importStopWords(kGerman, stopDe);
        }
        fbWriters = runWriters("firebird", opt.firebird4w, password, opt.writers, opt.writerTexts,
                               opt.files.fortunesEn, opt.files.fortunesDe);
        {
            FirebirdEngine check(opt.firebird4w, password);
            fbWritersTexts = check.count("TXT_TEXT");
        }
        std::printf(
            "  Firebird: %zu stored, %zu refused in %.2f s; %lld texts in the database%s%s\n",
            fbWriters.stored, fbWriters.refused, fbWriters.seconds, fbWritersTexts,
            fbWriters.failure.empty() ? "" : "; ", fbWriters.failure.c_str());
        for (const auto& [m, n] : fbWriters.refusals)
            std::printf("    %zu refused: %s\n", n, m.c_str());
        if (pg) {
            {
                PgEngine setup(opt.postgres, "postgres", "quarrion_bench_4w", password);
                setup.createTables();
            }
            pgWriters =
                runWriters("postgres", opt.postgres + "/quarrion_bench_4w", password, opt.writers,
                           opt.writerTexts, opt.files.fortunesEn, opt.files.fortunesDe);
            PgEngine check(opt.postgres, "postgres", "quarrion_bench_4w", password);
            pgWritersTexts = check.count();
            std::printf("  PostgreSQL: %zu stored, %zu refused in %.2f s; %lld texts in the "
                        "database%s%s\n",
                        pgWriters.stored, pgWriters.refused, pgWriters.seconds, pgWritersTexts,
                        pgWriters.failure.empty() ? "" : "; ", pgWriters.failure.c_str());
            for (const auto& [m, n] : pgWriters.refusals)
                std::printf("    %zu refused: %s\n", n, m.c_str());
        }
    }

    // ---- the table -----------------------------------------------------------------------
    const auto rate = [](const LoadResult& l) {
        return l.perText.empty() ? std::nan("") : static_cast<double>(l.perText.size()) / l.seconds;
    };
    const auto ms = [](double seconds) { return seconds * 1000; };
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        const Step& st = steps[s];
        const std::string texts = std::to_string(opt.sizes[s]);
        auto row = [&](const std::string& metric) {
            Row r{metric, texts, "all", "", "", ""};
            return r;
        };
        Row r = row("insert texts/s (from " + std::to_string(st.fb.from) + ")");
        r.fb = rate(st.fb), r.floor = rate(st.floor), r.fts = rate(st.fts), r.pg = rate(st.pg);
        rows.push_back(r);
        r = row("insert ms per text, mean");
        r.fb = ms(mean(st.fb.perText)), r.floor = ms(mean(st.floor.perText));
        r.fts = ms(mean(st.fts.perText)), r.pg = ms(mean(st.pg.perText));
        rows.push_back(r);
        for (const auto& [name, p] : std::vector<std::pair<std::string, double>>{
                 {"insert p50 ms", 0.5}, {"insert p99 ms", 0.99}, {"insert p99.9 ms", 0.999}}) {
            r = row(name);
            r.fb = ms(percentile(st.fb.perText, p)), r.floor = ms(percentile(st.floor.perText, p));
            r.fts = ms(percentile(st.fts.perText, p)), r.pg = ms(percentile(st.pg.perText, p));
            rows.push_back(r);
        }
        r = row("page writes per text (MON$IO_STATS)");
        r.fb = st.fbPagesPerText, r.floor = st.floorPagesPerInsert;
        rows.push_back(r);
        r = row("server write_bytes / 16 KiB per page write");
        r.fb = st.serverBytesPerPage;
        rows.push_back(r);
        r = row("server write calls per page write");
        r.fb = st.serverCallsPerPage;
        rows.push_back(r);
        r = row("PostgreSQL VACUUM ANALYZE s (after the load)");
        r.pg = st.vacuumSeconds;
        rows.push_back(r);
        r = row("Firebird server peak RSS MB");
        r.lang = "", r.fb = static_cast<double>(serverPeak[s]) / 1024;
        rows.push_back(r);
        r = row("benchmark process peak RSS MB (all clients)");
        r.lang = "", r.fb = static_cast<double>(clientPeak[s]) / 1024;
        rows.push_back(r);
    }
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        const double floorCycle = ms(median(floorOne[s].seconds));
        for (std::size_t i = 0; i < words.size(); ++i) {
            const WordFigures& f = figures[s][i];
            Row r{"search ms",
                  std::to_string(opt.sizes[s]),
                  languageName(words[i].language),
                  words[i].cls,
                  words[i].word,
                  ""};
            r.hits = std::to_string(f.fb.rows);
            if (f.fts.rows != f.fb.rows) r.hits.append("/").append(std::to_string(f.fts.rows));
            if (pg && f.pg.rows != f.fb.rows)
                r.hits.append("/pg ").append(std::to_string(f.pg.rows));
            r.fb = ms(median(f.fb.seconds));
            r.fbLo = ms(percentile(f.fb.seconds, 0.1));
            r.fbHi = ms(percentile(f.fb.seconds, 0.9));
            if (words[i].cls == "rare" || words[i].cls == "absent") r.floor = floorCycle;
            r.fts = ms(median(f.fts.seconds));
            r.ftsLo = ms(percentile(f.fts.seconds, 0.1));
            r.ftsHi = ms(percentile(f.fts.seconds, 0.9));
            r.pg = ms(median(f.pg.seconds));
            r.pgLo = ms(percentile(f.pg.seconds, 0.1));
            r.pgHi = ms(percentile(f.pg.seconds, 0.9));
            r.scan = ms(median(f.scan.seconds));
            rows.push_back(r);
        }
        // The floor's cycle at each row count, for the per-row slope and the plot.
        if (floor) {
            Row one{"floor search cycle ms", std::to_string(opt.sizes[s]), "", "", "", "1"};
            one.floor = floorCycle;
            rows.push_back(one);
            for (std::size_t c = 0; c < opt.slopeRows.size(); ++c) {
                Row r{"floor search cycle ms",         std::to_string(opt.sizes[s]), "", "", "",
                      std::to_string(opt.slopeRows[c])};
                r.floor = ms(median(floorRows[s][c].seconds));
                rows.push_back(r);
            }
        }
    }
    // The cost of one more hit: the least-squares slope of the median search time over the hits
    // of the single words (absent to top), against the floor's slope over its row counts.
    std::vector<std::vector<std::map<int, double>>> perHit(opt.sizes.size());
    std::vector<double> floorSlope(opt.sizes.size(), std::nan(""));
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        std::vector<std::pair<double, double>> xy;
        for (std::size_t c = 0; c < opt.slopeRows.size(); ++c)
            if (!floorRows[s][c].seconds.empty())
                xy.emplace_back(opt.slopeRows[c], median(floorRows[s][c].seconds));
        floorSlope[s] = slope(xy) * 1e6;
        for (int lang : {kEnglish, kGerman}) {
            std::vector<std::pair<double, double>> a, b, c;
            std::size_t most = 0;
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (words[i].language != lang || !isBase(words[i])) continue;
                const WordFigures& f = figures[s][i];
                a.emplace_back(static_cast<double>(f.fb.rows), median(f.fb.seconds));
                b.emplace_back(static_cast<double>(f.fts.rows), median(f.fts.seconds));
                if (pg) c.emplace_back(static_cast<double>(f.pg.rows), median(f.pg.seconds));
                most = std::max(most, f.fb.rows);
            }
            Row r{"per-hit us (slope, single words)",
                  std::to_string(opt.sizes[s]),
                  languageName(lang),
                  "",
                  "",
                  "0-" + std::to_string(most)};
            r.fb = slope(a) * 1e6, r.fts = slope(b) * 1e6, r.pg = slope(c) * 1e6;
            r.floor = floorSlope[s];
            rows.push_back(r);
            // The same slope against the floor's over the same row counts: FLOOR_ROWS(hits)
            // of each word, measured right after its searches. The floor's own cost per row is
            // higher over a few hundred rows than over 100-5000, so the figure above,
            // against the floor's slope over 100-5000, counts that difference against the
            // product wherever the words have fewer hits.
            std::vector<std::pair<double, double>> fl;
            for (std::size_t i = 0; i < words.size(); ++i)
                if (words[i].language == lang && isBase(words[i]) &&
                    !figures[s][i].floorAtHits.seconds.empty())
                    fl.emplace_back(static_cast<double>(figures[s][i].fb.rows),
                                    median(figures[s][i].floorAtHits.seconds));
            Row m{"per-hit us (slope, single words, floor at the same hits)",
                  std::to_string(opt.sizes[s]),
                  languageName(lang),
                  "",
                  "",
                  "0-" + std::to_string(most)};
            m.fb = r.fb, m.floor = slope(fl) * 1e6;
            rows.push_back(m);
            // One word's first n hits against the floor's n rows, the same n.
            const std::size_t l = lang == kEnglish ? 0 : 1, top = mostHitsWord[s][l];
            if (top != SIZE_MAX && firstHits[s][l].size() == opt.slopeRows.size()) {
                std::vector<std::pair<double, double>> w1, f1;
                int lo = 0, hi = 0;
                for (std::size_t k = 0; k < opt.slopeRows.size(); ++k) {
                    if (firstHits[s][l][k].seconds.empty() || firstFloor[s][l][k].seconds.empty())
                        continue;
                    w1.emplace_back(opt.slopeRows[k], median(firstHits[s][l][k].seconds));
                    f1.emplace_back(opt.slopeRows[k], median(firstFloor[s][l][k].seconds));
                    lo = lo ? lo : opt.slopeRows[k], hi = opt.slopeRows[k];
                }
                if (w1.size() < 2) continue; // a slope needs two counts within its hits
                Row o{"per-hit us (slope, first n hits of one word)",
                      std::to_string(opt.sizes[s]),
                      languageName(lang),
                      words[top].cls,
                      words[top].word,
                      std::to_string(lo) + "-" + std::to_string(hi)};
                o.fb = slope(w1) * 1e6, o.floor = slope(f1) * 1e6;
                rows.push_back(o);
            }
        }
        // Each single word beside the floor at its own hits, with where its hits came from:
        // p pending texts, c Ids in chunks, k the chunk rows that hold them, u links not packed
        // yet.
        for (std::size_t i = 0; i < words.size(); ++i) {
            const WordFigures& f = figures[s][i];
            if (f.floorAtHits.seconds.empty()) continue;
            std::string hits = std::to_string(f.fb.rows);
            if (isBase(words[i]) && f.where.links >= 0)
                hits += " (p" + std::to_string(f.where.pending) + " c" +
                        std::to_string(f.where.chunkIds) + " k" +
                        std::to_string(f.where.chunkRows) + " u" +
                        std::to_string(f.where.unpacked()) + ")";
            Row r{"search ms beside FLOOR_ROWS(its hits)",
                  std::to_string(opt.sizes[s]),
                  languageName(words[i].language),
                  words[i].cls,
                  words[i].word,
                  hits};
            r.fb = ms(median(f.fb.seconds));
            r.fbLo = ms(percentile(f.fb.seconds, 0.1));
            r.fbHi = ms(percentile(f.fb.seconds, 0.9));
            r.floor = ms(median(f.floorAtHits.seconds));
            rows.push_back(r);
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            const WordFigures& f = figures[s][i];
            if (f.afterSmall.seconds.empty() || f.floorAfterSmall.seconds.empty()) continue;
            Row r{"search ms after a search of no rows, beside FLOOR_ROWS(its hits) likewise",
                  std::to_string(opt.sizes[s]),
                  languageName(words[i].language),
                  words[i].cls,
                  words[i].word,
                  std::to_string(f.afterSmall.rows)};
            r.fb = ms(median(f.afterSmall.seconds));
            r.fbLo = ms(percentile(f.afterSmall.seconds, 0.1));
            r.fbHi = ms(percentile(f.afterSmall.seconds, 0.9));
            r.floor = ms(median(f.floorAfterSmall.seconds));
            rows.push_back(r);
        }
        Row pend{"pending rows while searching", std::to_string(opt.sizes[s]), "all", "", "", ""};
        for (std::size_t i = 0; i < words.size(); ++i)
            if (figures[s][i].where.pendingRows >= 0)
                pend.fb = static_cast<double>(figures[s][i].where.pendingRows);
        rows.push_back(pend);
    }
    // Where a search's time goes: the client's CPU time in it; the same links read without
    // the procedure; the procedure's rows counted on the server, so that one row travels.
    auto diagnostic = [&](const char* metric, SearchResult WordFigures::*which, bool cpu) {
        for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                const SearchResult& d = figures[s][i].*which;
                const std::vector<double>& v = cpu ? d.cpu : d.seconds;
                if (v.empty()) continue;
                Row r{metric,
                      std::to_string(opt.sizes[s]),
                      languageName(words[i].language),
                      words[i].cls,
                      words[i].word,
                      std::to_string(figures[s][i].fb.rows)};
                r.fb = ms(median(v));
                r.fbLo = ms(percentile(v, 0.1));
                r.fbHi = ms(percentile(v, 0.9));
                rows.push_back(r);
            }
        }
    };
    diagnostic("search, client CPU ms (diagnostic)", &WordFigures::fb, true);
    diagnostic("links by plain SELECT ms (diagnostic)", &WordFigures::links, false);
    diagnostic("COUNT(*) of the search ms (diagnostic)", &WordFigures::count, false);
    if (bd.n) {
        const std::string n = std::to_string(bd.n);
        auto add = [&](const std::string& metric, double v) {
            Row r{metric, n, "all", "", "", ""};
            r.fb = v;
            rows.push_back(r);
        };
        add("ins/s 1st batch, sync writes, commit each", bd.fwOnFirst);
        add("ins/s 1st batch, async writes, commit each", bd.fwOff);
        add("ins/s 2nd batch, sync writes, commit each", bd.fwOnNext);
        add("ins/s 2nd batch, async writes, one transaction", bd.oneTx);
        add("tokeniser alone texts/s (1st batch)", bd.tokenise);
        add("round trip ms (SELECT 1 cycle, fastest)", bd.roundTrip);
    }
    for (const TokeniserRow& t : tokeniserRows) {
        // The ratio compiled/PSQL, in the Firebird column.
        Row r{"compiled/PSQL tokeniser: " + t.metric + " (ratio)",
              std::to_string(tokeniserTexts),
              "all",
              t.cls,
              t.word,
              t.word.empty() ? "" : std::to_string(t.hits)};
        r.fb = t.psql > 0 ? t.compiled / t.psql : std::nan("");
        rows.push_back(r);
    }
    if (fbWriters.writers) {
        const std::string n = std::to_string(writersTotal);
        const std::string w = std::to_string(opt.writers) + " writers: ";
        auto add = [&](const std::string& metric, double f, double p) {
            Row r{metric, n, "all", "", "", ""};
            r.fb = f, r.pg = p;
            rows.push_back(r);
        };
        const bool hasPg = pgWriters.writers > 0;
        const double nan = std::nan("");
        add(w + "texts/s stored, all together",
            static_cast<double>(fbWriters.stored) / fbWriters.seconds,
            hasPg ? static_cast<double>(pgWriters.stored) / pgWriters.seconds : nan);
        add(w + "refused texts", static_cast<double>(fbWriters.refused),
            hasPg ? static_cast<double>(pgWriters.refused) : nan);
        add(w + "texts in the database after", static_cast<double>(fbWritersTexts),
            hasPg ? static_cast<double>(pgWritersTexts) : nan);
        add(w + "insert p50 ms", ms(percentile(fbWriters.perText, 0.5)),
            hasPg ? ms(percentile(pgWriters.perText, 0.5)) : nan);
        add(w + "insert p99.9 ms", ms(percentile(fbWriters.perText, 0.999)),
            hasPg ? ms(percentile(pgWriters.perText, 0.999)) : nan);
        // One writer over the same first texts of the main load, for the gain of the four.
        std::vector<double> fb1(steps.front().fb.perText.begin(),
                                steps.front().fb.perText.begin() +
                                    static_cast<std::ptrdiff_t>(
                                        std::min(writersTotal, steps.front().fb.perText.size())));
        std::vector<double> pg1;
        if (!steps.front().pg.perText.empty())
            pg1.assign(steps.front().pg.perText.begin(),
                       steps.front().pg.perText.begin() +
                           static_cast<std::ptrdiff_t>(
                               std::min(writersTotal, steps.front().pg.perText.size())));
        add("1 writer: texts/s, the same first texts (main load)", 1 / mean(fb1),
            pg1.empty() ? nan : 1 / mean(pg1));
    }

    std::printf("\n%-46s %7s %3s %-9s %-14s %11s %9s %15s %9s %9s %9s %9s %8s %8s %8s %8s\n",
                "metric", "texts", "lg", "class", "word", "hits", "Firebird", "FB p10-p90", "floor",
                "FTS5", "PG", "scan", "FB/floor", "FB/FTS5", "FB/PG", "scan/FB");
    for (const Row& r : rows) {
        std::printf("%-46s %7s %3s %-9s %-14s %11s %9s %15s %9s %9s %9s %9s %8s %8s %8s %8s\n",
                    r.metric.c_str(), r.texts.c_str(), r.lang.c_str(), r.cls.c_str(),
                    r.word.substr(0, 14).c_str(), r.hits.c_str(), fmt(r.fb).c_str(),
                    spread(r.fbLo, r.fbHi).c_str(), fmt(r.floor).c_str(), fmt(r.fts).c_str(),
                    fmt(r.pg).c_str(), fmt(r.scan).c_str(), ratio(r.fb, r.floor).c_str(),
                    ratio(r.fb, r.fts).c_str(), ratio(r.fb, r.pg).c_str(),
                    ratio(r.scan, r.fb).c_str());
    }
    {
        std::ofstream csv(opt.out + "/results.csv");
        csv << "metric,texts,language,class,word,hits,firebird,firebird_p10,firebird_p90,floor,"
               "fts5,fts5_p10,fts5_p90,postgres,postgres_p10,postgres_p90,scan,"
               "firebird_over_floor,firebird_over_fts5,firebird_over_postgres,"
               "scan_over_firebird\n";
        auto q = [](const std::string& s) { return "\"" + s + "\""; };
        for (const Row& r : rows)
            csv << q(r.metric) << ',' << r.texts << ',' << r.lang << ',' << q(r.cls) << ','
                << q(r.word) << ',' << q(r.hits) << ',' << fmt(r.fb, 4) << ',' << fmt(r.fbLo, 4)
                << ',' << fmt(r.fbHi, 4) << ',' << fmt(r.floor, 4) << ',' << fmt(r.fts, 4) << ','
                << fmt(r.ftsLo, 4) << ',' << fmt(r.ftsHi, 4) << ',' << fmt(r.pg, 4) << ','
                << fmt(r.pgLo, 4) << ',' << fmt(r.pgHi, 4) << ',' << fmt(r.scan, 4) << ','
                << ratio(r.fb, r.floor) << ',' << ratio(r.fb, r.fts) << ',' << ratio(r.fb, r.pg)
                << ',' << ratio(r.scan, r.fb) << '\n';
    }
    {
        // Search time against hits (plus one, so that absent words show on a log scale), single
        // words only: hits + 1, median ms, texts, the first size or not (1/0). The floor: its
        // cycle at each row count.
        std::ofstream fbDat(opt.out + "/search-firebird.dat"), ftsDat(opt.out + "/search-fts5.dat"),
            pgDat(opt.out + "/search-postgres.dat"), scanDat(opt.out + "/search-scan.dat"),
            floorDat(opt.out + "/search-floor.dat");
        auto point = [&](std::ofstream& dat, const SearchResult& r, std::size_t s) {
            if (r.seconds.empty()) return;
            dat << r.rows + 1 << ' ' << median(r.seconds) * 1000 << ' ' << opt.sizes[s] << ' '
                << (s == 0 ? 1 : 0) << '\n';
        };
        for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (!isBase(words[i])) continue;
                point(fbDat, figures[s][i].fb, s);
                point(ftsDat, figures[s][i].fts, s);
                point(pgDat, figures[s][i].pg, s);
                point(scanDat, figures[s][i].scan, s);
            }
            point(floorDat, floorOne[s], s);
            for (const SearchResult& r : floorRows[s]) point(floorDat, r, s);
        }
    }
    {
        // The insert times of the whole main load (and of the writers' load), as the share of
        // inserts that took longer than each time: ms, share. Every point of the slowest
        // thousand, about a thousand more spread over the rest.
        auto tail = [&](const std::string& name, std::vector<double> t) {
            std::ofstream dat(opt.out + "/insert-" + name + ".dat");
            std::sort(t.begin(), t.end());
            const std::size_t n = t.size();
            const std::size_t step = std::max<std::size_t>(1, n / 1000);
            for (std::size_t i = 0; i < n; ++i)
                if (i + 1000 >= n || i % step == 0)
                    dat << t[i] * 1000 << ' ' << static_cast<double>(n - i) / static_cast<double>(n)
                        << '\n';
        };
        auto all = [&](LoadResult Step::*which) {
            std::vector<double> t;
            for (const Step& st : steps)
                t.insert(t.end(), (st.*which).perText.begin(), (st.*which).perText.end());
            return t;
        };
        tail("firebird", all(&Step::fb));
        tail("floor", all(&Step::floor));
        tail("fts5", all(&Step::fts));
        tail("postgres", all(&Step::pg));
        tail("firebird-writers", fbWriters.perText);
    }

    // ---- hit sets ------------------------------------------------------------------------
    std::size_t unexplained = 0;
    // The differing texts of each comparison by kind of reason (a token type of PostgreSQL's
    // parser, or a character classed differently), each text counted once per kind, with a
    // few examples.
    struct Kind {
        std::set<int> texts;
        std::set<std::string> examples;
    };
    std::map<std::string, Kind> kinds;
    auto classify = [&](const std::string& why, int text) {
        std::size_t pos = 0;
        while (pos <= why.size()) {
            const std::size_t end = std::min(why.find("; ", pos), why.size());
            const std::string part = why.substr(pos, end - pos);
            pos = end + 2;
            std::string kind = part, example;
            const std::size_t one = part.find("\" is one "), tok = part.find(" token for ");
            if (part.rfind("\"", 0) == 0 && one != std::string::npos && tok != std::string::npos) {
                example = part.substr(1, one - 1);
                kind = "a " + part.substr(one + 9, tok - one - 9) +
                       " token of PostgreSQL's parser, " +
                       (part.find("not indexed") != std::string::npos ? "not indexed"
                                                                      : "indexed whole") +
                       ", words apart for the text database";
            } else if (part.rfind("\"", 0) == 0 &&
                       part.find("\" starts with") != std::string::npos) {
                example = part.substr(1, part.find('"', 1) - 1);
                kind = "a stop word starting with the prefix" + part.substr(part.find(':'));
            }
            Kind& k = kinds[kind];
            k.texts.insert(text);
            if (!example.empty() && k.examples.size() < 8) k.examples.insert(example);
        }
    };
    auto printKinds = [&](const Peer& peer) {
        std::printf("Kinds of difference with %s (texts, examples):\n", peer.name);
        if (kinds.empty()) std::printf("  none\n");
        for (const auto& [kind, k] : kinds) {
            std::string ex;
            for (const auto& e : k.examples) ex += (ex.empty() ? "" : ", ") + ("\"" + e + "\"");
            std::printf("  %zu: %s%s%s\n", k.texts.size(), kind.c_str(),
                        ex.empty() ? "" : "; e.g. ", ex.c_str());
        }
        kinds.clear();
    };
    auto compare = [&](const Peer& peer, SearchResult WordFigures::*which) {
        std::printf("\nHit sets, text database against %s (texts by insert position):\n",
                    peer.name);
        for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
            for (std::size_t i = 0; i < words.size(); ++i) {
                const WordFigures& f = figures[s][i];
                const SearchResult& other = f.*which;
                const SearchWord& w = words[i];
                std::printf("  %6zu %s %-9s %-20s ", opt.sizes[s], languageName(w.language).c_str(),
                            w.cls.c_str(), w.word.c_str());
                if (!f.fb.error.empty() || !other.error.empty()) {
                    std::printf("failed: %s %s\n", f.fb.error.c_str(), other.error.c_str());
                    continue;
                }
                const std::set<int> a(f.fb.hits.begin(), f.fb.hits.end()),
                    b(other.hits.begin(), other.hits.end());
                std::vector<int> onlyFb, onlyOther;
                std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                                    std::back_inserter(onlyFb));
                std::set_difference(b.begin(), b.end(), a.begin(), a.end(),
                                    std::back_inserter(onlyOther));
                const std::size_t dupes = f.fb.hits.size() - a.size();
                if (onlyFb.empty() && onlyOther.empty() && dupes == 0) {
                    std::printf("same %zu hits", a.size());
                } else {
                    std::printf("%zu vs %zu hits, %zu only in the text database, %zu only in "
                                "%s%s",
                                a.size(), b.size(), onlyFb.size(), onlyOther.size(), peer.name,
                                dupes ? (", " + std::to_string(dupes) + " repeated rows").c_str()
                                      : "");
                }
                if (f.scan.seconds.size() && which == &WordFigures::fts) {
                    const std::set<int> c(f.scan.hits.begin(), f.scan.hits.end());
                    std::printf("; scan %s (%zu)", c == a ? "same" : "differs", c.size());
                }
                std::printf("\n");
                // Each differing text once, with its reason (at most 10 per word are printed).
                std::size_t shown = 0, unexplainedHere = 0;
                auto report = [&](const std::vector<int>& only, const std::string& where) {
                    for (int p : only) {
                        std::string why = "an Id the benchmark did not insert";
                        if (p > 0) {
                            const std::string& body =
                                corpus[static_cast<std::size_t>(p - 1) % corpus.size()].body;
                            const std::vector<PgToken>* tokens = nullptr;
                            if (&peer == &kPostgres && pg) {
                                auto it = pgTokenCache.find(body);
                                if (it == pgTokenCache.end())
                                    it = pgTokenCache.emplace(body, pg->tokens(body)).first;
                                tokens = &it->second;
                            }
                            why = explainSearch(w, body, stopSets[w.language], peer, tokens);
                        }
                        if (why == "UNEXPLAINED") ++unexplainedHere;
                        classify(why, p);
                        if (shown++ < 10)
                            std::printf("      text %d only %s: %s\n", p, where.c_str(),
                                        why.c_str());
                    }
                };
                report(onlyFb, "in the text database");
                report(onlyOther, std::string("in ") + peer.name);
                if (shown > 10) std::printf("      ... %zu more\n", shown - 10);
                if (unexplainedHere && !isBase(w))
                    std::printf("      %zu unexplained: the text database may not support this "
                                "search form\n",
                                unexplainedHere);
                unexplained += unexplainedHere;
            }
        }
    };
    compare(kFts5, &WordFigures::fts);
    printKinds(kFts5);
    if (pg) {
        compare(kPostgres, &WordFigures::pg);
        printKinds(kPostgres);
    }
    std::printf("Unexplained differences: %zu\n", unexplained);

    // ---- targets -------------------------------------------------------------------------
    std::printf("\nAgainst the floors (each figure over Firebird's own, same run):\n");
    const std::size_t last = opt.sizes.size() - 1;
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        const double cycle = median(floorOne[s].seconds);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i].cls != "rare" || std::isnan(cycle)) continue;
            const double t = median(figures[s][i].fb.seconds);
            std::printf("  %zu texts, %s rare \"%s\": %.3f ms, floor cycle %.3f ms: x%.2f "
                        "(target <= 1.2): %s\n",
                        opt.sizes[s], languageName(words[i].language).c_str(),
                        words[i].word.c_str(), t * 1000, cycle * 1000, t / cycle,
                        t <= 1.2 * cycle ? "holds" : "MISSED");
            const double paired = median(figures[s][i].floorAtHits.seconds);
            if (!std::isnan(paired))
                std::printf("  %zu texts, %s rare \"%s\": %.3f ms, FLOOR_ROWS(%zu) after the "
                            "floor of the word before %.3f ms: x%.2f (target <= 1.2): %s\n",
                            opt.sizes[s], languageName(words[i].language).c_str(),
                            words[i].word.c_str(), t * 1000, figures[s][i].fb.rows, paired * 1000,
                            t / paired, t <= 1.2 * paired ? "holds" : "MISSED");
            const double own = median(figures[s][i].afterSmall.seconds),
                         ownFloor = median(figures[s][i].floorAfterSmall.seconds);
            if (!std::isnan(own) && !std::isnan(ownFloor))
                std::printf("  %zu texts, %s rare \"%s\" after a search of no rows: %.3f ms, "
                            "FLOOR_ROWS(%zu) likewise %.3f ms: x%.2f (target <= 1.2): %s\n",
                            opt.sizes[s], languageName(words[i].language).c_str(),
                            words[i].word.c_str(), own * 1000, figures[s][i].fb.rows,
                            ownFloor * 1000, own / ownFloor,
                            own <= 1.2 * ownFloor ? "holds" : "MISSED");
        }
    }
    for (const Row& r : rows) {
        const char* how = r.metric == "per-hit us (slope, single words)"
                              ? "single words, floor over its slope counts"
                          : r.metric == "per-hit us (slope, single words, floor at the same hits)"
                              ? "single words, floor at the same hits"
                          : r.metric == "per-hit us (slope, first n hits of one word)"
                              ? "first n hits of one word"
                              : nullptr;
        if (!how || std::isnan(r.floor)) continue;
        std::printf("  %s texts, %s per hit (%s, %s): %.2f us, floor per row %.2f us: x%.2f "
                    "(target <= 1.3): %s\n",
                    r.texts.c_str(), r.lang.c_str(), how, r.hits.c_str(), r.fb, r.floor,
                    r.fb / r.floor, r.fb <= 1.3 * r.floor ? "holds" : "MISSED");
    }
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        const Step& st = steps[s];
        const double a = mean(st.fb.perText), f = mean(st.floor.perText);
        std::printf("  inserts %zu-%zu: %.2f ms per text, floor %.2f ms: x%.2f; %.1f page writes "
                    "per text (target <= 8): %s, floor %.1f; p99.9 %.1f ms (target <= 50): %s; "
                    "%.0f texts/s vs FTS5 %.0f (x%.2f) and PostgreSQL %.0f (x%.2f)\n",
                    st.fb.from, st.fb.to, a * 1000, f * 1000, a / f, st.fbPagesPerText,
                    st.fbPagesPerText <= 8 ? "holds" : "MISSED", st.floorPagesPerInsert,
                    ms(percentile(st.fb.perText, 0.999)),
                    percentile(st.fb.perText, 0.999) <= 0.05 ? "holds" : "MISSED", rate(st.fb),
                    rate(st.fts), rate(st.fb) / rate(st.fts), rate(st.pg),
                    rate(st.fb) / rate(st.pg));
    }
    if (fbWriters.writers)
        std::printf("  %d writers: %zu refused of %zu (target 0): %s; %lld texts in the "
                    "database\n",
                    fbWriters.writers, fbWriters.refused, writersTotal,
                    fbWriters.refused == 0 && fbWriters.failure.empty() ? "holds" : "MISSED",
                    fbWritersTexts);
    if (opt.sizes.size() >= 2) {
        std::printf("\nEarlier targets (first size %zu, last size %zu):\n", opt.sizes.front(),
                    opt.sizes.back());
        for (std::size_t i = 0; i < words.size(); ++i) {
            const SearchWord& w = words[i];
            const double small = median(figures[0][i].fb.seconds),
                         big = median(figures[last][i].fb.seconds);
            if (w.cls == "rare") {
                const double sc = median(figures[last][i].scan.seconds);
                std::printf("  (a) %s rare \"%s\": %.3f ms at %zu, %.3f ms at %zu (x%.2f, target "
                            "<= 1.5): %s; "
                            "scan %.1f ms = x%.0f (target >= 100): %s\n",
                            languageName(w.language).c_str(), w.word.c_str(), small * 1000,
                            opt.sizes.front(), big * 1000, opt.sizes.back(), big / small,
                            big <= 1.5 * small ? "holds" : "MISSED", sc * 1000, sc / big,
                            sc >= 100 * big ? "holds" : "MISSED");
            }
            if (w.cls == "frequent") {
                for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
                    const double a = median(figures[s][i].fb.seconds),
                                 b = median(figures[s][i].fts.seconds);
                    std::printf("  (b) %s frequent \"%s\" at %zu: %.3f ms vs FTS5 %.3f ms (x%.2f, "
                                "target <= 3): %s\n",
                                languageName(w.language).c_str(), w.word.c_str(), opt.sizes[s],
                                a * 1000, b * 1000, a / b, a <= 3 * b ? "holds" : "MISSED");
                }
            }
        }
    }
    return 0;
}
