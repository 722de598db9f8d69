// The segments of the link index on the real test server, with 8 text Ids per segment: closed
// segments are packed into chunks, a slice per merge, while texts are stored and searched;
// texts that come late land in their segment's chunks, below and above the cursor of the
// segment being packed; a deleted text leaves them. At every step the searches give exactly the
// stored texts and the chunks are exactly the links of the packed parts (tests/db/postings.h).
#include "db/connection.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "tests/db/postings.h"
#include "tests/db/textdb.h"
#include "tests/support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quarrion;
using namespace quarrion::db;
using quarrion::test::kEnglish;
using quarrion::test::TestConnection;
using quarrion::test::TestDatabase;

namespace {

class SegmentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new TestDatabase("segments", R"(UPDATE TXT_MERGE SET "SegmentSize" = 8;)");
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override { conn_ = std::make_unique<TestConnection>(*db_); }
    void TearDown() override { conn_.reset(); }
    Connection* connection() { return conn_->connection.get(); }

    void run(const std::string& sql) {
        Statement st("CRun", connection());
        st.setSql(sql);
        st.execute();
    }
    std::optional<long long> value(const std::string& sql) {
        Statement st("CValue", connection());
        st.setSql(sql);
        st.open();
        if (st.eof() || st.column(0).isNull()) return std::nullopt;
        return std::stoll(st.column(0).asString());
    }
    // Stores the text (its words also kept here, for the expected hits) with Id id.
    void store(int id, const std::vector<std::string>& words) {
        run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH " + std::to_string(id - 1));
        std::string text;
        for (const auto& w : words) text += w + " ";
        Statement st("CInsert", connection());
        st.setSql("EXECUTE PROCEDURE PRC_TXT_INSERT(?, ?, ?)");
        st.prepare();
        st.param(0).setString(text);
        st.param(1).setInt(kEnglish);
        st.param(2).clear();
        st.execute();
        ASSERT_EQ(st.column(0).asInt(), id);
        texts_[id] = std::set<std::string>(words.begin(), words.end());
    }
    void remove(int id) {
        Statement st("CDelete", connection());
        st.setSql(R"(DELETE FROM TXT_TEXT WHERE "Id" = ?)");
        st.prepare();
        st.param(0).setInt(id);
        st.execute();
        texts_.erase(id);
    }
    void merge() { run("EXECUTE PROCEDURE PRC_TXT_MERGE"); }
    // Merges until no closed segment is left to pack: as many merges as that takes, since a
    // merge that runs slowly (on a loaded machine) packs as little as one key word, or none.
    void packAll() {
        for (int i = 0; i < 10000 && *value(R"(SELECT Count(*) FROM TXT_SEGMENT WHERE "Packed" = 0
                AND ("Segment" + 1) * 8 - 1 <= GEN_ID(SEQ_TXT_TEXT, 0))") > 0;
             ++i)
            merge();
    }
    std::vector<int> search(const std::string& words) { return test::search(connection(), words); }
    // The stored texts that hold every term (a term ending in '*' is a prefix).
    std::vector<int> expected(const std::string& words) {
        std::istringstream in(words);
        std::vector<std::string> terms;
        for (std::string t; in >> t;) terms.push_back(t);
        std::vector<int> ids;
        for (const auto& [id, held] : texts_) {
            bool all = true;
            for (const auto& t : terms) {
                if (t.back() == '*') {
                    const std::string prefix = t.substr(0, t.size() - 1);
                    const auto at = held.lower_bound(prefix);
                    all = all && at != held.end() && at->compare(0, prefix.size(), prefix) == 0;
                } else
                    all = all && held.count(t);
            }
            if (all) ids.push_back(id);
        }
        return ids;
    }
    void check(const std::vector<std::string>& searches, const std::string& when) {
        for (const auto& words : searches)
            EXPECT_EQ(search(words), expected(words)) << "'" << words << "' " << when;
        EXPECT_EQ(quarrion::test::postingFault(connection()), "") << when;
    }
    long long keyword(const std::string& word) {
        return *value(R"(SELECT "Id" FROM TXT_KEYWORD WHERE "RefLanguage" = 29 AND "Word" = ')" +
                      word + "'");
    }

    static TestDatabase* db_;
    static std::map<int, std::set<std::string>> texts_; // Id -> its key words
    std::unique_ptr<TestConnection> conn_;
};

TestDatabase* SegmentTest::db_ = nullptr;
std::map<int, std::set<std::string>> SegmentTest::texts_;

std::string numbered(const char* stem, int n, int width = 3) {
    std::string digits = std::to_string(n);
    return stem + std::string(width - std::min<std::size_t>(width, digits.size()), '0') + digits;
}

// Texts stored in order, merged by the inserts and by hand now and then: segments close, are
// packed, and every search between gives the stored texts.
TEST_F(SegmentTest, SegmentsArePackedAsTheyCloseAndSearchesStayExact) {
    const std::vector<std::string> searches = {"zqa",      "zqm3", "zqw7",
                                               "zqm3 zqa", "zqm*", "zqw1* zqm2"};
    for (int i = 0; i < 200; ++i) {
        store(1000 + i, {"zqa", numbered("zqm", i % 5, 1), numbered("zqw", i % 37, 2)});
        if (i % 25 == 24) {
            check(searches, "before a merge at " + std::to_string(i));
            merge();
            check(searches, "after a merge at " + std::to_string(i));
        }
    }
    EXPECT_GT(*value(R"(SELECT Count(*) FROM TXT_SEGMENT WHERE "Packed" = 1)"), 10);
    packAll();
    check(searches, "all packed");
    EXPECT_EQ(*value(R"(SELECT Count(*) FROM TXT_SEGMENT
                        WHERE "Packed" = 0 AND "Segment" BETWEEN 1000 / 8 AND 1199 / 8)"),
              0);
}

// Late texts: into a packed segment (a key word with no chunk there yet, and one with one),
// and into the segment being packed, with key words at or below its cursor and above it;
// searched while pending, merged, packed, and after deleting texts of packed segments.
TEST_F(SegmentTest, LateTextsLandInTheirSegmentsChunks) {
    packAll();
    std::vector<std::string> many; // 300 key words: 2100 links in a segment of 7 texts
    for (int k = 0; k < 300; ++k) many.push_back(numbered("zqk", k));
    const std::vector<std::string> searches = {"zqk000",  "zqk010",        "zqk250", "zqk299",
                                               "zqpy",    "zqk010 zqk250", "zqk25*", "zqpy zqk005",
                                               "zqlate*", "zqk005 zqk010"};
    for (int i = 0; i < 7; ++i) store(7896 + i, {"zqpy", i % 2 ? "zqpodd" : "zqpeven"});
    for (int i = 0; i < 7; ++i) store(8000 + i, many);
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 8000"); // 8000..8007 stays open
    check(searches, "pending");
    merge();
    check(searches, "merged");
    EXPECT_EQ(*value(R"(SELECT "Packed" FROM TXT_SEGMENT WHERE "Segment" = 987)"), 1);
    EXPECT_EQ(*value(R"(SELECT "Packed" FROM TXT_SEGMENT WHERE "Segment" = 1000)"), 0);

    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 9000"); // closes it
    const auto cursor = [&] {
        return value(
            R"(SELECT "PackedTo" FROM TXT_SEGMENT WHERE "Segment" = 1000 AND "Packed" = 0)");
    };
    // A merge with nothing to link packs at most 512 links (about 73 of these key words), and
    // less when it runs slowly (a loaded machine): merged until the cursor has passed zqk010.
    merge();
    for (int i = 0; i < 200 && cursor().value_or(keyword("zqk000") - 1) < keyword("zqk010"); ++i)
        merge();
    const std::optional<long long> before = cursor();
    ASSERT_TRUE(before) << "one merge packs a slice, not all 2100 links";
    ASSERT_GE(*before, keyword("zqk010"));
    ASSERT_LT(*before, keyword("zqk250"));
    check(searches, "partly packed");

    store(7903, {"zqpy", "zqk005"});                       // a packed segment
    store(8007, {"zqk010", "zqk250", "zqk005", "zqlate"}); // the segment being packed
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 9000");
    check(searches, "late, pending");
    merge();
    ASSERT_TRUE(cursor()) << "still being packed";
    EXPECT_LT(*cursor(), keyword("zqk250")) << "its late link waits above the cursor";
    check(searches, "late, merged");
    packAll();
    EXPECT_EQ(
        *value(R"(SELECT Count(*) FROM TXT_SEGMENT WHERE "Packed" = 0 AND "Segment" <= 1000)"), 0);
    check(searches, "packed");

    // The same texts once more (their pending rows written again): nothing doubles.
    run(R"(INSERT INTO TXT_PENDING ("RefText", "RefLanguage", "Words", "KeywordIds")
           SELECT "RefText", 29, ';x;', ';' || "RefKeyword" || ';' FROM TXT_KEYWORDTEXT
           WHERE "RefText" IN (7903, 8007, 8003))");
    merge();
    check(searches, "merged twice");

    for (int id : {7903, 7899, 8007, 8000}) remove(id);
    check(searches, "after deleting");
}

// A delete not yet committed keeps merges (and so packing) off: a pack beside it would put the
// deleted text's Id into a chunk after the delete took it out of the chunks.
TEST_F(SegmentTest, ADeleteAndAPackNeverOverlap) {
    packAll();
    for (int i = 0; i < 7; ++i) store(9600 + i, {"zqdel", i % 2 ? "zqdelodd" : "zqdeleven"});
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 9600"); // open while merged
    merge();
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 9700"); // closed, to be packed
    const std::vector<std::string> searches = {"zqdel", "zqdelodd", "zqdel*"};
    {
        TestConnection other(*db_);
        Transaction tr("trDelete", other.connection.get());
        Statement del("CDelete", other.connection.get(), &tr);
        del.setSql(R"(DELETE FROM TXT_TEXT WHERE "Id" = 9603)");
        del.execute();
        merge(); // meets the delete's lock and leaves the merging for later
        tr.commit();
    }
    texts_.erase(9603);
    check(searches, "deleted beside a merge");
    packAll();
    EXPECT_EQ(*value(R"(SELECT "Packed" FROM TXT_SEGMENT WHERE "Segment" = 9600 / 8)"), 1);
    check(searches, "packed after the delete");
}

TEST_F(SegmentTest, TheSegmentSizeIsFixedOnceTextsAreLinked) {
    packAll();
    if (!*value("SELECT Count(*) FROM TXT_SEGMENT")) {
        store(500, {"zqsize"});
        merge();
    }
    EXPECT_THROW(run(R"(UPDATE TXT_MERGE SET "SegmentSize" = 16)"), std::exception);
    EXPECT_EQ(*value(R"(SELECT "SegmentSize" FROM TXT_MERGE)"), 8);
}

// More segments not packed than the search's short list holds (here 200 open segments of one
// text each): it then reads every segment's links and no chunk, with the same hits.
TEST_F(SegmentTest, TooManySegmentsNotPackedStillGiveExactHits) {
    packAll();
    // No merge by the inserts here: each would pack the segments the generator has passed.
    run("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN "
        "X = RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', 1000000000); END");
    for (int i = 0; i < 5; ++i) store(30000 + i, {"zqmany", "zqmanyold"});
    for (int i = 0; i < 200; ++i) store(40000 + 8 * i, {"zqmany", numbered("zqmany", i % 3, 1)});
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 39000"); // the 200 segments are open
    merge();
    packAll();
    ASSERT_GT(*value(R"(SELECT Count(*) FROM TXT_SEGMENT WHERE "Packed" = 0)"), 170);
    const std::vector<std::string> searches = {"zqmany", "zqmany1", "zqmany zqmany1", "zqmany*",
                                               "zqmanyold zqmany"};
    check(searches, "too many to list");
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 50000");
    packAll();
    EXPECT_EQ(*value(R"(SELECT Count(*) FROM TXT_SEGMENT WHERE "Packed" = 0)"), 0);
    check(searches, "packed");
}

// Pending texts among the links of a segment not packed yet, one search word: each pending hit
// in its place between the links (three below them all, one between two, next to a link of its
// own text, above them all), and a text both pending and linked (a search that read its pending
// row before its merge committed) given once.
TEST_F(SegmentTest, PendingHitsAmongTheLinksOfASegmentNotPackedComeInTheirPlace) {
    packAll();
    run("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN "
        "X = RDB$SET_CONTEXT('USER_SESSION', 'TXT_MERGE_EVERY', 1000000000); END");
    for (int id : {70001, 70002, 70004, 70006}) store(id, {"zqslot", "zqslotlinked"});
    merge(); // 70000..70007: one segment, still open, so not packed
    ASSERT_EQ(*value(R"(SELECT "Packed" FROM TXT_SEGMENT WHERE "Segment" = 70000 / 8)"), 0);
    for (int id : {69990, 69991, 70000, 70003, 70005, 70007})
        store(id, {"zqslot", "zqslotpending"});
    const long long slot = keyword("zqslot");
    run(R"(INSERT INTO TXT_PENDING ("RefText", "RefLanguage", "Words", "KeywordIds")
           SELECT "RefText", 29, ';zqslot;', ';)" +
        std::to_string(slot) + R"(;' FROM TXT_KEYWORDTEXT
           WHERE "RefKeyword" = )" +
        std::to_string(slot) + R"( AND "RefText" IN (70002, 70006))");
    const std::vector<std::string> searches = {"zqslot", "zqslotlinked zqslot",
                                               "zqslotpending zqslot", "zqslo*"};
    ASSERT_EQ(search("zqslot"), (std::vector<int>{69990, 69991, 70000, 70001, 70002, 70003, 70004,
                                                  70005, 70006, 70007}));
    check(searches, "pending among the links");
    merge();
    check(searches, "merged");
}

// Runs two isql scripts at the same moment, each a session of its own, and waits for both;
// their output goes to *out. The password travels in the environment, as for runIsqlScript.
int runIsqlTogether(const std::string& first, const std::string& second, std::string* out) {
    std::vector<std::string> paths;
    for (const std::string* script : {&first, &second}) {
        char path[] = "/tmp/quarrion-isql-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) throw std::runtime_error("cannot create a temporary file for isql");
        std::ofstream(path, std::ios::binary) << *script;
        close(fd);
        paths.emplace_back(path);
    }
    const std::string root = quarrion::test::TestServer::root();
    setenv("ISC_USER", "SYSDBA", 1);
    setenv("ISC_PASSWORD", quarrion::test::TestServer::password().c_str(), 1);
    setenv("FIREBIRD", (root + "/client").c_str(), 1);
    setenv("FIREBIRD_LOCK", (root + "/lock").c_str(), 1);
    setenv("FIREBIRD_TMP", (root + "/tmp").c_str(), 1);
    const int rc =
        quarrion::test::runCommand("isql-fb -q -b < " + paths[0] + " & a=$!; isql-fb -q -b < " +
                                       paths[1] + "; b=$?; wait $a; exit $(( $? | b ))",
                                   out);
    unsetenv("ISC_PASSWORD");
    for (const auto& path : paths) unlink(path.c_str());
    return rc;
}

// A text of two pending rows whose transaction commits while a merge reads the pending rows,
// the merge having passed its first row (not committed then) and not yet its second: the
// merge takes both rows, so that a search of a word of each row finds the text. The steps are
// held in place by a generator that both sessions wait for (no lock waits: both are NOWAIT
// as the program's transactions are); another text comes between the two rows.
TEST(SegmentMergeTest, ATextCommittingWhileAMergeReadsThePendingRowsIsMergedWhole) {
    const TestDatabase db("mergewhole", R"(
CREATE SEQUENCE SEQ_TEST_STEP;
SET TERM ^ ;
CREATE PROCEDURE TEST_WAIT_STEP (N BIGINT) AS
  DECLARE GIVE_UP TIMESTAMP;
BEGIN
  GIVE_UP = DATEADD(30 SECOND TO CAST('NOW' AS TIMESTAMP));
  WHILE (GEN_ID(SEQ_TEST_STEP, 0) < N AND CAST('NOW' AS TIMESTAMP) < GIVE_UP) DO
    N = N;
END^
CREATE TRIGGER TEST_PENDING_AI FOR TXT_PENDING ACTIVE AFTER INSERT AS
  DECLARE ID INTEGER;
BEGIN
  IF (NEW."Words" STARTING WITH ';zqw001;') THEN
    IN AUTONOMOUS TRANSACTION DO
      EXECUTE PROCEDURE PRC_TXT_INSERT('zqaaa', 29, NULL) RETURNING_VALUES :ID;
END^
CREATE TRIGGER TEST_PENDING_AD FOR TXT_PENDING ACTIVE AFTER DELETE AS
  DECLARE STEP BIGINT;
BEGIN
  IF (OLD."Words" = ';zqaaa;') THEN
  BEGIN
    STEP = GEN_ID(SEQ_TEST_STEP, 1);
    EXECUTE PROCEDURE TEST_WAIT_STEP(3);
  END
END^
SET TERM ; ^)");
    std::string words;
    for (int i = 1; i <= 120; ++i) {
        const std::string n = std::to_string(i);
        words += "zqw" + std::string(3 - n.size(), '0') + n + " ";
    }
    const std::string connect = "connect '" + db.connectionString() + "';\n";
    const std::string rc = "SET TRANSACTION READ COMMITTED RECORD_VERSION NO WAIT;\n";
    const std::string step = "SELECT GEN_ID(SEQ_TEST_STEP, 1) FROM RDB$DATABASE;\n";
    const std::string writer = connect + rc + "EXECUTE PROCEDURE PRC_TXT_INSERT('" + words +
                               "', 29, NULL);\n" + step +
                               "EXECUTE PROCEDURE TEST_WAIT_STEP(2);\nCOMMIT;\n" + step;
    const std::string merger = connect + "EXECUTE PROCEDURE TEST_WAIT_STEP(1);\nCOMMIT;\n" + rc +
                               "EXECUTE PROCEDURE PRC_TXT_MERGE;\nCOMMIT;\n";
    std::string output;
    ASSERT_EQ(runIsqlTogether(writer, merger, &output), 0) << output;

    TestConnection conn(db);
    auto count = [&](const std::string& sql) {
        Statement st("CCount", conn.connection.get());
        st.setSql(sql);
        st.open();
        return st.column(0).asInt();
    };
    ASSERT_EQ(count("SELECT GEN_ID(SEQ_TEST_STEP, 0) FROM RDB$DATABASE"), 3) << output;
    const int text = count(R"(SELECT "Id" FROM TXT_TEXT WHERE "Words" STARTING WITH ';zqw001;')");
    EXPECT_EQ(count("SELECT COUNT(*) FROM TXT_PENDING"), 0);
    for (const char* both : {"zqw001 zqw120", "zqw120 zqw001"})
        EXPECT_EQ(test::search(conn.connection.get(), both), std::vector<int>{text})
            << "'" << both << "'";
    EXPECT_EQ(quarrion::test::postingFault(conn.connection.get()), "");
}

// The database of a test that holds a search at a row while another session works: the step
// generator both sessions wait for (TEST_WAIT_STEP(N, SECONDS) waits until it reaches N, for at
// most SECONDS) and a table for the held search's hits, after a script of the test's own (a
// segment size, say); and the test's own connection to it.
const char* const kHeldSearchSchema = R"(
CREATE SEQUENCE SEQ_TEST_STEP;
CREATE TABLE TEST_HITS ("RefText" INTEGER);
SET TERM ^ ;
CREATE PROCEDURE TEST_WAIT_STEP (N BIGINT, SECONDS INTEGER) AS
  DECLARE GIVE_UP TIMESTAMP;
BEGIN
  GIVE_UP = DATEADD(SECONDS SECOND TO CAST('NOW' AS TIMESTAMP));
  WHILE (GEN_ID(SEQ_TEST_STEP, 0) < N AND CAST('NOW' AS TIMESTAMP) < GIVE_UP) DO
    N = N;
END^
SET TERM ; ^)";

struct HeldSearchDb {
    explicit HeldSearchDb(const std::string& name, const std::string& before = "")
        : db(name, before + kHeldSearchSchema), conn(db) {}
    void run(const std::string& sql) {
        Statement st("CRun", conn.connection.get());
        st.setSql(sql);
        st.execute();
    }
    std::vector<int> ids(const std::string& sql) {
        Statement st("CIds", conn.connection.get());
        st.setSql(sql);
        std::vector<int> found;
        for (st.open(); !st.eof(); st.next()) found.push_back(st.column(0).asInt());
        return found;
    }
    std::string connect() const { return "connect '" + db.connectionString() + "';\n"; }
    // Holds a search at a row, each in a session of its own: the holder runs `hold` (the row it
    // leaves uncommitted), lets the search begin and gives it time to reach that row (the search
    // reads with NO RECORD_VERSION, WAIT), runs `meanwhile`, then rolls back. The search of
    // `words` (English) puts its hits into TEST_HITS. isql's exit code, its output in *out.
    int holdSearch(const std::string& hold, const std::string& meanwhile, const std::string& words,
                   std::string* out) const {
        const std::string step = "SELECT GEN_ID(SEQ_TEST_STEP, 1) FROM RDB$DATABASE;\n";
        const std::string holder = connect() +
                                   "SET TRANSACTION READ COMMITTED RECORD_VERSION NO WAIT;\n" +
                                   hold + "\n" + step +
                                   "EXECUTE PROCEDURE TEST_WAIT_STEP(2, 30);\n"
                                   "EXECUTE PROCEDURE TEST_WAIT_STEP(1000000, 2);\n" +
                                   meanwhile + "ROLLBACK;\n";
        const std::string searcher =
            connect() + "EXECUTE PROCEDURE TEST_WAIT_STEP(1, 30);\n" + step +
            "COMMIT;\nSET TRANSACTION READ COMMITTED NO RECORD_VERSION WAIT;\n"
            "INSERT INTO TEST_HITS SELECT \"RefText\" FROM PRC_TXT_DOSEARCH('" +
            words + "', 29);\nCOMMIT;\n";
        return runIsqlTogether(holder, searcher, out);
    }
    TestDatabase db;
    TestConnection conn;
};

// A search walking a key word's chunks while a merge puts a late text below the segment's
// first chunk still gives that chunk's texts. The walk is held between the two keys by a chunk
// row that another session keeps uncommitted (the search there waits for it: NO RECORD_VERSION,
// WAIT); meanwhile the merge commits, then the other session rolls back.
TEST(SegmentMergeTest, ASearchWalkingTheChunksMeetsTheChunkALateTextGoesInto) {
    HeldSearchDb h("chunkkey");
    const auto run = [&](const std::string& sql) { h.run(sql); };
    const auto ids = [&](const std::string& sql) { return h.ids(sql); };
    // Texts 10, 11, 12 packed into one chunk of segment 0; text 5 pending.
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 9");
    for (const char* text : {"zqk a", "zqk b", "zqk c"})
        run(std::string("EXECUTE PROCEDURE PRC_TXT_INSERT('") + text + "', 29, NULL)");
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 5000");
    run("EXECUTE PROCEDURE PRC_TXT_MERGE");
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 4");
    run("EXECUTE PROCEDURE PRC_TXT_INSERT('zqk late', 29, NULL)");
    const std::string chunks = R"(SELECT P."FirstText" FROM TXT_POSTING P
        JOIN TXT_KEYWORD K ON K."Id" = P."RefKeyword" WHERE K."Word" = 'zqk')";
    ASSERT_EQ(ids(chunks), std::vector<int>{10});

    // The held row: a chunk below the first one, in the holder's transaction.
    const std::string hold =
        R"(INSERT INTO TXT_POSTING SELECT "Id", 7, LPAD(7 + 2147483648, 10, '0') FROM TXT_KEYWORD
           WHERE "Word" = 'zqk';)";
    std::string output;
    ASSERT_EQ(h.holdSearch(hold, "EXECUTE PROCEDURE PRC_TXT_MERGE;\n", "zqk", &output), 0)
        << output;

    const std::vector<int> all = {5, 10, 11, 12};
    EXPECT_EQ(ids(R"(SELECT "RefText" FROM TEST_HITS ORDER BY 1)"), all) << "while merging";
    EXPECT_EQ(ids(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH('zqk', 29))"), all) << "after";
    EXPECT_EQ(quarrion::test::postingFault(h.conn.connection.get()), "");
}

// A stop word committed while a search of several terms runs, equal to one of its exact terms:
// a text whose forward index did not fit (checked by tokenising it again) is still given, as
// every text whose forward index holds the terms is. The search was to use the term (it was no
// stop word when it began), so it must not drop the text for it being one now. The search is
// held at that text's row by another session's update of it (the search reads with NO
// RECORD_VERSION, WAIT), which commits the stop word meanwhile and then rolls back; the text is
// either merged (met in the driver's links) or pending in several rows.
TEST(SegmentMergeTest, AStopWordCommittedDuringASearchDropsNoTextOfItsTerms) {
    std::string bulk; // key words of more than 16 000 bytes: no forward index
    for (int i = 0; i < 1200; ++i) {
        const std::string n = std::to_string(i);
        bulk += "zqbulkword" + std::string(4 - n.size(), '0') + n + " ";
    }
    for (const bool merged : {true, false}) {
        SCOPED_TRACE(merged ? "merged" : "pending");
        HeldSearchDb h(merged ? "stopmerged" : "stoppending");
        const auto run = [&](const std::string& sql) { h.run(sql); };
        const auto ids = [&](const std::string& sql) { return h.ids(sql); };
        run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 100");
        run("EXECUTE PROCEDURE PRC_TXT_INSERT('zqalpha zqbeta zqmixer', 29, NULL)");
        run("EXECUTE PROCEDURE PRC_TXT_INSERT('zqalpha " + bulk + "zqbeta zqmixer', 29, NULL)");
        if (merged) run("EXECUTE PROCEDURE PRC_TXT_MERGE");
        ASSERT_EQ(ids(R"(SELECT COUNT(*) FROM TXT_TEXT WHERE "Id" = 102 AND "Words" IS NULL)"),
                  std::vector<int>{1});
        ASSERT_EQ(ids(R"(SELECT COUNT(*) FROM TXT_PENDING WHERE "RefText" = 102)")[0] > 1, !merged);
        const std::string search = "zqalpha zqbeta zqmi*";
        const std::vector<int> both = {101, 102};
        ASSERT_EQ(ids("SELECT \"RefText\" FROM PRC_TXT_DOSEARCH('" + search + "', 29)"), both);

        std::string output;
        ASSERT_EQ(
            h.holdSearch(
                R"(UPDATE TXT_TEXT SET "RefPriorText" = NULL WHERE "Id" = 102;)",
                "SET TERM ^ ;\n"
                "EXECUTE BLOCK AS BEGIN IN AUTONOMOUS TRANSACTION DO\n"
                R"(  INSERT INTO TXT_IGNORDEWORD ("IgnoreWord", "RefLanguage") VALUES ('zqalpha', 29);)"
                "\nEND^\nSET TERM ; ^\n",
                search, &output),
            0)
            << output;
        ASSERT_EQ(ids(R"(SELECT COUNT(*) FROM TXT_IGNORDEWORD WHERE "FoldedWord" = 'zqalpha')"),
                  std::vector<int>{1});

        EXPECT_EQ(ids(R"(SELECT "RefText" FROM TEST_HITS ORDER BY 1)"), both) << "meanwhile";
        // Once the stop word is there, it is left out of the search.
        EXPECT_EQ(ids("SELECT \"RefText\" FROM PRC_TXT_DOSEARCH('" + search + "', 29)"), both)
            << "after";
    }
}

// A prefix search reading a key word's chunks while a merge splits one of them (a late text
// into a chunk of 256 Ids): the chunk's second half, a new row, is given too. The search is held
// at the key word's first chunk, of another segment, by another session's update of it (the
// search reads with NO RECORD_VERSION, WAIT), which meanwhile runs the merge and then rolls back.
TEST(SegmentMergeTest, APrefixSearchMeetsBothHalvesOfAChunkSplitMeanwhile) {
    HeldSearchDb h("chunksplit", R"(
UPDATE TXT_MERGE SET "SegmentSize" = 512;
COMMIT;
)");
    const auto run = [&](const std::string& sql) { h.run(sql); };
    const auto ids = [&](const std::string& sql) { return h.ids(sql); };
    const auto insert = [&](int count) {
        for (int i = 0; i < count; ++i) run("EXECUTE PROCEDURE PRC_TXT_INSERT('zqk', 29, NULL)");
    };
    // Text 1 in segment 0; 512..768 but 600 in segment 1, both segments packed.
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 0");
    insert(1);
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 511");
    insert(88);
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 600");
    insert(168);
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 5000");
    for (int i = 0; i < 50 && ids(R"(SELECT COUNT(*) FROM TXT_SEGMENT WHERE "Packed" = 0)")[0]; ++i)
        run("EXECUTE PROCEDURE PRC_TXT_MERGE");
    ASSERT_EQ(ids(R"(SELECT COUNT(*) FROM TXT_SEGMENT WHERE "Packed" = 1)"), std::vector<int>{2});
    // Segment 1's Ids as one chunk of 256, as late texts grow one, after segment 0's.
    std::vector<int> all = {1};
    std::string texts;
    for (int id = 512; id <= 768; ++id)
        if (id != 600) {
            all.push_back(id);
            texts += std::to_string(id + 2147483648LL);
        }
    run(R"(DELETE FROM TXT_POSTING WHERE "FirstText" >= 512)");
    run(R"(INSERT INTO TXT_POSTING ("RefKeyword", "FirstText", "Texts")
           SELECT "Id", 512, ')" +
        texts + R"(' FROM TXT_KEYWORD WHERE "Word" = 'zqk')");
    ASSERT_EQ(quarrion::test::postingFault(h.conn.connection.get()), "");
    ASSERT_EQ(ids(R"(SELECT "FirstText" FROM TXT_POSTING ORDER BY RDB$DB_KEY)"),
              (std::vector<int>{1, 512}));
    // The late text, pending.
    run("ALTER SEQUENCE SEQ_TXT_TEXT RESTART WITH 599");
    insert(1);
    all.insert(std::upper_bound(all.begin(), all.end(), 600), 600);
    ASSERT_EQ(ids(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH('zqk*', 29))"), all);

    std::string output;
    ASSERT_EQ(h.holdSearch(R"(UPDATE TXT_POSTING SET "Texts" = "Texts" WHERE "FirstText" = 1;)",
                           "SET TERM ^ ;\n"
                           "EXECUTE BLOCK AS BEGIN IN AUTONOMOUS TRANSACTION DO EXECUTE PROCEDURE "
                           "PRC_TXT_MERGE;\nEND^\nSET TERM ; ^\n",
                           "zqk*", &output),
              0)
        << output;
    ASSERT_EQ(ids(R"(SELECT COUNT(*) FROM TXT_POSTING WHERE "FirstText" >= 512)"),
              std::vector<int>{2})
        << "the merge split the chunk";

    EXPECT_EQ(ids(R"(SELECT "RefText" FROM TEST_HITS ORDER BY 1)"), all) << "while merging";
    EXPECT_EQ(ids(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH('zqk*', 29))"), all) << "after";
    EXPECT_EQ(quarrion::test::postingFault(h.conn.connection.get()), "");
}

} // namespace
