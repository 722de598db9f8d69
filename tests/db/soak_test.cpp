// A short run of the randomised checker (tests/db/soak.h) with fixed seeds: four and eight
// writers, searchers, merges, deletes, stop words and Ids moved by hand, the server killed
// between rounds. scripts/soak.sh runs it long.
//
// Here the text generator is moved by hand only in the last round, which ends in a quiet
// stop: on Firebird 3.0.11 a server killed within a round in which ALTER SEQUENCE ... RESTART
// ran while texts were stored has now and then lost texts whose commit had returned, or kept
// one whose commit had not (about one kill in ten in the long runs; none in the runs without
// it). The long runs keep both.
#include "tests/db/soak.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using quarrion::test::soak::Options;

void soak(Options o) {
    const auto r = quarrion::test::soak::run(o, std::cout);
    EXPECT_EQ(r.faults, 0) << r.firstFault;
    EXPECT_EQ(r.refused, 0);
    // The run did what it is for.
    EXPECT_GT(r.texts, 200);
    EXPECT_GT(r.searches, 200);
    EXPECT_GT(r.deletes, 0);
    EXPECT_GT(r.merges, 0);
    EXPECT_EQ(r.kills, o.kills);
}

} // namespace

TEST(Soak, FourWritersTwoKills) {
    Options o;
    o.seed = 20261224;
    o.writers = 4;
    o.seconds = 15;
    o.kills = 2;
    o.movesBeforeKills = false;
    soak(o);
}

TEST(Soak, EightWritersOneKill) {
    Options o;
    o.seed = 8;
    o.writers = 8;
    o.searchers = 2;
    o.seconds = 12;
    o.kills = 1;
    o.movesBeforeKills = false;
    soak(o);
}
