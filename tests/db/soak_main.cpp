// quarrion_soak: the randomised checker of the text database (tests/db/soak.h) for long runs.
// scripts/soak.sh builds it and sets up its environment; run it with --help for its options.
#include "tests/db/soak.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Turns the command line into one set of options, runs the checker once with it and prints the
// counts it returns. The arguments are read in one pass from left to right, so an option given
// twice keeps its last value, and what is not given keeps the default of Options. The exit code
// tells the outcomes apart: 0 for a run without faults or for --help, 1 for faults, 2 for an
// unknown option or a missing value, 3 for an exception from the run. The round log and the
// summary go to standard output, the usage text and exceptions to standard error.
const char* kUsage = R"(usage: quarrion_soak [options]
  --seed N          the run's seed (default 1)
  --writers N       writer connections at once (default 4)
  --searchers N     searcher connections at once (default 2)
  --seconds S       seconds of work over all rounds (default 20)
  --kills N         rounds that end in a SIGKILL of the server (default 2); one more round
                    ends in a quiet stop
  --segment-size N  text Ids per segment of the link index, set before the first text (default 16)
  --stop-words N    stop words added per language at most (default 6)
  --no-moves        the text generator is not moved by hand (only when its range fills)
  --no-moves-before-kills
                    moved by hand only in the round that ends in a quiet stop
  --moves-by-gen-id moved by a GEN_ID jump instead of ALTER SEQUENCE ... RESTART
  --validate        gfix -v -full -n after each restart, what it finds logged
  --sweep-interval N
                    the database's automatic sweep interval (0: none), set at the start
  --keep DIR        on a fault, the database is copied into DIR
  --pace MS         each writer's mean pause between texts in ms (default 4): more leaves the
                    searchers more searches per text stored
Needs QUARRION_TEST_ROOT (a directory prefix for the private server's root); scripts/soak.sh
sets it. Exits 1 when a fault was found, printing the seed and the failing case.
)";

} // namespace

int main(int argc, char** argv) {
    quarrion::test::soak::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the current option and moves i, captured by reference, onto it,
        // so that the loop does not read the value as an option. With "--kills 3", i goes from 1
        // to 2 here and the loop goes on at 3.
        const auto value = [&]() -> long long {
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                // The lambda has to return a number and cannot return from main, so it ends the
                // process itself.
                std::exit(2);
            }
            return std::stoll(argv[++i]);
        };
        if (a == "--seed")
            o.seed = static_cast<std::uint64_t>(value());
        else if (a == "--writers")
            o.writers = static_cast<int>(value());
        else if (a == "--searchers")
            o.searchers = static_cast<int>(value());
        else if (a == "--seconds")
            o.seconds = static_cast<double>(value());
        else if (a == "--kills")
            o.kills = static_cast<int>(value());
        else if (a == "--segment-size")
            o.segmentSize = static_cast<int>(value());
        else if (a == "--no-moves")
            o.moves = false;
        else if (a == "--no-moves-before-kills")
            o.movesBeforeKills = false;
        else if (a == "--moves-by-gen-id")
            o.movesByGenId = true;
        else if (a == "--pace")
            o.pace = static_cast<double>(value());
        else if (a == "--sweep-interval")
            o.sweepInterval = static_cast<int>(value());
        else if (a == "--validate")
            o.validate = true;
        else if (a == "--keep") {
            // A directory is text, which value() cannot give, so the check for a missing argument
            // is repeated here.
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                return 2;
            }
            o.keep = argv[++i];
        } else if (a == "--stop-words")
            o.stopWords = static_cast<int>(value());
        else {
            // Help asked for and an unknown option share this branch; only the exit code differs.
            std::cerr << kUsage;
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    try {
        const auto r = quarrion::test::soak::run(o, std::cout);
        // The seed comes first because it is what repeats the run's texts and searches.
        std::cout << "seed " << o.seed << ": " << r.texts << " texts stored, " << r.searches
                  << " searches checked, " << r.deletes << " deletes, " << r.rolledBack
                  << " rolled back, " << r.merges << " merges by hand, " << r.restarts
                  << " generator moves, " << r.stopWords << " stop words, " << r.kills << " kills; "
                  << r.faults << " faults; texts hidden from natural scans in " << r.hiddenFromScans
                  << " checks; validation found damage after " << r.damagedAtRestart
                  << " restarts\n";
        if (r.faults > 0) {
            std::cout << "first fault: " << r.firstFault << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        // A server or database that cannot be set up ends here, with a code of its own, so that a
        // script does not take it for a fault found.
        std::cerr << "seed " << o.seed << ": " << e.what() << "\n";
        return 3;
    }
    return 0;
}
