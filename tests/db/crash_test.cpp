// The text database after its server is killed (SIGKILL) at random moments while texts are
// stored and their pending links merged: every search gives exactly the texts that were
// committed, each once, before and after the next merge.
//
// A private server of the test's own (tests/faults/server.h) is killed and started again a
// few times. Each round a writer process stores texts, telling the test after each execute
// which one it stored, and a merger process runs PRC_TXT_MERGE over and over, so that most
// kills land inside a merge.
#include "db/connection.h"
#include "db/statement.h"
#include "tests/db/postings.h"
#include "tests/db/textdb.h"
#include "tests/faults/server.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarrion;
using namespace quarrion::db;
using quarrion::test::kEnglish;
using quarrion::test::PrivateServer;
using quarrion::test::search;

namespace {
constexpr int kRounds = 8;
constexpr int kTextsBeforeKill = 15;

// Text n: its own tag, words shared with others, and a prefix family.
std::string crashText(int n) {
    return "Zqtag" + std::to_string(n) + " zqall zqmod" + std::to_string(n % 7) + " zqpre" +
           std::to_string(n % 13) + "x and some more words " + std::to_string(n % 101);
}

struct Session : test::ServerConnection {
    explicit Session(const PrivateServer& server) : ServerConnection(server, "crash", "COWords") {}
};

// The writer: stores texts first, first + 1, ... until the server goes, writing each stored
// text's number to the pipe after its execute returned.
[[noreturn]] void writer(const PrivateServer& server, int first, int acks) {
    try {
        Session s(server);
        Statement work("CWork", &s.connection);
        work.setSql(R"(EXECUTE PROCEDURE PRC_TXT_INSERT(:"RefTxt", :"RefLang", :"PriorText"))");
        work.prepare();
        work.param(1).setInt(kEnglish);
        work.param(2).clear();
        for (int n = first;; ++n) {
            work.param(0).setString(crashText(n));
            work.execute();
            if (write(acks, &n, sizeof n) != sizeof n) _exit(2);
        }
    } catch (...) {
    }
    _exit(0);
}

// The merger: merges until the server goes.
[[noreturn]] void merger(const PrivateServer& server) {
    try {
        Session s(server);
        Statement merge("CMerge", &s.connection);
        merge.setSql("EXECUTE PROCEDURE PRC_TXT_MERGE");
        merge.prepare();
        for (;;) merge.execute();
    } catch (...) {
    }
    _exit(0);
}

} // namespace

TEST(ServerKilled, SearchesGiveExactlyTheCommittedTexts) {
    PrivateServer server("crash");
    server.createTextDatabase("crash");
    {
        // Small segments, so that the kills also fall into the packing of closed ones.
        Session s(server);
        Statement size("CSize", &s.connection);
        size.setSql(R"(UPDATE TXT_MERGE SET "SegmentSize" = 16)");
        size.execute();
    }

    std::mt19937 random(12345);
    std::set<int> acknowledged;
    int next = 0;
    for (int round = 0; round < kRounds; ++round) {
        int acks[2];
        ASSERT_EQ(pipe(acks), 0);
        const pid_t w = fork();
        ASSERT_GE(w, 0);
        if (w == 0) {
            close(acks[0]);
            writer(server, next, acks[1]);
        }
        close(acks[1]);
        const pid_t m = fork();
        ASSERT_GE(m, 0);
        if (m == 0) merger(server);

        // The kill comes at a random moment after the writer has stored a few texts of this
        // round, however slowly a loaded machine lets it start.
        int n;
        for (int stored = 0; stored < kTextsBeforeKill && read(acks[0], &n, sizeof n) == sizeof n;
             ++stored)
            acknowledged.insert(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 700));
        server.kill();
        while (read(acks[0], &n, sizeof n) == sizeof n) acknowledged.insert(n);
        close(acks[0]);
        waitpid(w, nullptr, 0);
        waitpid(m, nullptr, 0);
        // The text in flight may have been committed or not; the next round starts after it.
        next = (acknowledged.empty() ? next : *acknowledged.rbegin()) + 2;
        server.start();
        // No Id is ever given twice: after the kill the generators stand at or above every Id
        // that a stored text or key word has (connections take Ids ahead of the generator's
        // value on disk only while they live).
        Session s(server);
        Statement ids("CIds", &s.connection);
        ids.setSql(
            R"(SELECT GEN_ID(SEQ_TXT_TEXT, 0) - (SELECT Coalesce(Max("Id"), 0) FROM TXT_TEXT),
                             GEN_ID(SEQ_TXT_KEYWORD, 0) - (SELECT Coalesce(Max("Id"), 0) FROM TXT_KEYWORD)
                      FROM RDB$DATABASE)");
        ids.open();
        EXPECT_GE(ids.column(0).asInt(), 0) << "text Ids, round " << round;
        EXPECT_GE(ids.column(1).asInt(), 0) << "key word Ids, round " << round;
    }
    ASSERT_GT(acknowledged.size(), 100u) << "the writer stored too little to tell anything";

    Session s(server);
    Connection* c = &s.connection;
    // The texts stored: every acknowledged one, and at most the one in flight of each round.
    std::map<int, int> stored; // text number -> Id
    {
        Statement st("CTexts", c);
        // By the primary key: after a kill Firebird 3 can leave a data page marked empty on its
        // pointer page, and a natural scan would skip its committed texts.
        st.setSql(R"(SELECT "Id", "Text" FROM TXT_TEXT WHERE "Id" >= -2147483648
                     PLAN (TXT_TEXT INDEX (PK_TXT_TEXT)))");
        for (st.open(); !st.eof(); st.next()) {
            const std::string text = st.column(1).asString();
            const int n = std::stoi(text.substr(5, text.find(' ') - 5));
            EXPECT_TRUE(stored.emplace(n, st.column(0).asInt()).second) << "text " << n << " twice";
        }
    }
    for (int n : acknowledged) EXPECT_TRUE(stored.count(n)) << "committed text " << n << " is lost";
    EXPECT_LE(stored.size(), acknowledged.size() + kRounds);

    const auto expectExact = [&](const char* when) {
        // Each text by its own tag, and the shared words and prefixes by what the texts hold.
        for (const auto& [n, id] : stored)
            EXPECT_EQ(search(c, "zqtag" + std::to_string(n)), std::vector<int>{id})
                << "text " << n << " " << when;
        std::map<std::string, std::vector<int>> expected;
        for (const auto& [n, id] : stored) {
            expected["zqall"].push_back(id);
            expected["zqmod" + std::to_string(n % 7)].push_back(id);
            expected["zqpre" + std::to_string(n % 13).substr(0, 1) + "*"].push_back(id);
            if (n % 7 == 3) expected["zqall zqmod3"].push_back(id);
        }
        for (auto& [word, ids] : expected) {
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            EXPECT_EQ(search(c, word), ids) << "'" << word << "' " << when;
        }
    };
    EXPECT_EQ(quarrion::test::postingFault(c), "") << "after the kills";
    expectExact("after the kills");
    Statement merge("CMerge", c);
    merge.setSql("EXECUTE PROCEDURE PRC_TXT_MERGE");
    merge.execute();
    expectExact("after a merge");
    EXPECT_EQ(quarrion::test::postingFault(c), "") << "after a merge";
    Statement links("CLinks", c);
    links.setSql(R"(SELECT Count(*) - (SELECT Count(*) FROM (SELECT DISTINCT "RefKeyword", "RefText"
                                       FROM TXT_KEYWORDTEXT)),
                           (SELECT Count(*) FROM TXT_PENDING WHERE "RefLanguage" >= -2147483648
                            PLAN (TXT_PENDING INDEX (IX_TXT_PENDING_LANGUAGE_TEXT)))
                    FROM TXT_KEYWORDTEXT)");
    links.open();
    EXPECT_EQ(links.column(0).asInt(), 0) << "doubled links";
    EXPECT_EQ(links.column(1).asInt(), 0) << "texts left pending after a merge";
}
