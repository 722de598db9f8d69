// A short run of the randomised checker (tests/db/soak.h) with fixed seeds: four and eight
// writers, searchers, merges by hand and by the inserts, deletes (some rolled back), stop words
// and the text generator moved by hand, every search checked against the committed texts, and
// the exact checks of a quiet database at the end. scripts/soak.sh runs it long, with the
// server killed between rounds.
//
// No kills here: with several writers, a Firebird 3 SuperServer killed (SIGKILL) and started
// again leaves, about one kill in twenty to forty in the long runs, pages it had not written:
// a commit that had returned not whole on disk, a committed row without its index entry, a
// data page that natural scans skip (sql/README.md, "After a server crash", has what each
// does and what an administrator does about it). db_crash kills the server under one writer.
#include "tests/db/soak.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using quarrion::test::soak::Options;

void soak(Options o) {
    o.atLeastTexts = 201;
    o.atLeastSearches = 201;
    o.atLeastDeletes = 1;
    o.atLeastMerges = 1;
    o.atLeastRestarts = 1;
    const auto r = quarrion::test::soak::run(o, std::cout);
    EXPECT_EQ(r.faults, 0) << r.firstFault;
    EXPECT_EQ(r.refused, 0);
    // The run did what it is for (its quiet round goes on until it has).
    EXPECT_GT(r.texts, 200);
    EXPECT_GT(r.searches, 200);
    EXPECT_GT(r.deletes, 0);
    EXPECT_GT(r.merges, 0);
    EXPECT_EQ(r.kills, o.kills);
    EXPECT_GT(r.restarts, 0);
}

} // namespace

TEST(Soak, FourWriters) {
    Options o;
    o.seed = 20261224;
    o.writers = 4;
    o.seconds = 15;
    o.kills = 0;
    soak(o);
}

TEST(Soak, EightWriters) {
    Options o;
    o.seed = 8;
    o.writers = 8;
    o.searchers = 2;
    o.seconds = 12;
    o.kills = 0;
    soak(o);
}
