// The work statement over the Firebird client's statement, cursor and blob interfaces.
#include "db/statement.h"

#include "db/busy.h"
#include "db/client.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/text.h"

namespace quarrion::db {

namespace {
// Counted in characters, not bytes: plan() cuts with cutUtf8Chars, so a cut plan still ends on a
// whole character.
constexpr std::size_t kMaxPlan = 32757;
// The size of one blob segment in both directions. writeBlobs() splits a text by it: 70000 bytes
// go out as 32768, 32768 and 4464.
constexpr unsigned kBlobChunk = 32768;
} // namespace

// ---- parameters ---------------------------------------------------------------------------

Param::Param(Statement& statement, std::size_t index) : st_(&statement), index_(index) {
    (void)field();
}

// The constructor runs this check too, so a bad position fails as soon as the Param is made. Until
// the statement is prepared params_ is empty and even position 0 is refused: prepare first, then
// bind.
const Field& Param::field() const {
    if (index_ >= st_->params_.size())
        throw LayerError("Parameter index " + std::to_string(index_) + " out of range");
    return st_->params_[index_];
}

void Param::setString(const std::string& value) {
    const Field& f = field();
    if (f.type == SQL_BLOB) {
        // The message can carry no more than a blob's id, so the text is kept aside under the same
        // position and only the NULL mark is cleared here. writeBlobs() creates the blob when the
        // statement runs.
        st_->blobParams_[index_] = value;
        setNull(st_->inBuffer_, f, false);
        return;
    }
    if (!writeString(st_->inBuffer_, f, value))
        throw LayerError("Parameter " + std::to_string(index_) + " cannot be set as a string");
}

void Param::setInt(std::int32_t value) {
    // Any parameter but a number takes the decimal text of the number.
    if (!writeInt(st_->inBuffer_, field(), value)) setString(std::to_string(value));
}

void Param::clear() {
    const Field& f = field();
    setNull(st_->inBuffer_, f, true);
    // writeBlobs() passes over a NULL parameter, so the text would not be sent again; dropping it
    // frees its memory.
    if (f.type == SQL_BLOB) st_->blobParams_[index_].clear();
}

bool Param::isNull() const { return db::isNull(st_->inBuffer_, field()); }

// ---- columns ------------------------------------------------------------------------------

Column::Column(const Statement& statement, std::size_t index) : st_(&statement), index_(index) {
    (void)field();
}

// Looks at the statement's present columns, so a Column kept across setSql() and a new prepare
// reads whatever column then stands at its position, or fails when there is none.
const Field& Column::field() const {
    if (index_ >= st_->columns_.size())
        throw LayerError("Column index " + std::to_string(index_) + " out of range");
    return st_->columns_[index_];
}

bool Column::isNull() const { return db::isNull(st_->outBuffer_, field()); }

// The reference points into the statement's column list: copy the name if it must outlive an
// unprepare.
const std::string& Column::name() const { return field().name; }

std::string Column::asString() const {
    const Field& f = field();
    if (db::isNull(st_->outBuffer_, f)) return {};
    // After an execute the blobs were read ahead, since a commit may have ended their transaction.
    // For a cursor row the blob is fetched here at each call, which needs the transaction still
    // active.
    if (f.type == SQL_BLOB) return st_->outputsKept_ ? st_->blobOutputs_[index_] : st_->readBlob(f);
    std::string text;
    if (!readString(st_->outBuffer_, f, st_->client_->util(), &text))
        throw LayerError("Column " + f.name + " cannot be read as a string");
    return text;
}

std::int32_t Column::asInt() const {
    const Field& f = field();
    if (db::isNull(st_->outBuffer_, f)) return 0;
    std::int32_t value = 0;
    if (readInt(st_->outBuffer_, f, &value)) return value;
    // Reached for a column that readInt() does not take, such as a text or a blob: its text is
    // read first, then turned into a number.
    return textToInt(asString());
}

// ---- statement ----------------------------------------------------------------------------

Statement::Statement(std::string name, Connection* connection, Transaction* transaction)
    : name_(std::move(name)), connection_(connection), transaction_(transaction) {}

Statement::~Statement() {
    // Ends the cursor and the statement handle while the transaction they ran in still exists.
    unprepare();
    // Its own transaction goes with it; the transaction's destructor commits it when active.
    ownTransaction_.reset();
}

// The members start from their defaults, so there is nothing to release before taking over. Param
// and Column objects made from the other statement still point to that one, not to this.
Statement::Statement(Statement&& other) noexcept { takeFrom(other); }

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The same order as in the destructor: this statement's cursor and handle go first, then
        // its own transaction, and after that the other's state moves in.
        unprepare();
        ownTransaction_.reset();
        takeFrom(other);
    }
    return *this;
}

void Statement::takeFrom(Statement& other) noexcept {
    name_ = std::move(other.name_);
    connection_ = std::exchange(other.connection_, nullptr);
    transaction_ = std::exchange(other.transaction_, nullptr);
    // Moving the owner leaves the Transaction object where it is, so the plain pointer taken over
    // just above stays valid.
    ownTransaction_ = std::move(other.ownTransaction_);
    sql_ = std::move(other.sql_);
    client_ = std::exchange(other.client_, nullptr);
    status_ = std::move(other.status_);
    stmt_ = std::move(other.stmt_);
    preparedOn_ = other.preparedOn_;
    cursor_ = std::move(other.cursor_);
    inMeta_ = std::move(other.inMeta_);
    outMeta_ = std::move(other.outMeta_);
    statementType_ = other.statementType_;
    params_ = std::exchange(other.params_, {});
    columns_ = std::exchange(other.columns_, {});
    inBuffer_ = std::exchange(other.inBuffer_, {});
    outBuffer_ = std::exchange(other.outBuffer_, {});
    blobParams_ = std::exchange(other.blobParams_, {});
    blobOutputs_ = std::exchange(other.blobOutputs_, {});
    outputsKept_ = std::exchange(other.outputsKept_, false);
    active_ = std::exchange(other.active_, false);
    // Leaves the other statement at the end of its rows, so a next() on it raises the
    // end-of-dataset error rather than touching a cursor.
    eof_ = std::exchange(other.eof_, true);
    planValid_ = std::exchange(other.planValid_, false);
    plan_ = std::move(other.plan_);
}

// Leaves active_ alone: after the last row a result is at its end but still open, and open() does
// nothing until close() is called. The columns are set to NULL so that a late read gives an empty
// string or 0, not the values of the last row.
void Statement::endOfRows() noexcept {
    cursor_.reset();
    eof_ = true;
    outputsKept_ = false;
    blobOutputs_.clear();
    if (!outBuffer_.empty()) // empty while a prepare is still describing the statement
        for (const Field& f : columns_) setNull(outBuffer_, f, true);
}

void Statement::close() {
    if (!active_) return;
    Busy busy;
    endOfRows();
    active_ = false;
}

void Statement::endIdleTransaction() noexcept {
    // With a result open the cursor still needs the transaction. A transaction handed in by the
    // caller is left alone, because its end is the caller's decision.
    if (active_ || !ownTransaction_) return;
    ownTransaction_->endQuietly();
}

void Statement::unprepare() noexcept {
    // The cursor goes before the statement it was opened from, and the rows are ended while
    // columns_ and outBuffer_ still match each other.
    endOfRows();
    active_ = false;
    stmt_.reset();
    status_.reset();
    inMeta_.reset();
    outMeta_.reset();
    params_.clear();
    columns_.clear();
    inBuffer_.clear();
    outBuffer_.clear();
    blobParams_.clear();
    planValid_ = false;
}

void Statement::setSql(const std::string& sql) {
    sql_ = sql;
    // Counted here and not in unprepare(), so a prepare renewed after a lost connection keeps the
    // number: the SQL is still the same.
    ++sqlGeneration_;
    unprepare();
}

void Statement::ensureConnectionAndTransaction() {
    if (!connection_) connection_ = Connection::defaultConnection();
    if (!connection_) throw LayerError("Statement " + name_ + " has no connection");
    connection_->connect();
    // Happens once: later calls find transaction_ set and reuse it. A statement named "Words" gets
    // a transaction "trWords" that commits by itself.
    if (!transaction_) {
        ownTransaction_ = std::make_unique<Transaction>("tr" + name_, connection_, true);
        transaction_ = ownTransaction_.get();
    }
    // A transaction handed in without a connection takes this statement's; one that has a
    // connection keeps it.
    if (!transaction_->connection()) transaction_->setConnection(connection_);
    transaction_->start();
}

namespace {
// Runs a step of the statement; a failure that says the connection is gone leaves the
// connection not connected, so that the next prepare connects it again.
template <typename Step> void watching(Connection* const& connection, Step&& step) {
    try {
        step();
    } catch (const DatabaseError& e) {
        // The connection comes as a reference to the pointer because the step itself may set it: a
        // statement's first prepare starts with none and takes the default connection on the way.
        // Errors of other types pass through without touching the connection.
        if (e.connectionLost() && connection) connection->lost();
        throw;
    }
}
} // namespace

void Statement::prepare() {
    // A statement prepared on a connection that was lost since is prepared anew.
    if (prepared() && connection_->connected() && preparedOn_ == connection_->generation()) return;
    unprepare();
    watching(connection_, [this] { prepareNow(); });
}

void Statement::prepareNow() {
    Busy busy;
    ensureConnectionAndTransaction();
    const Client& fb = connection_->client();
    // The converted text goes to the server alone; sql() keeps returning what the caller set.
    const std::string converted = convertPlaceholders(sql_);
    try {
        client_ = &fb;
        status_ = std::make_unique<Status>(fb);
        Status& status = *status_;
        // The 3 is the SQL dialect. The flag has the descriptions of parameters and columns sent
        // along with the prepare, as they are asked for right below.
        stmt_ = StatementHandle(fb, connection_->attachment()->prepare(
                                        &status, transaction_->handle(),
                                        static_cast<unsigned>(converted.size()), converted.c_str(),
                                        3, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        preparedOn_ = connection_->generation();
        statementType_ = stmt_->getType(&status);
        inMeta_ = MetadataHandle(stmt_->getInputMetadata(&status));
        outMeta_ = MetadataHandle(stmt_->getOutputMetadata(&status));
        params_ = describe(fb, inMeta_.get());
        columns_ = describe(fb, outMeta_.get());
        inBuffer_.assign(inMeta_->getMessageLength(&status), 0);
        outBuffer_.assign(outMeta_->getMessageLength(&status), 0);
    } catch (...) {
        // A failure at any step must not leave a half-described statement: prepared() goes by the
        // handle alone and would report it as ready.
        unprepare();
        throw;
    }
    // One entry for each parameter, blob or not, so that a parameter's position serves as the
    // index here too.
    blobParams_.assign(params_.size(), {});
    // A parameter that nobody binds therefore runs as NULL. Values bound before a new prepare are
    // gone and have to be bound again.
    for (const Field& f : params_) setNull(inBuffer_, f, true);
    for (const Field& f : columns_) setNull(outBuffer_, f, true);
    planValid_ = false;
}

Column Statement::field(const std::string& name) const {
    // The name must match exactly, including case; when two columns share a name the first one is
    // returned.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) return Column(*this, i);
    throw LayerError("FieldName: " + name + " not found");
}

// Decides whether an execute in an auto-committing transaction ends with a commit. A procedure
// counts because it may write; a select does not, so its transaction stays open.
bool Statement::changesData() const {
    switch (statementType_) {
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_ddl:
    case isc_info_sql_stmt_exec_procedure:
    case isc_info_sql_stmt_set_generator:
        return true;
    default:
        return false;
    }
}

void Statement::writeBlobs() {
    // Each bound blob text goes into a new blob whose id the message carries. A blob that
    // fails half-way is cancelled by its holder.
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const Field& f = params_[i];
        // An empty text that was bound is not NULL: it gets a blob with no segments. The texts
        // stay in blobParams_, so a repeated execute writes new blobs from them.
        if (f.type != SQL_BLOB || db::isNull(inBuffer_, f)) continue;
        Status status(*client_);
        ISC_QUAD id{};
        BlobHandle blob(*client_, connection_->attachment()->createBlob(
                                      &status, transaction_->handle(), &id, 0, nullptr));
        const std::string& text = blobParams_[i];
        for (std::size_t pos = 0; pos < text.size(); pos += kBlobChunk) {
            const std::size_t len = std::min<std::size_t>(kBlobChunk, text.size() - pos);
            blob->putSegment(&status, static_cast<unsigned>(len), text.data() + pos);
        }
        // Closing is what keeps the blob; its holder would cancel it otherwise. If the close fails
        // the handle is still held and is cancelled as the exception leaves the loop. The id
        // enters the message only after a close that succeeded.
        blob.finish([](Firebird::IBlob* b, Status& s) { b->close(&s); });
        writeBlobId(inBuffer_, f, &id);
    }
}

void Statement::readyToRun() {
    // Prepared, in a started transaction (again after a commit), with the blobs of the
    // parameters written.
    prepare();
    // Needed although prepare() does this as well: for a statement that is still valid prepare()
    // returns early and starts nothing.
    ensureConnectionAndTransaction();
    writeBlobs();
}

void Statement::keepOutputBlobs() {
    // The commit that follows ends the transaction the blob ids belong to: read them now.
    blobOutputs_.assign(columns_.size(), {});
    // A NULL blob keeps an empty entry, so positions still match columns_.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].type == SQL_BLOB && !db::isNull(outBuffer_, columns_[i]))
            blobOutputs_[i] = readBlob(columns_[i]);
    outputsKept_ = true;
}

void Statement::execute() {
    watching(connection_, [this] { executeNow(); });
}

void Statement::executeNow() {
    Busy busy;
    close();
    readyToRun();
    const bool hasOutput = !columns_.empty();
    // Can be worked out only now: the statement type and possibly the transaction itself come from
    // the prepare in readyToRun().
    const bool commits = transaction_->autoCommit() && changesData();
    try {
        // A returned row is written straight into outBuffer_ without a cursor, which is how
        // nextNow() later recognises it.
        stmt_->execute(status_.get(), transaction_->handle(), inMeta_.get(), inBuffer_.data(),
                       hasOutput ? outMeta_.get() : nullptr,
                       hasOutput ? outBuffer_.data() : nullptr);
    } catch (const Error&) {
        // A failed statement is undone by the server itself; earlier executes were committed
        // on their own, so nothing is pending.
        endOfRows();
        throw;
    }
    try {
        // Must come before the commit, since readBlob() refuses a transaction that has ended.
        if (hasOutput) keepOutputBlobs();
        if (commits) transaction_->commit();
    } catch (const Error&) {
        // A change whose commit failed, or whose outputs could not be read, must not ride
        // along with the next commit.
        endOfRows();
        if (commits) {
            // A failure of the rollback is swallowed so that the caller gets the first error, the
            // one that explains what went wrong.
            try {
                transaction_->rollback();
            } catch (const Error&) {
            }
        }
        throw;
    }
    if (hasOutput) {
        active_ = true; // the output values count as the current row until the next close
        eof_ = false;
    }
}

void Statement::open() {
    watching(connection_, [this] { openNow(); });
}

void Statement::openNow() {
    // Also true for a result read to its end: to run the query again, close() has to come first.
    if (active_) return;
    Busy busy;
    readyToRun();
    eof_ = true;
    try {
        cursor_ = ResultSetHandle(*client_, stmt_->openCursor(status_.get(), transaction_->handle(),
                                                              inMeta_.get(), inBuffer_.data(),
                                                              outMeta_.get(), 0));
    } catch (const Error&) {
        endOfRows();
        throw;
    }
    // Both are set before the first fetch, because nextNow() refuses to run at the end of rows. An
    // empty result ends with active() true and eof() true.
    active_ = true;
    eof_ = false;
    next();
}

void Statement::next() {
    watching(connection_, [this] { nextNow(); });
}

void Statement::nextNow() {
    if (eof_) throw LayerError(kAtEndOfDataset);
    Busy busy;
    // An execute leaves one row and no cursor, so the first next() after it reaches the end, and a
    // second one raises the error above.
    if (!cursor_) {
        // The output values of an executed procedure: there is no further row.
        endOfRows();
        return;
    }
    try {
        // A server failure arrives as an exception, so any other result here means that the rows
        // have run out.
        if (cursor_->fetchNext(status_.get(), outBuffer_.data()) == Firebird::IStatus::RESULT_OK)
            return;
    } catch (const Error&) {
        endOfRows();
        throw;
    }
    endOfRows();
}

std::string Statement::readBlob(const Field& f) const {
    if (!transaction_ || !transaction_->active())
        throw LayerError("Column " + f.name + " is a blob of a transaction that has ended");
    ISC_QUAD id;
    readBlobId(outBuffer_, f, &id);
    Status status(*client_);
    BlobHandle blob(*client_, connection_->attachment()->openBlob(&status, transaction_->handle(),
                                                                  &id, 0, nullptr));
    std::string text;
    char chunk[kBlobChunk];
    for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(&status, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT means the segment was longer than the chunk and its rest comes with the
        // next call, so both results carry bytes to append. Anything else ends the blob.
        if (r != Firebird::IStatus::RESULT_OK && r != Firebird::IStatus::RESULT_SEGMENT) break;
        text.append(chunk, got);
    }
    blob.finish([](Firebird::IBlob* b, Status& s) { b->close(&s); });
    return text;
}

std::string Statement::plan() {
    // The text is kept until the next unprepare or prepare, including the two substitute texts
    // below, so a failed request is not repeated at each call.
    if (planValid_) return plan_;
    if (!prepared()) {
        plan_ = "Unprepared statement";
    } else {
        try {
            Status status(*client_);
            // The false asks for the short form of the plan, not the detailed one. A null answer
            // is treated as an empty plan.
            const char* text = stmt_->getPlan(&status, false);
            plan_ = normalisePlan(cutUtf8Chars(text ? text : "", kMaxPlan));
        } catch (const Error&) {
            plan_ = "PLAN ERROR!";
        }
    }
    planValid_ = true;
    return plan_;
}

} // namespace quarrion::db
