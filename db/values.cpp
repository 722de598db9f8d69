// Reading and writing the fields of a message buffer.
#include "db/values.h"

#include "db/client.h"
#include "db/errors.h"
#include "db/status.h"
#include "db/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quarrion::db {

namespace {

constexpr unsigned kUtf8 = 4;
constexpr unsigned kUnicodeFss = 3;

bool isText(unsigned type) { return type == SQL_VARYING || type == SQL_TEXT; }

// Characters a text of the charset holds per byte of its declared length.
unsigned bytesPerChar(unsigned charSet) {
    // Used as a divisor to turn a declared byte length into characters: a UTF-8 field of 40 bytes
    // holds 10 characters, however few bytes each one takes.
    if (charSet == kUtf8) return 4;
    if (charSet == kUnicodeFss) return 3;
    return 1;
}

// Uses memcpy because a byte buffer promises no alignment or object of type T at the offset. The
// buffer must be laid out by the same metadata that the field was described from.
template <typename T> T load(const Buffer& buf, unsigned offset) {
    T v;
    std::memcpy(&v, buf.data() + offset, sizeof v);
    return v;
}

template <typename T> void store(Buffer& buf, unsigned offset, T v) {
    std::memcpy(buf.data() + offset, &v, sizeof v);
}

// Serves outOfRange, which is reached for number fields only; that is why the remaining case can
// be named DOUBLE PRECISION.
std::string typeName(const Field& f) {
    const char* base = f.type == SQL_SHORT   ? "SMALLINT"
                       : f.type == SQL_LONG  ? "INTEGER"
                       : f.type == SQL_INT64 ? "BIGINT"
                       : f.type == SQL_FLOAT ? "FLOAT"
                                             : "DOUBLE PRECISION";
    if (f.scale == 0 || f.type == SQL_FLOAT || f.type == SQL_DOUBLE) return base;
    return std::string(base) + " of scale " + std::to_string(f.scale);
}

[[noreturn]] void outOfRange(const Field& f, const std::string& value) {
    throw ConversionError("'" + value + "' is out of range for a parameter of type " + typeName(f));
}

// Stores an integer into a field of type T, when T holds it.
template <typename T>
void storeInRange(Buffer& buf, const Field& f, std::int64_t v, const std::string& value) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        outOfRange(f, value);
    store<T>(buf, f.offset, static_cast<T>(v));
}

// Stores an integer that is already in the field's scale, when the field's type holds it.
void storeScaled(Buffer& buf, const Field& f, std::int64_t scaled, const std::string& value) {
    // The value passed along is only for the error message. The 64-bit case needs no range check,
    // since scaled already has that width and the callers catch overflow while scaling.
    if (f.type == SQL_SHORT)
        storeInRange<std::int16_t>(buf, f, scaled, value);
    else if (f.type == SQL_LONG)
        storeInRange<std::int32_t>(buf, f, scaled, value);
    else
        store<std::int64_t>(buf, f.offset, scaled);
}

// Writes a plain decimal text ("-12.345") as an integer of the field's scale, exactly, rounding
// half away from zero. False when the text is not of that form (an exponent, say).
bool writeDecimal(Buffer& buf, const Field& f, const std::string& text) {
    // Gathers the digits as a positive magnitude and applies the sign last. "-12.345" at scale -2
    // splits into "12" and "345"; two places are taken, giving 1234, the dropped 5 rounds it to
    // 1235, and -1235 is stored. No floating point is involved, so no digit is lost.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    const std::size_t point = text.find('.', i);
    const std::string whole =
        text.substr(i, point == std::string::npos ? std::string::npos : point - i);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digitsOnly = [](const std::string& d) {
        return d.find_first_not_of("0123456789") == std::string::npos;
    };
    // Returning false instead of throwing lets writeString try textToDouble next, which reads an
    // exponent form and refuses text that is no number.
    if (whole.size() + fraction.size() == 0 || !digitsOnly(whole) || !digitsOnly(fraction))
        return false;
    const std::size_t places = static_cast<std::size_t>(-f.scale);
    std::int64_t value = 0;
    const auto push = [&](char digit) {
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, digit - '0', &value))
            outOfRange(f, text);
    };
    for (char d : whole) push(d);
    // Missing places are filled with zeros: "1.5" at scale -3 becomes 1500.
    for (std::size_t k = 0; k < places; ++k) push(k < fraction.size() ? fraction[k] : '0');
    // The first dropped digit alone decides the rounding. The sign is not applied yet, so adding 1
    // moves negative numbers away from zero as well.
    if (fraction.size() > places && fraction[places] >= '5' &&
        __builtin_add_overflow(value, 1, &value))
        outOfRange(f, text);
    storeScaled(buf, f, negative ? -value : value, text);
    return true;
}

bool isInteger(unsigned type) { return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64; }

void writeDouble(Buffer& buf, const Field& f, double d, const std::string& value) {
    if (f.type == SQL_DOUBLE) {
        store<double>(buf, f.offset, d);
    } else if (f.type == SQL_FLOAT) {
        // Checked before the cast, because converting a double outside float's range is undefined.
        if (std::fabs(d) > std::numeric_limits<float>::max()) outOfRange(f, value);
        store<float>(buf, f.offset, static_cast<float>(d));
    } else {
        // The integer fields hold the number times ten to the power of -scale: 150 at scale -2 is
        // stored as 15000.
        const double scaled = std::round(d * std::pow(10.0, -f.scale));
        // 2^63 is exact as a double; anything at or beyond it has no 64-bit integer.
        if (!(std::fabs(scaled) < 9223372036854775808.0)) outOfRange(f, value);
        storeScaled(buf, f, static_cast<std::int64_t>(scaled), value);
    }
}

} // namespace

std::vector<Field> describe(const Client& client, Firebird::IMessageMetadata* meta) {
    std::vector<Field> fields;
    Status status(client);
    const unsigned count = meta->getCount(&status);
    fields.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Field f;
        const char* alias = meta->getAlias(&status, i);
        f.name = alias ? alias : "";
        // The lowest bit is the NULL flag; with it cleared, the type compares equal to the plain
        // SQL_ constants used throughout.
        f.type = meta->getType(&status, i) & ~1u;
        f.subType = meta->getSubType(&status, i);
        f.scale = meta->getScale(&status, i);
        f.length = meta->getLength(&status, i);
        f.charSet = meta->getCharSet(&status, i);
        f.nullable = meta->isNullable(&status, i);
        f.offset = meta->getOffset(&status, i);
        f.nullOffset = meta->getNullOffset(&status, i);
        fields.push_back(std::move(f));
    }
    return fields;
}

// Any non-zero indicator counts as NULL, while setNull itself writes -1.
bool isNull(const Buffer& buffer, const Field& field) {
    return load<std::int16_t>(buffer, field.nullOffset) != 0;
}

void setNull(Buffer& buffer, const Field& field, bool null) {
    store<std::int16_t>(buffer, field.nullOffset, null ? -1 : 0);
}

// Each conversion finishes its checks before it stores, so a ConversionError leaves both the value
// and the NULL indicator as they were. Success clears the indicator, so a field set to NULL
// earlier needs no separate call.
bool writeString(Buffer& buf, const Field& f, const std::string& value) {
    if (isText(f.type)) {
        std::string v = value;
        const unsigned perChar = bytesPerChar(f.charSet);
        // Both cuts are needed. A 40-byte UTF-8 field takes 10 characters, so 12 ASCII letters fit
        // its bytes but must still be cut to 10; the byte cut then guarantees that the copy below
        // stays inside the field.
        if (perChar > 1) v = cutUtf8Chars(v, f.length / perChar);
        v = cutUtf8Bytes(v, f.length);
        if (f.type == SQL_VARYING) {
            // A varying text is a 16-bit byte count followed by the bytes, hence the 2 added to
            // the offset.
            store<std::uint16_t>(buf, f.offset, static_cast<std::uint16_t>(v.size()));
            std::memcpy(buf.data() + f.offset + 2, v.data(), v.size());
        } else {
            // A fixed-length text has no count, so the unused rest is filled with blanks; this
            // must come before the copy.
            std::memset(buf.data() + f.offset, ' ', f.length);
            std::memcpy(buf.data() + f.offset, v.data(), v.size());
        }
    } else if (isInteger(f.type) && f.scale == 0) {
        // An integer field of scale 0 drops a fraction, so "2.9" stores 2, whereas the scaled
        // branch rounds. Empty text gives 0 here but fails for scaled and floating fields.
        // writeInt clears the NULL indicator itself.
        writeInt(buf, f, textToInt(value));
        return true;
    } else if (isInteger(f.type)) {
        const std::string text = trimControl(value);
        // The exact decimal route goes first; the one through a double serves only forms it
        // declines, such as "1.5e2".
        if (!writeDecimal(buf, f, text)) writeDouble(buf, f, textToDouble(text), text);
    } else if (f.type == SQL_DOUBLE || f.type == SQL_FLOAT) {
        writeDouble(buf, f, textToDouble(value), trimControl(value));
    } else {
        return false;
    }
    setNull(buf, f, false);
    return true;
}

bool writeInt(Buffer& buf, const Field& f, std::int32_t value) {
    if (isInteger(f.type)) {
        std::int64_t scaled = value;
        // Multiplies by ten once per decimal place: 5 at scale -2 becomes 500. The limit is tested
        // before each step, because signed overflow is undefined.
        for (int s = f.scale; s < 0; ++s) {
            if (scaled > std::numeric_limits<std::int64_t>::max() / 10 ||
                scaled < std::numeric_limits<std::int64_t>::min() / 10)
                outOfRange(f, std::to_string(value));
            scaled *= 10;
        }
        storeScaled(buf, f, scaled, std::to_string(value));
    } else if (f.type == SQL_DOUBLE || f.type == SQL_FLOAT) {
        writeDouble(buf, f, value, std::to_string(value));
    } else {
        return false;
    }
    setNull(buf, f, false);
    return true;
}

// The caller tests isNull first, since the indicator is not looked at here. util is used by the
// date and time types only.
bool readString(const Buffer& buf, const Field& f, Firebird::IUtil* util, std::string* value) {
    switch (f.type) {
    case SQL_VARYING: {
        const auto len = load<std::uint16_t>(buf, f.offset);
        value->assign(reinterpret_cast<const char*>(buf.data() + f.offset + 2), len);
        return true;
    }
    case SQL_TEXT: {
        // A multi-byte CHAR comes padded to its length in bytes; its text is its characters.
        const std::string padded(reinterpret_cast<const char*>(buf.data() + f.offset), f.length);
        // A three-character UTF-8 CHAR is 12 bytes long, so "abc" arrives with nine blanks after
        // it; cutting to 12 / 4 = 3 characters removes them. Blanks within the declared characters
        // stay.
        const unsigned perChar = bytesPerChar(f.charSet);
        *value = perChar > 1 ? cutUtf8Chars(padded, f.length / perChar) : padded;
        return true;
    }
    case SQL_SHORT:
        *value = scaledText(load<std::int16_t>(buf, f.offset), f.scale);
        return true;
    case SQL_LONG:
        *value = scaledText(load<std::int32_t>(buf, f.offset), f.scale);
        return true;
    case SQL_INT64:
        *value = scaledText(load<std::int64_t>(buf, f.offset), f.scale);
        return true;
    case SQL_DOUBLE:
        *value = doubleText(load<double>(buf, f.offset));
        return true;
    // The float is widened to double and then written with 15 digits, so a stored 0.1 reads as
    // "0.100000001490116".
    case SQL_FLOAT:
        *value = doubleText(load<float>(buf, f.offset));
        return true;
    case SQL_BOOLEAN:
        *value = load<unsigned char>(buf, f.offset) ? "True" : "False";
        return true;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP: {
        unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, frac = 0;
        char text[64];
        if (f.type == SQL_TYPE_DATE) {
            util->decodeDate(load<ISC_DATE>(buf, f.offset), &y, &mo, &d);
            std::snprintf(text, sizeof text, "%04u-%02u-%02u", y, mo, d);
        } else if (f.type == SQL_TYPE_TIME) {
            // The fraction of a second is decoded because the call requires it, but it is left out
            // of the text, here and for timestamps.
            util->decodeTime(load<ISC_TIME>(buf, f.offset), &h, &mi, &s, &frac);
            std::snprintf(text, sizeof text, "%02u:%02u:%02u", h, mi, s);
        } else {
            const auto ts = load<ISC_TIMESTAMP>(buf, f.offset);
            util->decodeDate(ts.timestamp_date, &y, &mo, &d);
            util->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
            std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s);
        }
        *value = text;
        return true;
    }
    default:
        return false;
    }
}

bool readInt(const Buffer& buf, const Field& f, std::int32_t* value) {
    // A scaled field holds a multiplied integer, 375 for 3.75 at scale -2, which would be wrong as
    // a plain int; readString handles those.
    if (f.scale != 0) return false;
    switch (f.type) {
    case SQL_SHORT:
        *value = load<std::int16_t>(buf, f.offset);
        return true;
    case SQL_LONG:
        *value = load<std::int32_t>(buf, f.offset);
        return true;
    // A value beyond 32 bits loses its upper half: 4294967301, which is 2^32 + 5, reads as 5.
    case SQL_INT64:
        // The low 32 bits, which are the value itself whenever it fits.
        *value = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(load<std::int64_t>(buf, f.offset)));
        return true;
    default:
        return false;
    }
}

// id must point to at least sizeof(ISC_QUAD) writable bytes. A NULL field is not detected here, so
// the caller checks isNull first.
void readBlobId(const Buffer& buffer, const Field& field, void* id) {
    std::memcpy(id, buffer.data() + field.offset, sizeof(ISC_QUAD));
}

void writeBlobId(Buffer& buffer, const Field& field, const void* id) {
    std::memcpy(buffer.data() + field.offset, id, sizeof(ISC_QUAD));
    setNull(buffer, field, false);
}

} // namespace quarrion::db
