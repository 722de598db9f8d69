// The work statement over the Firebird client's statement, cursor and blob interfaces.
#include "db/statement.h"

#include "db/client.h"
#include "db/connection.h"
#include "db/errors.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quarrion::db {

namespace {

constexpr unsigned kUtf8 = 4;
constexpr unsigned kUnicodeFss = 3;
constexpr std::size_t kMaxPlan = 32757;

bool isText(unsigned type) { return type == SQL_VARYING || type == SQL_TEXT; }

// Characters a text of the charset holds per byte of its declared length.
unsigned bytesPerChar(unsigned charSet) {
    if (charSet == kUtf8) return 4;
    if (charSet == kUnicodeFss) return 3;
    return 1;
}

std::int16_t nullFlag(const std::vector<unsigned char>& buf, const Field& f) {
    std::int16_t flag;
    std::memcpy(&flag, buf.data() + f.nullOffset, sizeof flag);
    return flag;
}

void setNullFlag(std::vector<unsigned char>& buf, const Field& f, bool null) {
    const std::int16_t flag = null ? -1 : 0;
    std::memcpy(buf.data() + f.nullOffset, &flag, sizeof flag);
}

template <typename T> T load(const std::vector<unsigned char>& buf, unsigned offset) {
    T v;
    std::memcpy(&v, buf.data() + offset, sizeof v);
    return v;
}

template <typename T> void store(std::vector<unsigned char>& buf, unsigned offset, T v) {
    std::memcpy(buf.data() + offset, &v, sizeof v);
}

// Decimal text of an integer with the given (negative or zero) scale.
std::string scaledText(long long value, int scale) {
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    std::string text = value < 0 ? "-" : "";
    if (scale < 0) {
        const std::size_t s = static_cast<std::size_t>(-scale);
        if (digits.size() <= s) digits = std::string(s - digits.size() + 1, '0') + digits;
        text += digits.substr(0, digits.size() - s);
        text += '.';
        text += digits.substr(digits.size() - s);
    } else {
        text += digits;
    }
    return text;
}

std::vector<Field> describe(const Client& client, Firebird::IMessageMetadata* meta) {
    std::vector<Field> fields;
    Status status(client);
    const unsigned count = meta->getCount(status.get());
    status.check();
    for (unsigned i = 0; i < count; ++i) {
        Field f;
        const char* alias = meta->getAlias(status.get(), i);
        f.name = alias ? alias : "";
        f.type = meta->getType(status.get(), i) & ~1u;
        f.subType = meta->getSubType(status.get(), i);
        f.scale = meta->getScale(status.get(), i);
        f.length = meta->getLength(status.get(), i);
        f.charSet = meta->getCharSet(status.get(), i);
        f.nullable = meta->isNullable(status.get(), i);
        f.offset = meta->getOffset(status.get(), i);
        f.nullOffset = meta->getNullOffset(status.get(), i);
        status.check();
        fields.push_back(std::move(f));
    }
    return fields;
}

} // namespace

// ---- parameters ---------------------------------------------------------------------------

void Param::setString(const std::string& value) {
    Statement& st = *st_;
    const Field& f = st.params_[index_];
    auto& buf = st.inBuffer_;
    if (f.type == SQL_BLOB) {
        st.blobParams_[index_] = value;
        setNullFlag(buf, f, false);
        return;
    }
    if (isText(f.type)) {
        // Cut to the declared length: in characters for multi-byte character sets, in bytes
        // always, and never inside a UTF-8 character.
        std::string v = value;
        const unsigned perChar = bytesPerChar(f.charSet);
        if (perChar > 1) v = cutUtf8Chars(v, f.length / perChar);
        v = cutUtf8Bytes(v, f.length);
        if (f.type == SQL_VARYING) {
            store<std::uint16_t>(buf, f.offset, static_cast<std::uint16_t>(v.size()));
            std::memcpy(buf.data() + f.offset + 2, v.data(), v.size());
        } else {
            std::memset(buf.data() + f.offset, ' ', f.length);
            std::memcpy(buf.data() + f.offset, v.data(), v.size());
        }
        setNullFlag(buf, f, false);
        return;
    }
    // A number parameter takes the number the text spells.
    switch (f.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (f.scale == 0) {
            setInt(textToInt(value));
            return;
        }
        [[fallthrough]];
    case SQL_DOUBLE:
    case SQL_FLOAT: {
        char* end = nullptr;
        const std::string t = trimControl(value);
        const double d = std::strtod(t.c_str(), &end);
        if (t.empty() || *end != '\0')
            throw ConversionError("'" + value + "' is not a valid floating point value");
        if (f.type == SQL_DOUBLE)
            store<double>(buf, f.offset, d);
        else if (f.type == SQL_FLOAT)
            store<float>(buf, f.offset, static_cast<float>(d));
        else {
            const double scaled = std::llround(d * std::pow(10.0, -f.scale));
            if (f.type == SQL_INT64)
                store<std::int64_t>(buf, f.offset, static_cast<std::int64_t>(scaled));
            else if (f.type == SQL_LONG)
                store<std::int32_t>(buf, f.offset, static_cast<std::int32_t>(scaled));
            else
                store<std::int16_t>(buf, f.offset, static_cast<std::int16_t>(scaled));
        }
        setNullFlag(buf, f, false);
        return;
    }
    default:
        throw LayerError("Parameter " + std::to_string(index_) + " cannot be set as a string");
    }
}

void Param::setInt(std::int32_t value) {
    Statement& st = *st_;
    const Field& f = st.params_[index_];
    auto& buf = st.inBuffer_;
    long long scaled = value;
    for (int s = f.scale; s < 0; ++s) scaled *= 10;
    switch (f.type) {
    case SQL_SHORT:
        store<std::int16_t>(buf, f.offset, static_cast<std::int16_t>(scaled));
        break;
    case SQL_LONG:
        store<std::int32_t>(buf, f.offset, static_cast<std::int32_t>(scaled));
        break;
    case SQL_INT64:
        store<std::int64_t>(buf, f.offset, scaled);
        break;
    case SQL_DOUBLE:
        store<double>(buf, f.offset, value);
        break;
    case SQL_FLOAT:
        store<float>(buf, f.offset, static_cast<float>(value));
        break;
    default:
        // Any other parameter takes the decimal text of the number.
        setString(std::to_string(value));
        return;
    }
    setNullFlag(buf, f, false);
}

void Param::clear() {
    Statement& st = *st_;
    setNullFlag(st.inBuffer_, st.params_[index_], true);
    if (st.params_[index_].type == SQL_BLOB) st.blobParams_[index_].clear();
}

bool Param::isNull() const { return nullFlag(st_->inBuffer_, st_->params_[index_]) != 0; }

// ---- columns ------------------------------------------------------------------------------

bool Column::isNull() const {
    const Field& f = st_->columns_[index_];
    return st_->outBuffer_.empty() || nullFlag(st_->outBuffer_, f) != 0;
}

const std::string& Column::name() const { return st_->columns_[index_].name; }

std::string Column::asString() const {
    if (isNull()) return {};
    const Field& f = st_->columns_[index_];
    const auto& buf = st_->outBuffer_;
    switch (f.type) {
    case SQL_VARYING: {
        const auto len = load<std::uint16_t>(buf, f.offset);
        return std::string(reinterpret_cast<const char*>(buf.data() + f.offset + 2), len);
    }
    case SQL_TEXT: {
        // A multi-byte CHAR comes padded to its length in bytes; its text is its characters.
        const std::string padded(reinterpret_cast<const char*>(buf.data() + f.offset), f.length);
        const unsigned perChar = bytesPerChar(f.charSet);
        return perChar > 1 ? cutUtf8Chars(padded, f.length / perChar) : padded;
    }
    case SQL_SHORT:
        return scaledText(load<std::int16_t>(buf, f.offset), f.scale);
    case SQL_LONG:
        return scaledText(load<std::int32_t>(buf, f.offset), f.scale);
    case SQL_INT64:
        return scaledText(load<std::int64_t>(buf, f.offset), f.scale);
    case SQL_DOUBLE:
    case SQL_FLOAT: {
        const double d =
            f.type == SQL_DOUBLE ? load<double>(buf, f.offset) : load<float>(buf, f.offset);
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", d);
        return text;
    }
    case SQL_BOOLEAN:
        return load<unsigned char>(buf, f.offset) ? "True" : "False";
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: {
        Firebird::IUtil* util = st_->connection_->client().util();
        unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, frac = 0;
        char text[64];
        if (f.type == SQL_TYPE_DATE) {
            util->decodeDate(load<ISC_DATE>(buf, f.offset), &y, &mo, &d);
            std::snprintf(text, sizeof text, "%04u-%02u-%02u", y, mo, d);
        } else if (f.type == SQL_TYPE_TIME) {
            util->decodeTime(load<ISC_TIME>(buf, f.offset), &h, &mi, &s, &frac);
            std::snprintf(text, sizeof text, "%02u:%02u:%02u", h, mi, s);
        } else {
            const auto ts = load<ISC_TIMESTAMP>(buf, f.offset);
            util->decodeDate(ts.timestamp_date, &y, &mo, &d);
            util->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
            std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
        }
        return text;
    }
    case SQL_BLOB:
        return st_->readBlob(buf.data() + f.offset);
    default:
        throw LayerError("Column " + f.name + " cannot be read as a string");
    }
}

std::int32_t Column::asInt() const {
    if (isNull()) return 0;
    const Field& f = st_->columns_[index_];
    const auto& buf = st_->outBuffer_;
    if (f.scale == 0) {
        switch (f.type) {
        case SQL_SHORT:
            return load<std::int16_t>(buf, f.offset);
        case SQL_LONG:
            return load<std::int32_t>(buf, f.offset);
        case SQL_INT64:
            return static_cast<std::int32_t>(
                static_cast<std::uint32_t>(load<std::int64_t>(buf, f.offset)));
        default:
            break;
        }
    }
    return textToInt(asString());
}

// ---- statement ----------------------------------------------------------------------------

Statement::Statement(std::string name, Connection* connection, Transaction* transaction)
    : name_(std::move(name)), connection_(connection), transaction_(transaction) {}

Statement::~Statement() {
    try {
        close();
    } catch (...) {
    }
    unprepare();
    // Its own transaction goes with it; the transaction's destructor commits it when active.
    ownTransaction_.reset();
}

void Statement::freeCursor() noexcept {
    if (!cursor_) return;
    Status status(connection_->client());
    cursor_->close(status.get());
    if (status.failed()) cursor_->release();
    cursor_ = nullptr;
}

void Statement::setRowNull() noexcept {
    for (const Field& f : columns_) setNullFlag(outBuffer_, f, true);
}

void Statement::close() {
    if (!active_) return;
    Busy busy;
    freeCursor();
    active_ = false;
}

void Statement::unprepare() noexcept {
    if (cursor_) freeCursor();
    active_ = false;
    eof_ = true;
    if (stmt_) {
        Status status(connection_->client());
        stmt_->free(status.get());
        if (status.failed()) stmt_->release();
        stmt_ = nullptr;
    }
    fetchStatus_.reset();
    if (inMeta_) inMeta_->release();
    if (outMeta_) outMeta_->release();
    inMeta_ = outMeta_ = nullptr;
    params_.clear();
    columns_.clear();
    inBuffer_.clear();
    outBuffer_.clear();
    blobParams_.clear();
    planValid_ = false;
}

void Statement::setSql(const std::string& sql) {
    sql_ = sql;
    ++sqlGeneration_;
    unprepare();
}

void Statement::ensureConnectionAndTransaction() {
    if (!connection_) connection_ = Connection::defaultConnection();
    if (!connection_) throw LayerError("Statement " + name_ + " has no connection");
    connection_->connect();
    if (!transaction_) {
        ownTransaction_ = std::make_unique<Transaction>("tr" + name_, connection_, true);
        transaction_ = ownTransaction_.get();
    }
    if (!transaction_->connection()) transaction_->setConnection(connection_);
    transaction_->start();
}

void Statement::prepare() {
    if (prepared()) return;
    Busy busy;
    ensureConnectionAndTransaction();
    Client& fb = connection_->client();
    const std::string converted = convertPlaceholders(sql_);
    Status status(fb);
    Firebird::IStatement* st = connection_->attachment()->prepare(
        status.get(), transaction_->handle(), static_cast<unsigned>(converted.size()),
        converted.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    status.check();
    stmt_ = st;
    try {
        statementType_ = stmt_->getType(status.get());
        inMeta_ = stmt_->getInputMetadata(status.get());
        status.check();
        outMeta_ = stmt_->getOutputMetadata(status.get());
        status.check();
        params_ = describe(fb, inMeta_);
        columns_ = describe(fb, outMeta_);
        inBuffer_.assign(inMeta_->getMessageLength(status.get()), 0);
        outBuffer_.assign(outMeta_->getMessageLength(status.get()), 0);
        status.check();
    } catch (...) {
        unprepare();
        throw;
    }
    blobParams_.assign(params_.size(), {});
    for (const Field& f : params_) setNullFlag(inBuffer_, f, true);
    setRowNull();
    planValid_ = false;
}

Param Statement::param(std::size_t index) {
    if (index >= params_.size())
        throw LayerError("Parameter index " + std::to_string(index) + " out of range");
    return Param(this, index);
}

Column Statement::column(std::size_t index) const {
    if (index >= columns_.size())
        throw LayerError("Column index " + std::to_string(index) + " out of range");
    return Column(this, index);
}

Column Statement::field(const std::string& name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) return Column(this, i);
    throw LayerError("FieldName: " + name + " not found");
}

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

namespace {
// Writes each bound blob text into a new blob and puts its id into the message.
void writeBlobs(Client& fb, Firebird::IAttachment* att, Firebird::ITransaction* tr,
                const std::vector<Field>& params, const std::vector<std::string>& texts,
                std::vector<unsigned char>& buf) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Field& f = params[i];
        if (f.type != SQL_BLOB || nullFlag(buf, f) != 0) continue;
        Status status(fb);
        ISC_QUAD id{};
        Firebird::IBlob* blob = att->createBlob(status.get(), tr, &id, 0, nullptr);
        status.check();
        const std::string& text = texts[i];
        for (std::size_t pos = 0; pos < text.size() && !status.failed(); pos += 32768) {
            const std::size_t len = std::min<std::size_t>(32768, text.size() - pos);
            blob->putSegment(status.get(), static_cast<unsigned>(len), text.data() + pos);
        }
        if (status.failed()) {
            blob->cancel(status.get());
            status.raise();
        }
        blob->close(status.get());
        status.check();
        std::memcpy(buf.data() + f.offset, &id, sizeof id);
    }
}
} // namespace

Client& Statement::readyToRun() {
    // Prepared, in a started transaction (again after a commit), with the blobs of the
    // parameters written.
    prepare();
    ensureConnectionAndTransaction();
    Client& fb = connection_->client();
    writeBlobs(fb, connection_->attachment(), transaction_->handle(), params_, blobParams_,
               inBuffer_);
    return fb;
}

void Statement::execute() {
    Busy busy;
    close();
    Status status(readyToRun());
    const bool hasOutput = !columns_.empty();
    stmt_->execute(status.get(), transaction_->handle(), inMeta_, inBuffer_.data(),
                   hasOutput ? outMeta_ : nullptr, hasOutput ? outBuffer_.data() : nullptr);
    // A failed statement is undone by the server itself; earlier executes were committed on
    // their own, so nothing is pending.
    status.check();
    if (hasOutput) {
        active_ = true; // the output values count as the current row until the next close
        eof_ = false;
    }
    if (transaction_->autoCommit() && changesData()) {
        try {
            transaction_->commit();
        } catch (const Error&) {
            // A change whose commit failed must not ride along with the next commit.
            try {
                transaction_->rollback();
            } catch (const Error&) {
            }
            throw;
        }
    }
}

void Statement::open() {
    if (active_) return;
    Busy busy;
    Status status(readyToRun());
    eof_ = true;
    Firebird::IResultSet* rs = stmt_->openCursor(status.get(), transaction_->handle(), inMeta_,
                                                 inBuffer_.data(), outMeta_, 0);
    if (status.failed()) {
        setRowNull();
        status.raise();
    }
    cursor_ = rs;
    active_ = true;
    eof_ = false;
    next();
}

void Statement::next() {
    if (eof_) throw LayerError(kAtEndOfDataset);
    Busy busy;
    if (!cursor_) {
        // The output values of an executed procedure: there is no further row.
        eof_ = true;
        setRowNull();
        return;
    }
    // One status serves every fetch of the statement: a fetch is the hot path of a search, and
    // each call on a status clears it first.
    if (!fetchStatus_) fetchStatus_ = std::make_unique<Status>(connection_->client());
    Status& status = *fetchStatus_;
    const int result = cursor_->fetchNext(status.get(), outBuffer_.data());
    if (result == Firebird::IStatus::RESULT_OK) return;
    eof_ = true;
    setRowNull();
    if (status.failed()) {
        cursor_->release();
        cursor_ = nullptr;
        status.raise();
    }
    freeCursor();
}

std::string Statement::readBlob(const unsigned char* idBytes) const {
    Client& fb = connection_->client();
    ISC_QUAD id;
    std::memcpy(&id, idBytes, sizeof id);
    Status status(fb);
    Firebird::IBlob* blob =
        connection_->attachment()->openBlob(status.get(), transaction_->handle(), &id, 0, nullptr);
    status.check();
    std::string text;
    char chunk[32768];
    for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(status.get(), sizeof chunk, chunk, &got);
        if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT) {
            text.append(chunk, got);
            continue;
        }
        break;
    }
    if (status.failed()) {
        blob->release();
        status.raise();
    }
    blob->close(status.get());
    if (status.failed()) blob->release();
    return text;
}

std::string Statement::plan() {
    if (planValid_) return plan_;
    if (!prepared()) {
        plan_ = "Unprepared statement";
    } else {
        Status status(connection_->client());
        const char* text = stmt_->getPlan(status.get(), false);
        if (status.failed())
            plan_ = "PLAN ERROR!";
        else
            plan_ = normalisePlan(cutUtf8Chars(text ? text : "", kMaxPlan));
    }
    planValid_ = true;
    return plan_;
}

} // namespace quarrion::db
