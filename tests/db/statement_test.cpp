// The database layer on the real test server: the login loop, the statement cycle and its
// states, parameter binding, column reads, the commit rule, plans and error messages.
#include "db/busy.h"
#include "db/client.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/statement.h"
#include "db/status.h"
#include "tests/support/relay.h"
#include "tests/support/testdb.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace quarrion;
using namespace quarrion::db;
using quarrion::test::TestConnection;
using quarrion::test::TestDatabase;

namespace {

// Drives the database layer against a live server and compares values, states and error texts
// exactly. The fixture keeps one database for its whole suite and gives each test emptied tables,
// a new connection and a new statement; the login and cut-connection tests make their own
// connections. Cursor tests read from P_ROWS, whose rows follow from its parameter alone, so they
// need no stored data. T holds the text, blob and key cases, and N has a column for each number
// type whose limits are tried. Where a commit has to be proved, the value is read back through a
// second connection.
const char* kSchema = R"(
create table T (
  ID integer not null constraint PK_T primary key,
  NAME varchar(5) character set UTF8,
  WORD varchar(6) character set NONE,
  NOTE blob sub_type text character set UTF8,
  AMOUNT numeric(9,2),
  FIXED char(4) character set UTF8);
create table N (
  S smallint, S1 numeric(4,1), A numeric(9,2), B bigint, C numeric(18,2), E numeric(18,18),
  F float, D double precision);
create exception E_X 'default message';
set term ^;
create procedure P_ROWS (N integer) returns (R integer) as
begin
  R = 1;
  while (R <= N) do begin
    if (R = 3 and N = 99) then exception E_X 'own text of row ' || R;
    suspend;
    R = R + 1;
  end
end^
create procedure P_OUT (N integer) returns (R integer, S varchar(10)) as
begin
  R = N + 1;
  S = 'x' || N;
end^
create procedure P_BLOB (N integer) returns (B blob sub_type text character set UTF8) as
begin
  B = 'text ' || N;
end^
set term ;^
)";

// The statement is made without a connection or a transaction and takes the first connection when
// it is first prepared. That is why conn_ has to exist before work_ is used and has to outlive it.
class StatementTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Rows therefore outlive the test that stored
    // them, and SetUp has to remove them.
    static void SetUpTestSuite() {
        db_ = new TestDatabase("statement", kSchema, TestDatabase::Kind::Empty);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    // Connection first, then the statement that will find it. The two deletes clear what an
    // earlier test left in the shared database, so that a test can insert ID 1 or count rows from
    // zero.
    void SetUp() override {
        conn_ = std::make_unique<TestConnection>(*db_);
        work_ = std::make_unique<Statement>("CWork");
        run("DELETE FROM T");
        run("DELETE FROM N");
    }
    // The reverse of SetUp: the statement goes while the connection it uses is still there.
    void TearDown() override {
        work_.reset();
        conn_.reset();
    }
    // Closes first, because the statement may still be open on the rows of an earlier query. There
    // is no prepare here: execute sees to it for a text not yet prepared.
    void run(const std::string& sql) {
        work_->close();
        work_->setSql(sql);
        work_->execute();
    }
    // The first row of a query, every column read as string; the statement stays open on it.
    std::vector<std::string> firstRow(const std::string& sql) {
        // Nothing checks for an empty result: past the end columns read as NULL, so a query
        // without rows gives a row of empty strings, not an empty vector.
        work_->close();
        work_->setSql(sql);
        work_->open();
        std::vector<std::string> row;
        for (std::size_t i = 0; i < work_->columnCount(); ++i)
            row.push_back(work_->column(i).asString());
        return row;
    }
    // A single value read through a second, independent connection.
    static std::string readElsewhere(const std::string& sql) {
        // Another connection sees only committed data, so a value found here proves the commit.
        // The statement, the transaction and the connection are destroyed in that order, the
        // reverse of their declaration.
        TestConnection other(*db_);
        Transaction tr("trOther", other.connection.get());
        Statement st("CCheck", other.connection.get(), &tr);
        st.setSql(sql);
        st.open();
        return st.column(0).asString();
    }

    static TestDatabase* db_;
    std::unique_ptr<TestConnection> conn_;
    std::unique_ptr<Statement> work_;
};

TestDatabase* StatementTest::db_ = nullptr;

TEST_F(StatementTest, CycleThroughRowsToTheEnd) {
    work_->setSql(R"(SELECT "R" FROM P_ROWS(:"N"))");
    EXPECT_EQ(work_->plan(), "Unprepared statement");
    work_->prepare();
    ASSERT_EQ(work_->paramCount(), 1u);
    // With N = 2 the procedure gives the rows 1 and 2: open stands on the first, one move reaches
    // the second and the next move finds the end.
    work_->param(0).setInt(2);
    work_->open();
    EXPECT_TRUE(work_->active());
    ASSERT_FALSE(work_->eof());
    EXPECT_EQ(work_->column(0).asInt(), 1);
    EXPECT_EQ(work_->field("R").asString(), "1");
    work_->next();
    EXPECT_EQ(work_->column(0).asInt(), 2);
    work_->next();
    EXPECT_TRUE(work_->eof());
    // Past the last row every column reads as NULL, and one more move fails.
    EXPECT_TRUE(work_->column(0).isNull());
    // NULL reads as the empty string and as 0, so only isNull tells it from a real value.
    EXPECT_EQ(work_->column(0).asString(), "");
    EXPECT_EQ(work_->column(0).asInt(), 0);
    try {
        work_->next();
        FAIL() << "a move past the end must fail";
    } catch (const LayerError& e) {
        EXPECT_STREQ(e.what(), "At end of Dataset");
    }
    try {
        (void)work_->field("NOPE");
        FAIL();
    } catch (const LayerError& e) {
        EXPECT_STREQ(e.what(), "FieldName: NOPE not found");
    }
    // One parameter and one column exist, so index 1 is the first one outside the range.
    EXPECT_THROW(work_->param(1), LayerError);
    EXPECT_THROW(work_->column(1), LayerError);
    // Close ends only the cursor. The prepared text and the bound N = 2 stay, so the open that
    // follows needs neither a prepare nor a new value.
    work_->close();
    work_->open();
    ASSERT_FALSE(work_->eof());
    work_->close();
    EXPECT_FALSE(work_->active());
    EXPECT_TRUE(work_->prepared());
    // A closed statement has no current row.
    EXPECT_TRUE(work_->eof());
    EXPECT_TRUE(work_->column(0).isNull());
    // The plan read after close is the plan of the statement just run.
    EXPECT_EQ(work_->plan(), "PLAN (P_ROWS NATURAL)");
    // A second open runs the query again with the same parameter.
    work_->open();
    EXPECT_EQ(work_->column(0).asInt(), 1);
    work_->close();

    // An open that finds no row is at its end at once.
    work_->param(0).setInt(0);
    // With N = 0 the procedure's condition 1 <= 0 fails at once and no row is produced.
    work_->open();
    EXPECT_TRUE(work_->eof());
    EXPECT_EQ(work_->column(0).asString(), "");
    work_->close();
}

TEST_F(StatementTest, ReplacingTheTextUnpreparesEvenWhenItIsTheSame) {
    const std::string sql = R"(SELECT "R" FROM P_ROWS(:"N"))";
    work_->setSql(sql);
    work_->prepare();
    EXPECT_TRUE(work_->prepared());
    // The text is not compared with the old one. Its parameters go as well, so the count is 0
    // until the next prepare and values have to be bound again.
    work_->setSql(sql);
    EXPECT_FALSE(work_->prepared());
    EXPECT_EQ(work_->plan(), "Unprepared statement");
    EXPECT_EQ(work_->paramCount(), 0u);
}

TEST_F(StatementTest, StringsAreCutToTheDeclaredLengthNeverInsideACharacter) {
    work_->setSql(
        R"(INSERT INTO T (ID, NAME, WORD, NOTE) VALUES (:"Id", :"Name", :"Word", :"Note"))");
    work_->prepare();
    // NAME holds 5 characters (UTF8), WORD 6 bytes (NONE), NOTE a whole blob.
    const std::string note(100000, 'n');
    work_->param(0).setInt(1);
    // Six characters of two bytes each. Five are kept, which is 10 bytes, so for a UTF8 column the
    // limit counts characters and not bytes.
    work_->param(1).setString("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xD0\x96\xD0\x96"); // äöüßЖЖ
    // For a column of character set NONE the limit counts bytes: "ab" and two letters of two bytes
    // make exactly 6.
    work_->param(2).setString("ab\xC3\xA4\xC3\xB6\xC3\xBC");                       // 8 bytes
    work_->param(3).setString(note);
    work_->execute();
    work_->param(0).setInt(2);
    work_->param(1).setString("");
    // clear() binds NULL, while setString("") binds an empty text. Both read back as "", so the
    // query below also selects IS NULL to tell them apart.
    work_->param(2).clear();
    work_->param(3).clear();
    work_->execute();

    work_->close();
    work_->setSql(R"(SELECT NAME, WORD, NOTE, NAME IS NULL, WORD IS NULL FROM T ORDER BY ID)");
    work_->open();
    EXPECT_EQ(work_->column(0).asString(), "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xD0\x96");
    EXPECT_EQ(work_->column(1).asString(), "ab\xC3\xA4\xC3\xB6"); // 6 bytes, ü dropped whole
    EXPECT_EQ(work_->column(2).asString(), note);
    work_->next();
    EXPECT_EQ(work_->column(0).asString(), "");
    EXPECT_EQ(work_->column(3).asString(), "False"); // an empty text, not NULL
    EXPECT_EQ(work_->column(4).asString(), "True");
    work_->close();
}

TEST_F(StatementTest, ColumnsReadAsIntegerAndString) {
    // The spaces around 12 are there on purpose: reading the text as an integer has to ignore
    // them.
    run("INSERT INTO T (ID, NAME, AMOUNT, FIXED) VALUES (1, ' 12 ', 3.75, 'ab')");
    run("INSERT INTO T (ID, NAME, AMOUNT) VALUES (2, 'abc', -3.75)");
    run("INSERT INTO T (ID, AMOUNT) VALUES (3, -0.05)");
    work_->close();
    work_->setSql("SELECT ID, NAME, AMOUNT, FIXED, COUNT(*) OVER () FROM T ORDER BY ID");
    work_->open();
    EXPECT_EQ(work_->column(1).asInt(), 12);
    EXPECT_EQ(work_->column(2).asString(), "3.75");
    // The fraction is cut off, not rounded: 3.75 gives 3, and below -3.75 gives -3 where rounding
    // down would give -4.
    EXPECT_EQ(work_->column(2).asInt(), 3);
    EXPECT_EQ(work_->column(3).asString(), "ab  "); // a CHAR column keeps its padding
    EXPECT_EQ(work_->column(4).asInt(), 3);         // a 64-bit count
    work_->next();
    // Text that is no number raises an error; it does not quietly read as 0.
    EXPECT_THROW(work_->column(1).asInt(), ConversionError);
    EXPECT_EQ(work_->column(2).asString(), "-3.75");
    EXPECT_EQ(work_->column(2).asInt(), -3);
    work_->next();
    // The column stores -5 with two decimals. The whole part is 0 and carries no sign, so the
    // minus and the zero after the point have to be put in separately.
    EXPECT_EQ(work_->column(2).asString(), "-0.05"); // fewer digits than the scale
    EXPECT_EQ(work_->column(2).asInt(), 0);
    work_->close();
}

TEST_F(StatementTest, EachExecuteIsCommittedWhenItReturns) {
    run("INSERT INTO T (ID, NAME) VALUES (1, 'one')");
    // Nothing here commits explicitly, and yet the other connection already sees the row.
    EXPECT_EQ(readElsewhere("SELECT COUNT(*) FROM T"), "1");
    // An EXECUTE PROCEDURE with outputs receives them and counts as active until the close.
    work_->setSql(R"(EXECUTE PROCEDURE P_OUT(:"N"))");
    work_->prepare();
    work_->param(0).setInt(4);
    work_->execute();
    EXPECT_TRUE(work_->active());
    // P_OUT returns N + 1 and 'x' || N, so 4 gives 5 and "x4". The values are there after execute,
    // without an open or a move.
    EXPECT_EQ(work_->column(0).asInt(), 5);
    EXPECT_EQ(work_->column(1).asString(), "x4");
    EXPECT_EQ(work_->plan(), "");
    work_->close();
    EXPECT_FALSE(work_->active());
    EXPECT_TRUE(work_->eof());

    // Its blob outputs are read although the commit has ended their transaction.
    work_->setSql(R"(EXECUTE PROCEDURE P_BLOB(:"N"))");
    work_->prepare();
    work_->param(0).setInt(4);
    work_->execute();
    EXPECT_EQ(work_->column(0).asString(), "text 4");
    work_->close();
}

TEST_F(StatementTest, NumbersThatDoNotFitTheirTypeAreRefused) {
    // One value that its column cannot hold. A null text means that value is bound with setInt;
    // otherwise text is bound with setString.
    struct Case {
        const char* column;
        const char* text; // bound as string; nullptr: the integer is bound
        std::int32_t value;
    };
    // A scaled column stores the number times a power of ten, and that product has to fit. S1 is
    // 16 bits with one decimal: 3276.8 becomes 32768, one above 32767. A is 32 bits with two:
    // 21474837 becomes 2147483700, above 2147483647. E with 18 decimals turns 10 into 1e19, and C
    // with two does the same to 1e17, both beyond 64 bits. 1e300 is too large for a float, and nan
    // and inf are refused although a double could hold them.
    const Case refused[] = {
        {"S", nullptr, 32768}, {"S", nullptr, -32769},   {"S", "40000", 0}, {"S1", nullptr, 3277},
        {"S1", "3276.8", 0},   {"A", nullptr, 21474837}, {"A", "1e300", 0}, {"E", nullptr, 10},
        {"C", "1e17", 0},      {"F", "1e300", 0},        {"D", "nan", 0},   {"D", "inf", 0},
    };
    for (const Case& c : refused) {
        work_->setSql(std::string("INSERT INTO N (") + c.column + R"() VALUES (:"V"))");
        work_->prepare();
        // The setter itself has to throw: none of these statements is executed, so no row reaches
        // N.
        if (c.text)
            EXPECT_THROW(work_->param(0).setString(c.text), ConversionError)
                << c.column << " " << c.text;
        else
            EXPECT_THROW(work_->param(0).setInt(c.value), ConversionError)
                << c.column << " " << c.value;
    }
    // The values at the edges of each type go in and come back unchanged.
    work_->setSql(R"(INSERT INTO N (S, S1, A, E, C) VALUES (:"S", :"S1", :"A", :"E", :"C"))");
    // The counterparts just inside the limits: 3276.7 is stored as 32767, 21474836 as 2147483600,
    // and the last value as -9223372036854775807, one above the smallest 64-bit number.
    work_->prepare();
    work_->param(0).setInt(-32768);
    work_->param(1).setString("3276.7");
    work_->param(2).setInt(21474836);
    work_->param(3).setString("0.5");
    work_->param(4).setString("-92233720368547758.07");
    work_->execute();
    // Scaled numbers come back with all the decimals of their column, so 21474836 gains ".00" and
    // 0.5 is filled up to 18 digits.
    EXPECT_EQ(firstRow("SELECT S, S1, A, E, C FROM N"),
              (std::vector<std::string>{"-32768", "3276.7", "21474836.00", "0.500000000000000000",
                                        "-92233720368547758.07"}));
    // A scaled number beyond 32 bits does not read as an integer.
    EXPECT_THROW(work_->column(4).asInt(), ConversionError);
    work_->close();
}

// Numbers in the German way: "," as the decimal point. The locale comes from a directory that
// the build fills (the machine need not have it).
class GermanNumbers {
public:
    // LOCPATH has to be set before setlocale, which looks there for the locale.
    GermanNumbers() {
        setenv("LOCPATH", QUARRION_TEST_LOCALE_DIR, 1);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            ADD_FAILURE() << "the locale de_DE.UTF-8 is not in " << QUARRION_TEST_LOCALE_DIR;
        // Proves that the decimal comma is really in force. Without it the test using this class
        // would pass and show nothing.
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 3.75);
        EXPECT_STREQ(text, "3,75");
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow, also
    // when an assertion leaves the test early.
    ~GermanNumbers() {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
};

TEST_F(StatementTest, NumberTextIgnoresTheUsersLocale) {
    // Has to live to the end of the test, because both the binding and the reading back are tried
    // under the comma.
    GermanNumbers german;
    work_->setSql(R"(INSERT INTO N (D, F, A) VALUES (:"D", :"F", :"A"))");
    work_->prepare();
    // A conversion that followed the locale would stop at the "." and take 3 from this text.
    work_->param(0).setString("3.75");
    work_->param(1).setString("-0.5");
    work_->param(2).setString("12.5");
    work_->execute();
    EXPECT_EQ(firstRow("SELECT D, F, A FROM N"),
              (std::vector<std::string>{"3.75", "-0.5", "12.50"}));
    EXPECT_EQ(work_->column(0).asInt(), 3);
    work_->close();
}

// A connection through a relay that cuts it in the middle of a long blob write.
TEST(BlobWrite, ACutConnectionRaisesItsOwnError) {
    TestDatabase db("blobcut", "create table B (NOTE blob sub_type text);",
                    TestDatabase::Kind::Empty);
    // The prompt hands out the relay's address in place of the server's, so everything this
    // connection sends passes through the relay. Relay and prompt are declared before the
    // connection and so outlive it.
    test::CuttingRelay relay(std::stoi(test::TestServer::port()));
    test::ScriptedPrompt prompt(relay.host() + ":" + db.file());
    Connection c("CCut");
    c.setLoginPrompt(&prompt);
    c.connect();
    Transaction tr("trCut", &c, true);
    Statement st("CCut", &c, &tr);
    st.setSql(R"(INSERT INTO B (NOTE) VALUES (:"Note"))");
    st.prepare();
    st.param(0).setString(std::string(16 << 20, 'x'));
    // Set only after connect and prepare have gone through. The text is 16 MiB and the limit 1
    // MiB, so the break falls within the blob write.
    relay.cutAfter(1 << 20);
    try {
        st.execute();
        FAIL() << "the write cannot have gone through";
    } catch (const DatabaseError& e) {
        // The three checks together ask for the error of the broken connection itself: a code, a
        // message the client library knows, and one that speaks of the connection.
        EXPECT_NE(e.code(), 0) << e.what();
        EXPECT_EQ(std::string(e.what()).find("unknown ISC error"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("connection"), std::string::npos) << e.what();
    }
}

TEST(DatabaseErrors, KeepEveryLineOfTheStatus) {
    const Client& client = Client::load(Connection::kDefaultClientLibrary);
    // Each isc_arg_gds starts a new message, here three with the same code and one string each,
    // and isc_arg_end closes the list. The text of isc_random is just its string, so the middle
    // message is empty. It has to stay as an empty line and must not end the walk before "last".
    const intptr_t status[] = {isc_arg_gds, isc_random, isc_arg_string, (intptr_t) "first",
                               isc_arg_gds, isc_random, isc_arg_string, (intptr_t) "",
                               isc_arg_gds, isc_random, isc_arg_string, (intptr_t) "last",
                               isc_arg_end};
    EXPECT_STREQ(databaseError(client, status).what(),
                 "ISC ERROR CODE:335544382\r\n\r\nISC ERROR MESSAGE:\r\nfirst\r\n\r\nlast\r\n");
}

TEST_F(StatementTest, AFailedExecuteKeepsItsParametersAndEarlierRows) {
    work_->setSql(R"(INSERT INTO T (ID, NAME) VALUES (:"Id", :"Name"))");
    work_->prepare();
    work_->param(1).setString("kept");
    work_->param(0).setInt(1);
    work_->execute();
    try {
        // Both parameters still hold their values, so this sends ID 1 once more and breaks PK_T.
        work_->execute(); // the same key again
        FAIL() << "a duplicate key must be refused";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), 335544665);
        EXPECT_EQ(std::string(e.what()),
                  "ISC ERROR CODE:335544665\r\n\r\nISC ERROR MESSAGE:\r\n"
                  "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"\r\n"
                  "Problematic key value is (\"ID\" = 1)\r\n");
    }
    EXPECT_TRUE(work_->prepared());
    // Only the key is bound anew. The row "2=kept" below shows that the failed execute lost
    // neither the prepared text nor NAME.
    work_->param(0).setInt(2);
    work_->execute(); // NAME is still bound
    // LIST joins both rows into one value, as readElsewhere returns a single column of a single
    // row.
    EXPECT_EQ(
        readElsewhere("SELECT LIST(ID || '=' || NAME, ',') FROM (SELECT * FROM T ORDER BY ID)"),
        "1=kept,2=kept");
}

TEST_F(StatementTest, ErrorsCarryTheServerMessage) {
    work_->setSql("SELECT X FROM NO_SUCH_TABLE");
    try {
        work_->prepare();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ISC ERROR CODE:335544569\r\n\r\nISC ERROR MESSAGE:\r\n"
                  "Dynamic SQL Error\r\nSQL error code = -204\r\nTable unknown\r\nNO_SUCH_TABLE\r\n"
                  "At line 1, column 15\r\n");
        // The exception carries two codes: the server's own, seen at the head of the message, and
        // the SQL code.
        EXPECT_EQ(e.sqlCode(), -204);
    }
    EXPECT_FALSE(work_->prepared());

    // A procedure's own exception raised while rows are fetched: its message alone, and the
    // statement is then at the end of its rows.
    work_->setSql(R"(SELECT "R" FROM P_ROWS(:"N"))");
    work_->prepare();
    // P_ROWS raises E_X at R = 3 only when N is 99. Open stands on row 1, the first move reaches
    // row 2 and the second raises the exception.
    work_->param(0).setInt(99);
    work_->open();
    work_->next();
    try {
        work_->next();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.sqlCode(), -836);
        // Unlike the errors above, this message has no heading with a code, and the text given in
        // the procedure replaces the exception's default message.
        EXPECT_STREQ(e.what(), "own text of row 3");
    }
    EXPECT_TRUE(work_->eof());
    work_->close();
}

TEST_F(StatementTest, MovesCarryTheOpenCursorAndPositionsAreCheckedAtEveryUse) {
    work_->setSql(R"(SELECT "R" FROM P_ROWS(:"N"))");
    work_->prepare();
    work_->param(0).setInt(3);
    work_->open();
    // Moved while the cursor stands on row 1. The next move gives 2, so the open cursor itself
    // went over; a query run again would have begun at 1.
    Statement moved(std::move(*work_));
    // The statement moved from is left as if it never had a text and can still be asked about its
    // state.
    EXPECT_FALSE(work_->prepared());
    EXPECT_EQ(work_->plan(), "Unprepared statement");
    ASSERT_TRUE(moved.active());
    moved.next();
    EXPECT_EQ(moved.column(0).asInt(), 2);
    *work_ = std::move(moved); // back, and the moved-to statement's resources go
    work_->next();
    EXPECT_EQ(work_->column(0).asInt(), 3);
    // A column or parameter kept past a new text points outside the rows it had.
    const Column column = work_->column(0);
    // Column and Param refer to a position in the statement and do not keep a value, so they are
    // checked when used. The new text is unprepared and has no position 0, so both fail with a
    // LayerError.
    Param param = work_->param(0);
    work_->setSql("SELECT 1 FROM RDB$DATABASE");
    EXPECT_THROW((void)column.asString(), LayerError);
    EXPECT_THROW(param.setInt(1), LayerError);

    // A transaction moves with its place on the connection: the connection still ends it.
    TestConnection other(*db_);
    Transaction first("trMoved", other.connection.get());
    first.start();
    Transaction second(std::move(first));
    EXPECT_TRUE(second.active());
    EXPECT_FALSE(first.active());
    // Moving the connection has to redirect the transactions that belong to it, or second would go
    // on pointing at the object moved from.
    Connection connection(std::move(*other.connection));
    EXPECT_EQ(second.connection(), &connection);
    EXPECT_TRUE(connection.connected());
    // Assigning over a connection gives up the old one: its transaction is ended and left without
    // a connection, so no pointer to the old one remains.
    connection = Connection("CEmpty");
    EXPECT_FALSE(second.active());
    EXPECT_EQ(second.connection(), nullptr);
}

TEST_F(StatementTest, PlansShowIndexUse) {
    work_->setSql(R"(SELECT NAME FROM T WHERE ID = :"Id")");
    work_->prepare();
    // The plan is there after prepare alone; the query need not be opened.
    EXPECT_EQ(work_->plan(), "PLAN (T INDEX (PK_T))");
    work_->setSql("SELECT A.ID FROM T A JOIN T B ON B.ID = A.ID");
    work_->prepare();
    // The plan names the tables by their aliases. One side has to be read in full, and the other
    // is found through the primary key.
    EXPECT_EQ(work_->plan(), "PLAN JOIN (A NATURAL, B INDEX (PK_T))");
}

TEST(Login, ThreeAttemptsThenLoginFailed) {
    TestDatabase db("login", "", TestDatabase::Kind::Empty);
    test::ScriptedPrompt prompt(db.connectionString(), "wrong-1");
    // One wrong password for each of the three attempts, all different, so that the offer checked
    // below shows which attempt it came from.
    prompt.passwords = {"wrong-1", "wrong-2", "wrong-3"};
    test::CollectingReporter reporter;
    Connection c("COWords");
    c.setLoginPrompt(&prompt);
    c.setErrorReporter(&reporter);
    try {
        c.connect();
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_STREQ(e.what(), "Login failed");
    }
    EXPECT_EQ(prompt.calls, 3);
    // Each failed attempt is reported with the server's message; the exception at the end says
    // only that the login failed.
    ASSERT_EQ(reporter.messages.size(), 3u);
    // rfind with position 0 looks only at the start of the text, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(reporter.messages[0].rfind("ISC ERROR CODE:335544472\r\n", 0), 0u)
        << reporter.messages[0];
    EXPECT_EQ(prompt.lastCaption, "Word DB");
    // Each attempt is prefilled with what the previous one typed, the edited string included.
    EXPECT_EQ(prompt.lastOffered.password, "wrong-2");
    EXPECT_EQ(prompt.lastOffered.database, db.connectionString());
    EXPECT_EQ(c.settings().target.path, db.file());
    EXPECT_EQ(c.settings().target.protocol, "TCP/IP");

    // The next connect starts a new loop; the right password gets in, and a second connect
    // while connected asks nothing.
    prompt.passwords = {test::TestServer::password()};
    // Counts from zero again, so the 1 below covers both connects that follow.
    prompt.calls = 0;
    c.connect();
    EXPECT_TRUE(c.connected());
    c.connect();
    EXPECT_EQ(prompt.calls, 1);
}

TEST(Login, CancelIsTheSilentAbortAndAPrepareConnectsFirst) {
    TestDatabase db("cancel", "", TestDatabase::Kind::Empty);
    test::ScriptedPrompt prompt(db.connectionString());
    prompt.cancel = true;
    Connection c("COWords");
    c.setLoginPrompt(&prompt);
    EXPECT_THROW(c.connect(), SilentAbort);
    EXPECT_FALSE(c.connected());
    // A cancel ends the loop at the first prompt; it does not count as a failed attempt to be
    // followed by two more.
    EXPECT_EQ(prompt.calls, 1);

    // A statement without connection or transaction finds the first connection and connects it.
    Statement work("CWork");
    work.setSql("SELECT 1 FROM RDB$DATABASE");
    EXPECT_THROW(work.prepare(), SilentAbort);
    // The prepare brought up one more prompt, and its cancel came through as the same SilentAbort.
    EXPECT_EQ(prompt.calls, 2);
    prompt.cancel = false;
    work.prepare();
    // The successful prepare has given the statement the connection it found and a transaction of
    // its own, named "tr" plus the statement's name and committing by itself.
    EXPECT_EQ(work.connection(), &c);
    ASSERT_NE(work.transaction(), nullptr);
    EXPECT_EQ(work.transaction()->name(), "trCWork");
    EXPECT_TRUE(work.transaction()->autoCommit());
    work.open();
    EXPECT_EQ(work.column(0).asInt(), 1);
}

TEST(Login, AValueTheParameterBlockCannotHoldFailsTheAttempt) {
    TestDatabase db("dpb", "", TestDatabase::Kind::Empty);
    const std::string huge(2 << 20, 'r');
    // The 2 MiB text goes first into the role, with the right password, and then into the
    // password, with no role set.
    for (const bool inRole : {true, false}) {
        test::ScriptedPrompt prompt(db.connectionString(),
                                    inRole ? test::TestServer::password() : huge);
        test::CollectingReporter reporter;
        Connection c("COWords");
        if (inRole) c.settings().role = huge;
        c.setLoginPrompt(&prompt);
        c.setErrorReporter(&reporter);
        EXPECT_THROW(c.connect(), ConnectionError) << inRole;
        // A failure while the parameters are put together counts like a refused login: it is
        // reported, and the loop goes on to the third attempt.
        ASSERT_EQ(reporter.messages.size(), 3u);
        EXPECT_EQ(reporter.messages[0], "ISC ERROR CODE:335544382\r\n\r\nISC ERROR MESSAGE:\r\n"
                                        "Clumplet buffer size limit reached\r\n");
    }
}

TEST(Login, AMissingClientLibraryFailsEachAttempt) {
    test::ScriptedPrompt prompt("localhost:nowhere");
    test::CollectingReporter reporter;
    // Constructing the connection with this library name does not fail. The library is looked for
    // at each attempt, which is why the reporter gets three messages.
    Connection c("COWords", {}, "libfbclient-that-is-not-there.so");
    c.setLoginPrompt(&prompt);
    c.setErrorReporter(&reporter);
    EXPECT_THROW(c.connect(), ConnectionError);
    ASSERT_EQ(reporter.messages.size(), 3u);
    EXPECT_NE(reporter.messages[0].find("libfbclient-that-is-not-there.so"), std::string::npos);
}

TEST(Login, AnUnknownDatabaseIsADatabaseError) {
    test::ScriptedPrompt prompt(test::TestServer::host() + ":no-such-alias");
    // The password is right, so what fails is the database name and not the login.
    prompt.passwords = {test::TestServer::password()};
    test::CollectingReporter reporter;
    Connection c("COWords");
    c.setLoginPrompt(&prompt);
    c.setErrorReporter(&reporter);
    EXPECT_THROW(c.connect(), ConnectionError);
    ASSERT_EQ(reporter.messages.size(), 3u);
    EXPECT_EQ(reporter.messages[0].rfind("ISC ERROR CODE:335544344\r\n", 0), 0u)
        << reporter.messages[0];
}

TEST(Busy, NestsAndRunsTheHooksAtTheOutermostLevel) {
    int entered = 0, left = 0;
    // Both hooks only count, so the checks below can tell one call for the whole nest from one
    // call per object.
    Busy::setHooks([&] { ++entered; }, [&] { ++left; });
    {
        Busy a;
        Busy b;
        EXPECT_EQ(Busy::depth(), 2);
    }
    // Two objects lived in the block, but entering ran only for the first one made and leaving
    // only for the last one gone.
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(left, 1);
    // The hooks refer to this test's local counters, so they have to go before it returns; a later
    // Busy would otherwise write to variables that no longer exist.
    Busy::setHooks({}, {});
}

} // namespace
