// The values of a message buffer (a statement's parameter row or result row): the description
// of each field, and reading and writing one field by its SQL type. Text blobs are the
// statement's business (they live on the server); everything else is here. Every conversion
// between a number and its text is locale-independent, and a number that does not fit the
// field's type is a ConversionError, never a value wrapped around.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Firebird {
class IMessageMetadata;
class IUtil;
} // namespace Firebird

namespace quarrion::db {

class Client;

// The description of one parameter or column.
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

using Buffer = std::vector<unsigned char>;

// The fields of a message, as the server described them.
std::vector<Field> describe(const Client& client, Firebird::IMessageMetadata* meta);

bool isNull(const Buffer& buffer, const Field& field);
void setNull(Buffer& buffer, const Field& field, bool null);

// Writes a string: a text is cut to the declared length (in characters for multi-byte
// character sets, in bytes always, never inside a UTF-8 character); a number field takes the
// number the text spells. False for a field of another type, a blob among them (nothing
// written).
bool writeString(Buffer& buffer, const Field& field, const std::string& value);
// Writes an integer into a number field; false for a field of another type (nothing written).
bool writeInt(Buffer& buffer, const Field& field, std::int32_t value);

// Reads a field that is not NULL and not a blob as text: integers as decimal text (with their
// scale), texts unchanged, floating point with 15 significant digits, booleans as "True" or
// "False", dates and times in ISO form.
// False for a field of another type (nothing read).
bool readString(const Buffer& buffer, const Field& field, Firebird::IUtil* util,
                std::string* value);
// Reads an integer field of scale 0 (a 64-bit one as the low 32 bits of its value); false for
// any other field (nothing read).
bool readInt(const Buffer& buffer, const Field& field, std::int32_t* value);

// The blob id stored in a blob field.
void readBlobId(const Buffer& buffer, const Field& field, void* id);
void writeBlobId(Buffer& buffer, const Field& field, const void* id);

} // namespace quarrion::db
