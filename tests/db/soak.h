// A randomised checker of the text database under load, on a private server of its own: several
// writers store texts through PRC_TXT_INSERT as the program does, a merger runs PRC_TXT_MERGE by
// hand, an administrator deletes texts (some rolled back), adds stop words and moves the text
// generator by hand (below and above it, to negative and far Ids), and searchers search in a
// loop. Every search is compared with the checker's own model of the committed texts; every so
// often the server is killed (SIGKILL) and started again, and then every search must give
// exactly the texts whose commit returned, a text in flight either whole or not at all.
//
// Each thread draws from its own generator seeded from the run's seed, so a run's texts and
// searches follow from the seed; the interleaving is the machine's. A fault is printed with the
// seed, the search, and only the texts it concerns.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace quarrion::test::soak {

struct Options {
    std::uint64_t seed = 1;
    int writers = 4;
    int searchers = 2;
    double seconds = 20; // of work, over all rounds
    // The last (quiet) round goes on past its share until the run has stored, checked,
    // deleted, merged and moved the generator at least this much, for at most ten times the
    // seconds above: a slow or loaded machine then still does what the run is for.
    long atLeastTexts = 0, atLeastSearches = 0, atLeastDeletes = 0, atLeastMerges = 0,
         atLeastRestarts = 0;
    int kills = 2;                // rounds that end in a kill; one round more ends in a quiet stop
    int segmentSize = 16;         // TXT_MERGE."SegmentSize", set before the first text
    int stopWords = 6;            // at most this many stop words added per language
    double pace = 4;              // each writer's mean pause between texts, ms
    bool moves = true;            // the text generator moved by hand now and then
    bool movesBeforeKills = true; // also in the rounds that end in a kill
    bool movesByGenId = false;    // by a GEN_ID jump instead of ALTER SEQUENCE ... RESTART
    bool validate = false;        // gfix -v -full -n after each restart, its findings logged
    int sweepInterval = -1;       // the database's automatic sweep interval; -1 as created
    std::string keep;             // a directory: on a fault the database is copied there
    bool verbose = false;
};

struct Result {
    int faults = 0;
    std::string firstFault; // with the seed and the smallest case the checker could tell
    long texts = 0;         // stored (commit returned)
    long refused = 0;
    long searches = 0; // checked against the model
    long deletes = 0;  // committed
    long rolledBack = 0;
    long merges = 0;   // by hand
    long restarts = 0; // of the text generator by hand
    long stopWords = 0;
    long kills = 0;
    long inFlightKept = 0;     // texts in flight at a kill that the server kept
    long inFlightDropped = 0;  // and that it did not
    long hiddenFromScans = 0;  // checks in which a natural scan missed texts the key found
    long damagedAtRestart = 0; // restarts after which validation reported errors or warnings
};

// Runs the checker; the log gets a line per round and the faults. Throws when the server or
// the database cannot be set up.
Result run(const Options& options, std::ostream& log);

} // namespace quarrion::test::soak
