// The 4-writer load: writer processes of this same program, each with its own connection, as
// operators at their own desks would be. They connect and prepare, say "ready", wait for the
// common start, insert their texts one commit each, and report on their standard output.
#include "bench/corpus.h"
#include "bench/engines.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It must stay outside the namespace, or it would
// name a different variable.
extern char** environ;

namespace quarrion::bench {

namespace {

// The monotonic clock in seconds; the same clock in every process of the machine.
double monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Keeps a failure to one line, as the parent reads reports line by line: "no login\r\nmore"
// becomes "no login". Without a line break the whole string is taken.
std::string firstLine(const std::string& s) {
    const auto n = s.find('\n');
    std::string line = s.substr(0, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// A refusal in one line that is the same for every text refused for the same reason: the
// server's error code and the first line of its message (without the key value, which differs
// from text to text), or the first line of any other failure.
std::string refusalKind(const std::string& message) {
    // Blank lines are dropped, so the positions below count only lines with text.
    std::vector<std::string> lines;
    std::string line;
    for (char c : message + "\n") {
        if (c == '\n' || c == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (lines.empty()) return "(no message)";
    const std::string codeTag = "ISC ERROR CODE:";
    // A message without the code tag comes from some other failure, and its first line is enough.
    if (lines[0].rfind(codeTag, 0) != 0) return lines[0];
    // For example the lines "ISC ERROR CODE:123", "ISC ERROR MESSAGE:", "lock conflict" and "key
    // 7" give "error 123: lock conflict": the label is skipped and the loop stops at the first
    // real line.
    std::string out = "error " + lines[0].substr(codeTag.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == "ISC ERROR MESSAGE:") continue;
        out += ": " + lines[i];
        break;
    }
    return out;
}

// One inserting connection of either engine.
class Inserter {
public:
    // Virtual because writerMain() deletes the engines through a pointer to this base.
    virtual ~Inserter() = default;
    // Returns the seconds the insert took and throws when the text is refused.
    virtual double insert(const std::vector<Text>& corpus, std::size_t k) = 0;
};

// The constructor connects and prepares, so that work is over before the writer says "ready" and
// stays out of the load's time.
class FirebirdInserter : public Inserter {
public:
    FirebirdInserter(const std::string& target, const std::string& password)
        : engine_(target, password) {
        engine_.beginInserts();
    }
    double insert(const std::vector<Text>& corpus, std::size_t k) override {
        return engine_.insertOne(corpus, k);
    }

private:
    FirebirdEngine engine_;
};

// The target splits at the first slash: "db:5433/bench" gives "db:5433" for the connection and
// "bench" as the database.
class PgInserter : public Inserter {
public:
    // target: host:port/database
    PgInserter(const std::string& target, const std::string& password)
        : engine_(target.substr(0, target.find('/')), "postgres",
                  target.substr(target.find('/') + 1), password) {
        engine_.beginInserts();
    }
    double insert(const std::vector<Text>& corpus, std::size_t k) override {
        return engine_.insertOne(corpus, k);
    }

private:
    PgEngine engine_;
};

} // namespace

// The child's half of the exchange with runWriters(). It prints "ready" or "fail ...", waits for
// one byte, then prints "done" with its counts and end time, a "t" line per stored text, an "e"
// line per refusal and "end". Both sides must change together.
int writerMain(int argc, char** argv) {
    // engine target first step count fortunes-en fortunes-de
    if (argc != 7) {
        // Printed on standard output, since that is where the parent looks for "ready" and takes
        // any other line as the reason of the failure.
        std::printf("fail wrong arguments for a writer\n");
        return 2;
    }
    const std::string engine = argv[0], target = argv[1];
    // The writers share out the numbers by stride: of 4 writers, writer 1 inserts k = 1, 5, 9 and
    // so on, so no two of them use the same k.
    const std::size_t first = std::stoul(argv[2]), step = std::stoul(argv[3]),
                      count = std::stoul(argv[4]);
    const char* pw = std::getenv("QUARRION_BENCH_PASSWORD");
    const std::string password = pw ? pw : "";
    // Once copied it leaves the environment, so a process started from here wouldn't inherit it.
    unsetenv("QUARRION_BENCH_PASSWORD");
    std::unique_ptr<Inserter> inserter;
    std::vector<Text> corpus;
    try {
        // Each writer loads the whole corpus itself. The order must be the same in all of them, as
        // they divide it by index alone.
        corpus = interleave(readFortunes(argv[5]), readFortunes(argv[6]));
        if (engine == "firebird")
            inserter = std::make_unique<FirebirdInserter>(target, password);
        else
            inserter = std::make_unique<PgInserter>(target, password);
    } catch (const std::exception& e) {
        std::printf("fail %s\n", firstLine(e.what()).c_str());
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in full. Without this flush the parent would wait for "ready"
    // while this process waits for the start.
    std::fflush(stdout);
    char go = 0;
    // End of input instead of a byte means the parent called the load off.
    if (std::fread(&go, 1, 1, stdin) != 1) return 1;

    // Figures are held in memory and printed after the last insert, so that writing to the pipe
    // doesn't slow the load.
    std::vector<double> perText;
    std::vector<std::string> refusals;
    for (std::size_t j = 0; j < count; ++j) {
        try {
            perText.push_back(inserter->insert(corpus, first + j * step));
        } catch (const std::exception& e) {
            // The text is refused, as the operator would see it; the writer goes on.
            refusals.push_back(refusalKind(e.what()));
        }
    }
    // Taken before the report is printed, so the time spent on printing doesn't count.
    const double end = monotonic();
    std::printf("done %zu %zu %.6f\n", perText.size(), refusals.size(), end);
    for (double t : perText) std::printf("t %.9f\n", t);
    for (const auto& r : refusals) std::printf("e %s\n", r.c_str());
    std::printf("end\n");
    std::fflush(stdout);
    return 0;
}

// The parent's half: it starts all writers, waits until each is ready, releases them together,
// then reads the reports and collects the processes. Problems in starting or in a report are told
// in the failure field, and writers already started are still ended and waited for.
ParallelLoad runWriters(const std::string& engine, const std::string& target,
                        const std::string& password, int writers, std::size_t perWriter,
                        const std::string& fortunesEn, const std::string& fortunesDe) {
    ParallelLoad out;
    out.writers = writers;
    char self[4096];
    // readlink() adds no terminating zero, so one byte of the buffer is left for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        out.failure = "cannot find this program's own file";
        return out;
    }
    self[n] = '\0';

    // The environment of this process plus the password, which never goes on a command line.
    std::vector<std::string> envStrings;
    // An inherited entry is left out, so the child finds just the one added below; 24 is the
    // length of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUARRION_BENCH_PASSWORD=", 24) != 0) envStrings.emplace_back(*e);
    envStrings.push_back("QUARRION_BENCH_PASSWORD=" + password);
    std::vector<char*> envp;
    // These pointers lead into the strings, so envStrings must not grow or change until the last
    // writer is started.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    struct Child {
        pid_t pid = -1;
        FILE* in = nullptr;  // its standard input (the start signal)
        FILE* out = nullptr; // its standard output (the report)
    };
    std::vector<Child> children;
    for (int w = 0; w < writers; ++w) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            out.failure = "pipe failed";
            break;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
        // The child drops its copies of the parent's ends. If it kept the write end of its own
        // input, it would never see end of input there.
        posix_spawn_file_actions_addclose(&fa, toChild[1]);
        posix_spawn_file_actions_addclose(&fa, fromChild[0]);
        // writerMain() gets what follows "--writer": engine, target, first, step, count and the
        // two files. With 3 writers, writer 2 gets first 2 and step 3, hence k = 2, 5, 8.
        std::vector<std::string> args{"quarrion_bench",
                                      "--writer",
                                      engine,
                                      target,
                                      std::to_string(w),
                                      std::to_string(writers),
                                      std::to_string(perWriter),
                                      fortunesEn,
                                      fortunesDe};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Child c;
        const int rc = posix_spawn(&c.pid, self, &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes the child's ends too; while it held the write end of the output, a
        // writer that died would never show as end of file.
        close(toChild[0]);
        close(fromChild[1]);
        // posix_spawn() returns the error number itself, so rc and not errno is turned into text.
        if (rc != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            out.failure = std::string("posix_spawn: ") + std::strerror(rc);
            break;
        }
        c.in = fdopen(toChild[1], "w");
        c.out = fdopen(fromChild[0], "r");
        children.push_back(c);
    }
    // The password's copies are overwritten, but only after the loop, as envp points into them for
    // every spawn.
    for (auto& s : envStrings) std::fill(s.begin(), s.end(), '\0');

    char line[8192];
    // An empty string stands for the end of the output.
    auto readLine = [&](Child& c) -> std::string {
        if (!std::fgets(line, sizeof line, c.out)) return "";
        std::string l = line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        return l;
    };
    bool allReady = out.failure.empty();
    // Every writer is asked, even after one has failed, and the first failure is the one kept.
    for (Child& c : children) {
        const std::string l = readLine(c);
        if (l != "ready") {
            allReady = false;
            if (out.failure.empty()) out.failure = l.empty() ? "a writer ended early" : l;
        }
    }
    // Read before the first signal goes out, so the load's time includes releasing the writers.
    const double start = monotonic();
    for (Child& c : children) {
        if (allReady) std::fputc('g', c.in);
        // Closing also flushes the start byte, which would otherwise stay in the buffer.
        std::fclose(c.in); // without the start signal a writer ends
    }
    double last = start;
    if (allReady) {
        for (Child& c : children) {
            std::string l = readLine(c);
            std::size_t stored = 0, refused = 0;
            double end = 0;
            if (std::sscanf(l.c_str(), "done %zu %zu %lf", &stored, &refused, &end) != 3) {
                if (out.failure.empty()) out.failure = "a writer failed: " + l;
                continue;
            }
            out.stored += stored;
            out.refused += refused;
            // Writers share the clock, so the load lasts until the latest end: a start at 100.0
            // and ends at 104.2 and 105.0 make 5.0 seconds.
            last = std::max(last, end);
            // Reports are read one writer after another. A writer whose report fills the pipe has
            // to wait, but its end time is already taken, so the figures don't suffer.
            while (!(l = readLine(c)).empty() && l != "end") {
                if (l.rfind("t ", 0) == 0)
                    out.perText.push_back(std::stod(l.substr(2)));
                else if (l.rfind("e ", 0) == 0)
                    ++out.refusals[l.substr(2)];
            }
        }
    }
    for (Child& c : children) {
        // Closed before the wait, so that a writer still printing can't block on a full pipe and
        // keep waitpid() from returning.
        std::fclose(c.out);
        int status = 0;
        waitpid(c.pid, &status, 0);
    }
    out.seconds = last - start;
    return out;
}

// Runs the Firebird load alone and prints one line of figures: the counters are read before and
// after it, and the differences are divided by the texts stored.
int writersOnlyMain(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: quarrion_bench --writers-only DB STOP-EN STOP-DE WRITERS "
                             "TEXTS FORTUNES-EN FORTUNES-DE\n");
        return 2;
    }
    const char* pw = std::getenv("QUARRION_BENCH_PASSWORD");
    if (!pw || !*pw) {
        std::fprintf(stderr, "QUARRION_BENCH_PASSWORD is not set\n");
        return 2;
    }
    const std::string password = pw, db = argv[0];
    const int writers = std::stoi(argv[3]);
    const std::size_t texts = std::stoul(argv[4]);
    try {
        // This connection stays open through the load, so that the database's counters of
        // MON$IO_STATS and its transaction numbers cover the whole of it.
        FirebirdEngine watch(db, password);
        // Stop words go in before the first counter is read, so their page writes and transactions
        // aren't charged to the load.
        watch.importStopWords(kEnglish, readWordList(argv[1]));
        watch.importStopWords(kGerman, readWordList(argv[2]));
        const long long writes0 = watch.pageWrites();
        const long long tx0 = watch.scalar("SELECT MON$NEXT_TRANSACTION FROM MON$DATABASE");
        const ParallelLoad load =
            runWriters("firebird", db, password, writers, texts, argv[5], argv[6]);
        const long long writes1 = watch.pageWrites();
        const long long tx1 = watch.scalar("SELECT MON$NEXT_TRANSACTION FROM MON$DATABASE");
        // Counted in the database itself, to set beside the number the writers say they stored.
        const long long inDb = watch.count("TXT_TEXT");
        if (!load.failure.empty()) {
            std::fprintf(stderr, "writers failed: %s\n", load.failure.c_str());
            return 1;
        }
        std::vector<double> t = load.perText;
        std::sort(t.begin(), t.end());
        // The nearest-rank percentile of the sorted times: for 5 times and p = 0.5, ceil(2.5) - 1
        // = 2 picks the third. The clamp keeps the index within the list, and no times at all give
        // NaN.
        const auto at = [&](double p) {
            if (t.empty()) return std::nan("");
            const auto n = static_cast<double>(t.size());
            return t[static_cast<std::size_t>(std::clamp(std::ceil(p * n) - 1, 0.0, n - 1))];
        };
        const double stored = static_cast<double>(load.stored);
        // texts/s, stored, refused, in the database, p50, p99, p99.9 (ms), page writes and
        // transactions (each read of these figures is one) per stored text
        std::printf("%.1f %zu %zu %lld %.3f %.3f %.3f %.3f %.3f\n", stored / load.seconds,
                    load.stored, load.refused, inDb, at(0.5) * 1000, at(0.99) * 1000,
                    at(0.999) * 1000, static_cast<double>(writes1 - writes0) / stored,
                    static_cast<double>(tx1 - tx0) / stored);
        // Refusals go to standard error, so standard output holds just the line of figures.
        for (const auto& [m, n] : load.refusals)
            std::fprintf(stderr, "%zu refused: %s\n", n, m.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace quarrion::bench
