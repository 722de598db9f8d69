// The work statement: one reusable SQL statement with the cycle close, replace the SQL text,
// prepare, bind parameters by position, execute or open, read rows, close. The language cursor
// uses the same class. Parameter and column positions are zero-based.
#pragma once

#include "db/handles.h"
#include "db/transaction.h"
#include "db/values.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarrion::db {

class Connection;
class Statement;

// A parameter of the prepared statement, by its zero-based position. Every use checks the
// position against the parameter row as it is then: LayerError outside it.
class Param {
public:
    Param(Statement& statement, std::size_t index);

    // Binds the string unchanged; a text longer than the parameter's declared length is cut
    // to it (in characters for UTF8, in bytes otherwise, never inside a UTF-8 character). An
    // empty string binds an empty text, not NULL. A text blob takes the whole string. A number
    // parameter takes the number the text spells; ConversionError when it spells none or one
    // its type cannot hold.
    void setString(const std::string& value);
    // ConversionError when the parameter's type cannot hold the value.
    void setInt(std::int32_t value);
    void clear(); // NULL
    bool isNull() const;

private:
    const Field& field() const;
    Statement* st_;
    std::size_t index_;
};

// A column of the current row, by its zero-based position. Every use checks the position
// against the result row as it is then: LayerError outside it.
class Column {
public:
    Column(const Statement& statement, std::size_t index);

    // NULL reads as an empty string; integers as decimal text; texts unchanged; text blobs
    // whole.
    std::string asString() const;
    // NULL reads as 0; integers of scale 0 as their value (a 64-bit one as its low 32 bits);
    // other types through textToInt.
    std::int32_t asInt() const;
    bool isNull() const;
    const std::string& name() const;

private:
    const Field& field() const;
    const Statement* st_;
    std::size_t index_;
};

class Statement {
public:
    // A statement without a connection uses the default connection at its first prepare and
    // then creates its own auto-committing transaction "tr" + name.
    explicit Statement(std::string name, Connection* connection = nullptr,
                       Transaction* transaction = nullptr);
    ~Statement(); // closes, and commits its own transaction when active; never throws
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& name() const { return name_; }

    void close(); // ends an open result: afterwards there is no current row
    // Between operations: ends the statement's own auto-committing transaction when no result
    // is open (nothing is pending in it then); the next prepare, open or execute starts a new
    // one. An open transaction, even an idle read-committed one, keeps the server from
    // removing old record versions for every client. Never throws.
    void endIdleTransaction() noexcept;
    void setSql(const std::string& sql); // replaces the whole text and unprepares
    const std::string& sql() const { return sql_; }
    // Changes at every setSql: a long operation that keeps the value it saw after its own
    // prepare can tell that the statement still runs its SQL and not another operation's.
    std::uint64_t sqlGeneration() const { return sqlGeneration_; }
    void prepare();
    bool prepared() const { return static_cast<bool>(stmt_); }

    std::size_t paramCount() const { return params_.size(); }
    Param param(std::size_t index) { return Param(*this, index); }

    void execute();
    void open(); // does nothing when a result is open
    bool active() const { return active_; }
    bool eof() const { return eof_; }
    void next();

    std::size_t columnCount() const { return columns_.size(); }
    Column column(std::size_t index) const { return Column(*this, index); }
    Column field(const std::string& name) const; // "FieldName: %s not found"

    std::string plan();

    Transaction* transaction() const { return transaction_; }
    Connection* connection() const { return connection_; }

private:
    friend class Param;
    friend class Column;

    void unprepare() noexcept;
    void prepareNow();
    void executeNow();
    void openNow();
    void nextNow();
    void ensureConnectionAndTransaction();
    void readyToRun();
    void writeBlobs();
    void keepOutputBlobs();
    std::string readBlob(const Field& field) const;
    void endOfRows() noexcept;
    bool changesData() const;
    void takeFrom(Statement& other) noexcept;

    std::string name_;
    Connection* connection_ = nullptr;
    Transaction* transaction_ = nullptr;
    std::unique_ptr<Transaction> ownTransaction_;
    std::string sql_;
    std::uint64_t sqlGeneration_ = 0;

    const Client* client_ = nullptr; // set at prepare
    std::unique_ptr<Status> status_; // one status for every fetch: the hot path of a search
    StatementHandle stmt_;
    unsigned preparedOn_ = 0; // the connection's generation at the prepare
    ResultSetHandle cursor_;
    MetadataHandle inMeta_;
    MetadataHandle outMeta_;
    unsigned statementType_ = 0;
    std::vector<Field> params_;
    std::vector<Field> columns_;
    Buffer inBuffer_;
    Buffer outBuffer_;
    std::vector<std::string> blobParams_;  // the text bound to each blob parameter
    std::vector<std::string> blobOutputs_; // blob outputs of an execute, read before its commit
    bool outputsKept_ = false;
    bool active_ = false;
    bool eof_ = true;
    bool planValid_ = false;
    std::string plan_;
};

} // namespace quarrion::db
