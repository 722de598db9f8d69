// The work statement: one reusable SQL statement with the cycle close, replace the SQL text,
// prepare, bind parameters by position, execute or open, read rows, close. The language cursor
// uses the same class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

namespace quarrion::db {

class Client;
class Connection;
class Status;
class Transaction;

// Turns each :"Name" placeholder into a positional marker "?", leaving string literals,
// quoted identifiers and comments alone. Returns the converted text; names receives the
// placeholder names in order.
std::string convertPlaceholders(const std::string& sql, std::vector<std::string>* names = nullptr);

// Normalises a plan text: every line break becomes CR LF, leading and trailing blanks, line
// breaks and control characters are removed.
std::string normalisePlan(const std::string& plan);

// Converts a column's text to an integer: trimmed; empty gives 0; a decimal integer gives its
// value; a decimal fraction its integer part (cut toward zero); anything else fails with
// ConversionError.
std::int32_t textToInt(const std::string& text);

// The description and value of one parameter or column.
struct Field {
    std::string name;
    unsigned type = 0; // SQL type without the NULL flag (SQL_VARYING, SQL_LONG, ...)
    int subType = 0;   // for text: the character set; for blobs: 1 = text
    int scale = 0;
    unsigned length = 0;  // declared length in bytes
    unsigned charSet = 0; // character set id (0 NONE, 1 OCTETS, 4 UTF8, ...)
    bool nullable = true;
    unsigned offset = 0;     // of the value in the message buffer
    unsigned nullOffset = 0; // of the NULL indicator
};

class Statement;

// A parameter of the prepared statement, by position.
class Param {
public:
    // Binds the string unchanged; a text longer than the parameter's declared length is cut
    // to it (in characters for UTF8, in bytes otherwise, never inside a UTF-8 character). An
    // empty string binds an empty text, not NULL. A text blob takes the whole string.
    void setString(const std::string& value);
    void setInt(std::int32_t value);
    void clear(); // NULL
    bool isNull() const;

private:
    friend class Statement;
    Param(Statement* st, std::size_t index) : st_(st), index_(index) {}
    Statement* st_;
    std::size_t index_;
};

// A column of the current row, by position or name.
class Column {
public:
    // NULL reads as an empty string; integers as decimal text; texts unchanged; text blobs
    // whole.
    std::string asString() const;
    // NULL reads as 0; integers as their (low 32 bits of the) value; other types through
    // textToInt.
    std::int32_t asInt() const;
    bool isNull() const;
    const std::string& name() const;

private:
    friend class Statement;
    Column(const Statement* st, std::size_t index) : st_(st), index_(index) {}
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
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& name() const { return name_; }

    void close();
    void setSql(const std::string& sql); // replaces the whole text and unprepares
    const std::string& sql() const { return sql_; }
    // Changes at every setSql: a long operation that keeps the value it saw after its own
    // prepare can tell that the statement still runs its SQL and not another operation's.
    std::uint64_t sqlGeneration() const { return sqlGeneration_; }
    void prepare();
    bool prepared() const { return stmt_ != nullptr; }

    std::size_t paramCount() const { return params_.size(); }
    Param param(std::size_t index); // throws LayerError outside the parameter row

    void execute();
    void open(); // does nothing when a result is open
    bool active() const { return active_; }
    bool eof() const { return eof_; }
    void next();

    std::size_t columnCount() const { return columns_.size(); }
    Column column(std::size_t index) const;      // throws LayerError outside the result row
    Column field(const std::string& name) const; // "FieldName: %s not found"

    std::string plan();

    Transaction* transaction() const { return transaction_; }
    Connection* connection() const { return connection_; }

private:
    friend class Param;
    friend class Column;

    void unprepare() noexcept;
    void ensureConnectionAndTransaction();
    Client& readyToRun();
    void freeCursor() noexcept;
    void setRowNull() noexcept;
    std::string readBlob(const unsigned char* id) const;
    bool changesData() const;

    std::string name_;
    Connection* connection_;
    Transaction* transaction_;
    std::unique_ptr<Transaction> ownTransaction_;
    std::unique_ptr<Status> fetchStatus_;
    std::string sql_;
    std::uint64_t sqlGeneration_ = 0;

    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IResultSet* cursor_ = nullptr;
    Firebird::IMessageMetadata* inMeta_ = nullptr;
    Firebird::IMessageMetadata* outMeta_ = nullptr;
    unsigned statementType_ = 0;
    std::vector<Field> params_;
    std::vector<Field> columns_;
    std::vector<unsigned char> inBuffer_;
    std::vector<unsigned char> outBuffer_;
    std::vector<std::string> blobParams_; // the text bound to each blob parameter
    bool active_ = false;
    bool eof_ = true;
    bool planValid_ = false;
    std::string plan_;
};

} // namespace quarrion::db
