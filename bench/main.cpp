// quarrion_bench: fills a fresh text database and an SQLite FTS5 database with the same corpus,
// one commit per text, and measures insertion and word search from the client's side at two
// sizes; compares the hit sets; prints one table, writes it as CSV and the plot's data.
// bench/run.sh sets up the server and the databases and passes everything in.
#include "bench/corpus.h"
#include "bench/engines.h"

#include <algorithm>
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
#include <optional>
#include <set>
#include <sstream>

using namespace quarrion::bench;

namespace {

struct Options {
    std::string firebird, firebirdAsync, serverPid, sqlite, out = "bench/out";
    std::string fortunesEn = "/usr/share/games/fortunes",
                fortunesDe = "/usr/share/games/fortunes/de";
    std::string stopEn, stopDe;
    std::vector<std::size_t> sizes{15000, 100000};
    int runs = 15, scanRuns = 3;
    std::size_t breakdown = 2000;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr
        << "quarrion_bench: " << why << "\n"
        << "usage: quarrion_bench --firebird DB --sqlite FILE --stop-en FILE --stop-de FILE\n"
        << "         [--firebird-async DB] [--server-pid PID] [--sizes N,M] [--runs N]\n"
        << "         [--scan-runs N] [--breakdown N] [--out DIR] [--fortunes-en DIR] "
           "[--fortunes-de DIR]\n"
        << "The SYSDBA password comes from the environment variable QUARRION_BENCH_PASSWORD.\n";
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
        if (a == "--firebird")
            o.firebird = value();
        else if (a == "--firebird-async")
            o.firebirdAsync = value();
        else if (a == "--server-pid")
            o.serverPid = value();
        else if (a == "--sqlite")
            o.sqlite = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--fortunes-en")
            o.fortunesEn = value();
        else if (a == "--fortunes-de")
            o.fortunesDe = value();
        else if (a == "--stop-en")
            o.stopEn = value();
        else if (a == "--stop-de")
            o.stopDe = value();
        else if (a == "--runs")
            o.runs = std::stoi(value());
        else if (a == "--scan-runs")
            o.scanRuns = std::stoi(value());
        else if (a == "--breakdown")
            o.breakdown = std::stoul(value());
        else if (a == "--sizes") {
            o.sizes.clear();
            std::stringstream ss(value());
            std::string n;
            while (std::getline(ss, n, ',')) o.sizes.push_back(std::stoul(n));
        } else
            usage("unknown argument " + a);
    }
    if (o.firebird.empty() || o.sqlite.empty() || o.stopEn.empty() || o.stopDe.empty())
        usage("--firebird, --sqlite, --stop-en and --stop-de are needed");
    if (o.sizes.empty() || !std::is_sorted(o.sizes.begin(), o.sizes.end()))
        usage("--sizes must ascend");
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

std::string languageName(int lang) {
    return lang == kEnglish ? "en" : lang == kGerman ? "de" : "?";
}

// One line of the result table. Missing figures are NaN.
struct Row {
    std::string metric, texts, lang, cls, word, hits;
    double fb = std::nan(""), fbLo = std::nan(""), fbHi = std::nan("");
    double fts = std::nan(""), ftsLo = std::nan(""), ftsHi = std::nan("");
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

// Whether unicode61 takes c as a token character: letters, numbers, private use.
bool fts5TokenChar(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    return std::iswalnum(static_cast<wint_t>(c)) || (c >= 0xE000 && c <= 0xF8FF);
}

std::string describe(char32_t c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return std::string(buf) + " '" + encodeUtf8(c) + "'";
}

// Why a text holds the word for one tokeniser and not for the other: the characters next to
// an occurrence that the two rules class differently (for a prefix only the one before it).
std::string explain(const std::string& text, const std::string& word, bool prefix = false) {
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
            const bool ours = isSeparator(c), theirs = !fts5TokenChar(c);
            if (ours != theirs)
                reasons.insert(
                    describe(c) + (side < 0 ? " before" : " after") + " the word: " +
                    (ours ? "a separator for the text database, a word character for unicode61"
                          : "a word character for the text database, a separator for unicode61"));
        }
    }
    std::string out;
    for (const auto& r : reasons) out += (out.empty() ? "" : "; ") + r;
    return out.empty() ? "UNEXPLAINED" : out;
}

// The reason for a differing text, for each search form: a word, a prefix ("bank*": also a
// stop word that starts with it, which FTS5 indexes and the text database does not), or
// several words (the reasons of each).
std::string explainSearch(const SearchWord& w, const std::string& text,
                          const std::set<std::string>& stopWords) {
    if (w.cls == "prefix") {
        const std::string p = w.word.substr(0, w.word.size() - 1);
        std::string out;
        for (const std::string& k : keyWords(text))
            if (k.rfind(p, 0) == 0 && stopWords.count(k))
                out += (out.empty() ? "" : "; ") +
                       ("\"" + k +
                        "\" starts with the prefix and is a stop word: "
                        "not indexed by the text database, indexed by FTS5");
        const std::string e = explain(text, p, true);
        if (e != "UNEXPLAINED") out += (out.empty() ? "" : "; ") + e;
        return out.empty() ? "UNEXPLAINED" : out;
    }
    if (w.cls == "two words") {
        std::string out;
        std::stringstream ss(w.word);
        std::string part;
        while (ss >> part) {
            const std::string e = explain(text, part);
            if (e != "UNEXPLAINED") out += (out.empty() ? "" : "; ") + e;
        }
        return out.empty() ? "UNEXPLAINED" : out;
    }
    return explain(text, w.word);
}

struct WordFigures {
    SearchResult fb, fts, scan, links, count;
};

void progressLine(const char* engine, std::size_t done, std::size_t total,
                  std::chrono::steady_clock::time_point start, std::size_t from) {
    if (done % 1000 != 0 && done != total) return;
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-8s %7zu / %zu texts  %6.0f texts/s\n", engine, done, total,
                s > 0 ? static_cast<double>(done - from) / s : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const Options opt = parse(argc, argv);
    const char* pw = std::getenv("QUARRION_BENCH_PASSWORD");
    if (!pw || !*pw) usage("QUARRION_BENCH_PASSWORD is not set");
    const std::string password = pw;
    unsetenv("QUARRION_BENCH_PASSWORD");
    std::filesystem::create_directories(opt.out);

    // ---- corpus, stop words, words -------------------------------------------------------
    const std::vector<std::string> en = readFortunes(opt.fortunesEn),
                                   de = readFortunes(opt.fortunesDe);
    const std::vector<Text> corpus = interleave(en, de);
    const std::vector<std::string> stopEn = readWordList(opt.stopEn),
                                   stopDe = readWordList(opt.stopDe);
    std::map<int, std::set<std::string>> stopSets;
    for (const auto& w : stopEn) stopSets[kEnglish].insert(lowerUtf8(w));
    for (const auto& w : stopDe) stopSets[kGerman].insert(lowerUtf8(w));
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
    const auto isBase = [](const SearchWord& w) {
        return w.cls != "prefix" && w.cls != "two words";
    };

    std::vector<Row> rows;
    // figures[size index][word index]
    std::vector<std::vector<WordFigures>> figures(opt.sizes.size(),
                                                  std::vector<WordFigures>(words.size()));
    std::vector<LoadResult> fbLoads, ftsLoads;
    std::vector<long> serverPeak, fbClientPeak, ftsPeak;

    // ---- Firebird ------------------------------------------------------------------------
    std::printf("\nFirebird: %s\n", opt.firebird.c_str());
    {
        FirebirdEngine fb(opt.firebird, password);
        fb.importStopWords(kEnglish, stopEn);
        fb.importStopWords(kGerman, stopDe);
        std::size_t from = 0;
        for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t f0 = from;
            fbLoads.push_back(
                fb.load(corpus, from, opt.sizes[s], [&](std::size_t d, std::size_t t) {
                    progressLine("firebird", d, t, start, f0);
                }));
            fbClientPeak.push_back(peakRssKb("self"));
            serverPeak.push_back(opt.serverPid.empty() ? 0 : peakRssKb(opt.serverPid));
            from = opt.sizes[s];
            std::printf("  searching at %zu texts\n", from);
            for (std::size_t i = 0; i < words.size(); ++i) {
                figures[s][i].fb = fb.search(words[i], opt.runs);
                if (isBase(words[i]) && opt.scanRuns > 0)
                    figures[s][i].scan = fb.scan(words[i], opt.scanRuns);
                if (isBase(words[i])) figures[s][i].links = fb.searchLinks(words[i], opt.runs);
                figures[s][i].count = fb.searchCount(words[i], opt.runs);
            }
        }
        if (!opt.serverPid.empty()) serverPeak.back() = peakRssKb(opt.serverPid);
    }

    // ---- SQLite FTS5 ---------------------------------------------------------------------
    std::printf("\nSQLite FTS5 %s: %s\n", sqliteVersion().c_str(), opt.sqlite.c_str());
    resetPeakRss();
    {
        Fts5Engine fts(opt.sqlite);
        std::size_t from = 0;
        for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t f0 = from;
            ftsLoads.push_back(
                fts.load(corpus, from, opt.sizes[s], [&](std::size_t d, std::size_t t) {
                    progressLine("fts5", d, t, start, f0);
                }));
            ftsPeak.push_back(peakRssKb("self"));
            from = opt.sizes[s];
            std::printf("  searching at %zu texts\n", from);
            for (std::size_t i = 0; i < words.size(); ++i)
                figures[s][i].fts = fts.search(words[i], opt.runs);
        }
    }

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
        FirebirdEngine fb(opt.firebirdAsync, password);
        fb.importStopWords(kEnglish, stopEn);
        fb.importStopWords(kGerman, stopDe);
        const std::size_t n = opt.breakdown;
        bd.n = n;
        const LoadResult off = fb.load(corpus, 0, n, nullptr);
        const LoadResult one = fb.loadOneTransaction(corpus, n, 2 * n);
        bd.fwOff = static_cast<double>(n) / off.seconds;
        bd.oneTx = static_cast<double>(n) / one.seconds;
        bd.tokenise = fb.tokeniseRate(corpus, 0, n);
        bd.roundTrip = fb.roundTrip(50) * 1000;
        // The same texts with forced writes on, from the main load.
        double first = 0, next = 0;
        for (std::size_t k = 0; k < n; ++k) first += fbLoads.front().perText[k];
        for (std::size_t k = n; k < 2 * n; ++k) next += fbLoads.front().perText[k];
        bd.fwOnFirst = static_cast<double>(n) / first;
        bd.fwOnNext = static_cast<double>(n) / next;
    }

    // ---- the table -----------------------------------------------------------------------
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        const std::string texts = std::to_string(opt.sizes[s]);
        Row r{"insert texts/s (from " + std::to_string(fbLoads[s].from) + ")",
              texts,
              "all",
              "",
              "",
              ""};
        const auto rate = [](const LoadResult& l) {
            return static_cast<double>(l.to - l.from) / l.seconds;
        };
        r.fb = rate(fbLoads[s]);
        r.fts = rate(ftsLoads[s]);
        rows.push_back(r);
        Row p50{"insert p50 ms", texts, "all", "", "", ""};
        p50.fb = percentile(fbLoads[s].perText, 0.5) * 1000;
        p50.fts = percentile(ftsLoads[s].perText, 0.5) * 1000;
        rows.push_back(p50);
        Row p99{"insert p99 ms", texts, "all", "", "", ""};
        p99.fb = percentile(fbLoads[s].perText, 0.99) * 1000;
        p99.fts = percentile(ftsLoads[s].perText, 0.99) * 1000;
        rows.push_back(p99);
        Row server{"server peak RSS MB", texts, "", "", "", ""};
        server.fb = static_cast<double>(serverPeak[s]) / 1024;
        rows.push_back(server);
        Row client{"client peak RSS MB (loading)", texts, "", "", "", ""};
        client.fb = static_cast<double>(fbClientPeak[s]) / 1024;
        client.fts = static_cast<double>(ftsPeak[s]) / 1024;
        rows.push_back(client);
    }
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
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
            r.fb = median(f.fb.seconds) * 1000;
            r.fbLo = percentile(f.fb.seconds, 0.1) * 1000;
            r.fbHi = percentile(f.fb.seconds, 0.9) * 1000;
            r.fts = median(f.fts.seconds) * 1000;
            r.ftsLo = percentile(f.fts.seconds, 0.1) * 1000;
            r.ftsHi = percentile(f.fts.seconds, 0.9) * 1000;
            r.scan = median(f.scan.seconds) * 1000;
            rows.push_back(r);
        }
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
                r.fb = median(v) * 1000;
                r.fbLo = percentile(v, 0.1) * 1000;
                r.fbHi = percentile(v, 0.9) * 1000;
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

    std::printf("\n%-46s %7s %3s %-9s %-16s %11s %9s %15s %9s %15s %9s %8s %8s\n", "metric",
                "texts", "lg", "class", "word", "hits", "Firebird", "FB p10-p90", "FTS5",
                "FTS5 p10-p90", "scan", "FB/FTS5", "scan/FB");
    for (const Row& r : rows) {
        std::printf("%-46s %7s %3s %-9s %-16s %11s %9s %15s %9s %15s %9s %8s %8s\n",
                    r.metric.c_str(), r.texts.c_str(), r.lang.c_str(), r.cls.c_str(),
                    r.word.substr(0, 16).c_str(), r.hits.c_str(), fmt(r.fb).c_str(),
                    spread(r.fbLo, r.fbHi).c_str(), fmt(r.fts).c_str(),
                    spread(r.ftsLo, r.ftsHi).c_str(), fmt(r.scan).c_str(),
                    ratio(r.fb, r.fts).c_str(), ratio(r.scan, r.fb).c_str());
    }
    {
        std::ofstream csv(opt.out + "/results.csv");
        csv << "metric,texts,language,class,word,hits,firebird,firebird_p10,firebird_p90,fts5,fts5_"
               "p10,"
               "fts5_p90,scan,firebird_over_fts5,scan_over_firebird\n";
        auto q = [](const std::string& s) { return "\"" + s + "\""; };
        for (const Row& r : rows)
            csv << q(r.metric) << ',' << r.texts << ',' << r.lang << ',' << q(r.cls) << ','
                << q(r.word) << ',' << q(r.hits) << ',' << fmt(r.fb, 4) << ',' << fmt(r.fbLo, 4)
                << ',' << fmt(r.fbHi, 4) << ',' << fmt(r.fts, 4) << ',' << fmt(r.ftsLo, 4) << ','
                << fmt(r.ftsHi, 4) << ',' << fmt(r.scan, 4) << ',' << ratio(r.fb, r.fts) << ','
                << ratio(r.scan, r.fb) << '\n';
    }
    {
        // Search time against hits (plus one, so that absent words show on a log scale), single
        // words only: hits + 1, median ms, texts, the first size or not (1/0).
        std::ofstream fbDat(opt.out + "/search-firebird.dat"), ftsDat(opt.out + "/search-fts5.dat"),
            scanDat(opt.out + "/search-scan.dat");
        auto point = [&](std::ofstream& dat, const SearchResult& r, std::size_t s) {
            if (r.seconds.empty()) return;
            dat << r.rows + 1 << ' ' << median(r.seconds) * 1000 << ' ' << opt.sizes[s] << ' '
                << (s == 0 ? 1 : 0) << '\n';
        };
        for (std::size_t s = 0; s < opt.sizes.size(); ++s)
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (!isBase(words[i])) continue;
                point(fbDat, figures[s][i].fb, s);
                point(ftsDat, figures[s][i].fts, s);
                point(scanDat, figures[s][i].scan, s);
            }
    }

    // ---- hit sets ------------------------------------------------------------------------
    std::printf("\nHit sets, text database against FTS5 (texts by insert position):\n");
    std::size_t unexplained = 0;
    for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const WordFigures& f = figures[s][i];
            const SearchWord& w = words[i];
            std::printf("  %6zu %s %-9s %-20s ", opt.sizes[s], languageName(w.language).c_str(),
                        w.cls.c_str(), w.word.c_str());
            if (!f.fb.error.empty() || !f.fts.error.empty()) {
                std::printf("failed: %s %s\n", f.fb.error.c_str(), f.fts.error.c_str());
                continue;
            }
            const std::set<int> a(f.fb.hits.begin(), f.fb.hits.end()),
                b(f.fts.hits.begin(), f.fts.hits.end());
            std::vector<int> onlyFb, onlyFts;
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyFb));
            std::set_difference(b.begin(), b.end(), a.begin(), a.end(),
                                std::back_inserter(onlyFts));
            const std::size_t dupes = f.fb.hits.size() - a.size();
            if (onlyFb.empty() && onlyFts.empty() && dupes == 0) {
                std::printf("same %zu hits", a.size());
            } else {
                std::printf("%zu vs %zu hits, %zu only in the text database, %zu only in FTS5%s",
                            a.size(), b.size(), onlyFb.size(), onlyFts.size(),
                            dupes ? (", " + std::to_string(dupes) + " repeated rows").c_str() : "");
            }
            if (f.scan.seconds.size()) {
                const std::set<int> c(f.scan.hits.begin(), f.scan.hits.end());
                std::printf("; scan %s (%zu)", c == a ? "same" : "differs", c.size());
            }
            std::printf("\n");
            // Each differing text once, with its reason (at most 10 per word are printed).
            std::size_t shown = 0, unexplainedHere = 0;
            auto report = [&](const std::vector<int>& only, const char* where) {
                for (int p : only) {
                    const std::string why =
                        p > 0 ? explainSearch(
                                    w, corpus[static_cast<std::size_t>(p - 1) % corpus.size()].body,
                                    stopSets[w.language])
                              : "an Id the benchmark did not insert";
                    if (why == "UNEXPLAINED") ++unexplainedHere;
                    if (shown++ < 10)
                        std::printf("      text %d only %s: %s\n", p, where, why.c_str());
                }
            };
            report(onlyFb, "in the text database");
            report(onlyFts, "in FTS5");
            if (shown > 10) std::printf("      ... %zu more\n", shown - 10);
            if (unexplainedHere && !isBase(w))
                std::printf(
                    "      %zu unexplained: the text database may not support this search form\n",
                    unexplainedHere);
            unexplained += unexplainedHere;
        }
    }
    std::printf("Unexplained differences: %zu\n", unexplained);

    // ---- targets -------------------------------------------------------------------------
    if (opt.sizes.size() >= 2) {
        std::printf("\nTargets (first size %zu, last size %zu):\n", opt.sizes.front(),
                    opt.sizes.back());
        const std::size_t last = opt.sizes.size() - 1;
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
        for (std::size_t s = 0; s < opt.sizes.size(); ++s) {
            const double a =
                static_cast<double>(fbLoads[s].to - fbLoads[s].from) / fbLoads[s].seconds;
            const double b =
                static_cast<double>(ftsLoads[s].to - ftsLoads[s].from) / ftsLoads[s].seconds;
            std::printf("  (c) inserts %zu-%zu: %.0f texts/s vs FTS5 %.0f texts/s (x%.2f, target "
                        ">= 1): %s\n",
                        fbLoads[s].from, fbLoads[s].to, a, b, a / b, a >= b ? "holds" : "MISSED");
        }
    }
    return 0;
}
