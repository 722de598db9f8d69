// The database layer's pure text helpers: placeholders, plans, number text, UTF-8 cuts and the
// assembly of a database error's message. No server, no client library, no locale: every
// number <-> text conversion here reads and writes "." as the decimal point whatever the
// user's regional settings are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarrion::db {

// Turns each :"Name" placeholder into a positional marker "?", leaving string literals,
// quoted identifiers and comments alone. Returns the converted text; names receives the
// placeholder names in order.
std::string convertPlaceholders(const std::string& sql, std::vector<std::string>* names = nullptr);

// Normalises a plan text: every line break becomes CR LF, leading and trailing blanks, line
// breaks and control characters are removed.
std::string normalisePlan(const std::string& plan);

// Converts a column's text to an integer: trimmed; empty gives 0; a decimal integer gives its
// value; a decimal fraction its integer part (cut toward zero); anything else, and a value
// outside 32 bits, fails with ConversionError.
std::int32_t textToInt(const std::string& text);

// Reads a decimal floating-point text (trimmed; an optional sign, digits with "." as the
// decimal point, an optional exponent); anything else, and a value that is not finite, fails
// with ConversionError.
double textToDouble(const std::string& text);

// The shortest text of 15 significant digits that reads back as the value ("3.75", "1e+20").
std::string doubleText(double value);

// Decimal text of an integer with the given (negative or zero) scale: scaledText(-375, -2) is
// "-3.75".
std::string scaledText(std::int64_t value, int scale);

// Trims leading and trailing blanks and control characters (bytes up to 0x20 and 0x7F).
std::string trimControl(const std::string& s);

// Byte length of the character at s[pos] (pos < s.size()): a well-formed UTF-8 sequence's
// length, 1 for a byte that starts none.
std::size_t utf8CharLength(const std::string& s, std::size_t pos);

// Cuts s to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string cutUtf8Bytes(const std::string& s, std::size_t maxBytes);

// Cuts s to at most maxChars characters (as utf8CharLength counts them).
std::string cutUtf8Chars(const std::string& s, std::size_t maxChars);

// Assembles a database error's message:
//   "ISC ERROR CODE:<code>" CR LF, an empty line, "ISC ERROR MESSAGE:" CR LF, then each of the
//   server's lines trimmed of blanks and control characters (an empty first line and a line
//   equal to the one before it skipped), each followed by CR LF; the whole cut to its first 255
//   characters (on a UTF-8 character boundary).
// When sqlCode is -836 (an exception raised by a procedure with its own message) the message
// is that exception's own text alone: exceptionText, which the caller takes from the status.
std::string assembleDatabaseMessage(long code, int sqlCode, const std::vector<std::string>& lines,
                                    const std::string& exceptionText = {});

} // namespace quarrion::db
