// quarrion_cyclecost: where a short statement cycle's time goes, step by step, for a few
// statements on a few connections, cases interleaved in a new random order each round.
// The cycle is the program's search cycle (bench/firebird.cpp): close, replace the SQL text,
// prepare, bind, open (the server executes and the first fetch comes back), fetch the rest,
// close. Each step is timed apart; a case may name another case that runs just before it on
// the same connection, unmeasured (what ran before a cycle changes its cost).
//
//   quarrion_cyclecost --db NAME=DB ... [--sep C] --case SPEC ... [--rounds N]
//   SPEC  label;db;sql[;param[;param...]]  with ";after=LABEL" anywhere after the SQL to run
//         case LABEL's statement first on this case's connection, and ";conn=N" to use the
//         db's N-th connection (0 unless given);
//         --sep C (before the cases) splits them at C instead of ';'. A parameter that is a
//         whole number is bound as an integer, any other as text.
// The password of SYSDBA comes from QUARRION_BENCH_PASSWORD.
#include "bench/login.h"

#include "db/connection.h"
#include "db/statement.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace quarrion;
using namespace quarrion::bench;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

bool wholeNumber(const std::string& s) {
    if (s.empty()) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

struct Link {
    std::unique_ptr<FixedPrompt> prompt;
    std::unique_ptr<db::Connection> connection;
    std::unique_ptr<db::Statement> work;
};

struct Case {
    std::string label, db, sql, after;
    int conn = 0;
    std::vector<std::string> params;
    std::size_t rows = 0;
    // close+setSql, prepare, bind, open, rest of the fetches, close, whole cycle
    std::vector<double> steps[7];
};

const char* kStepNames[7] = {"unprep", "prepare", "bind", "open", "fetch", "close", "cycle"};

double median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "quarrion_cyclecost: " << why << "\n"
              << "usage: quarrion_cyclecost --db NAME=DB ... --case "
                 "'label;db;sql[;param...][;after=LABEL][;conn=N]' ... [--rounds N]\n";
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const char* pw = std::getenv("QUARRION_BENCH_PASSWORD");
    if (!pw || !*pw) usage("QUARRION_BENCH_PASSWORD is not set");
    const std::string password = pw;
    unsetenv("QUARRION_BENCH_PASSWORD");

    std::map<std::string, std::string> dbs;
    std::vector<Case> cases;
    int rounds = 51;
    char sep = ';';
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) usage("missing value after " + a);
        const std::string v = argv[++i];
        if (a == "--db") {
            const auto eq = v.find('=');
            if (eq == std::string::npos) usage("--db needs NAME=DB");
            dbs[v.substr(0, eq)] = v.substr(eq + 1);
        } else if (a == "--case") {
            const std::vector<std::string> f = split(v, sep);
            if (f.size() < 3) usage("a case needs label;db;sql");
            Case c;
            c.label = f[0];
            c.db = f[1];
            c.sql = f[2];
            for (std::size_t k = 3; k < f.size(); ++k) {
                if (f[k].rfind("after=", 0) == 0)
                    c.after = f[k].substr(6);
                else if (f[k].rfind("conn=", 0) == 0)
                    c.conn = std::stoi(f[k].substr(5));
                else
                    c.params.push_back(f[k]);
            }
            cases.push_back(c);
        } else if (a == "--sep") {
            if (v.size() != 1) usage("--sep takes one character");
            sep = v[0];
        } else if (a == "--rounds") {
            rounds = std::stoi(v);
        } else {
            usage("unknown argument " + a);
        }
    }
    if (cases.empty()) usage("no --case");
    std::map<std::string, std::size_t> byLabel;
    for (std::size_t k = 0; k < cases.size(); ++k) byLabel[cases[k].label] = k;
    for (const Case& c : cases) {
        if (!dbs.count(c.db)) usage("case " + c.label + ": unknown db " + c.db);
        if (!c.after.empty() && !byLabel.count(c.after))
            usage("case " + c.label + ": unknown case " + c.after);
    }

    try {
        std::map<std::pair<std::string, int>, Link> links;
        auto linkOf = [&](const Case& c) -> Link& {
            Link& l = links[{c.db, c.conn}];
            if (!l.connection) {
                l.prompt = std::make_unique<FixedPrompt>(dbs[c.db], password);
                db::ConnectionSettings settings;
                settings.target = db::parseConnectionString(dbs[c.db]);
                settings.loginAttempts = 1;
                l.connection = std::make_unique<db::Connection>("CO" + c.db, settings);
                l.connection->setLoginPrompt(l.prompt.get());
                l.connection->connect();
                l.work = std::make_unique<db::Statement>("CWork", l.connection.get());
            }
            return l;
        };
        // One cycle of case c on the connection of case on (c's own when null), its steps
        // timed into out (when given).
        auto cycle = [&](Case& c, std::vector<double>* out, const Case* on = nullptr) {
            db::Statement& st = *linkOf(on ? *on : c).work;
            double t[7];
            const auto t0 = Clock::now();
            st.close();
            st.setSql(c.sql);
            const auto t1 = Clock::now();
            st.prepare();
            const auto t2 = Clock::now();
            for (std::size_t k = 0; k < c.params.size(); ++k) {
                if (wholeNumber(c.params[k]))
                    st.param(k).setInt(std::stoi(c.params[k]));
                else
                    st.param(k).setString(c.params[k]);
            }
            const auto t3 = Clock::now();
            st.open();
            const auto t4 = Clock::now();
            std::size_t rows = 0;
            while (!st.eof()) {
                ++rows;
                st.next();
            }
            const auto t5 = Clock::now();
            st.close();
            const auto t6 = Clock::now();
            c.rows = rows;
            t[0] = std::chrono::duration<double>(t1 - t0).count();
            t[1] = std::chrono::duration<double>(t2 - t1).count();
            t[2] = std::chrono::duration<double>(t3 - t2).count();
            t[3] = std::chrono::duration<double>(t4 - t3).count();
            t[4] = std::chrono::duration<double>(t5 - t4).count();
            t[5] = std::chrono::duration<double>(t6 - t5).count();
            t[6] = std::chrono::duration<double>(t6 - t0).count();
            if (out)
                for (int k = 0; k < 7; ++k) out[k].push_back(t[k]);
        };
        for (Case& c : cases) cycle(c, nullptr); // warm-up, and the row counts
        // A case named by after= may run on another database's connection too: its SQL must
        // be valid there.
        std::mt19937 rng(12345);
        std::vector<std::size_t> order(cases.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        for (int r = 0; r < rounds; ++r) {
            std::shuffle(order.begin(), order.end(), rng);
            for (std::size_t k : order) {
                Case& c = cases[k];
                if (!c.after.empty()) cycle(cases[byLabel[c.after]], nullptr, &c);
                cycle(c, c.steps);
            }
        }
        std::printf("%-28s %6s", "case (ms, medians)", "rows");
        for (const char* n : kStepNames) std::printf(" %8s", n);
        std::printf("\n");
        for (const Case& c : cases) {
            std::printf("%-28s %6zu", c.label.c_str(), c.rows);
            for (const auto& s : c.steps) std::printf(" %8.4f", median(s) * 1000);
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarrion_cyclecost: %s\n", e.what());
        return 1;
    }
    return 0;
}
