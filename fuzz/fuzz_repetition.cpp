// The repetition count: any text (as UTF-16, lone surrogates included) gives a number without
// a crash; every 32-bit value written in decimal, or in hexadecimal after "$" or "0x", with
// blanks before it, reads back as itself; a text with anything after the digits gives 1.
#include "fuzz/utf8check.h"
#include "ops/textinsert.h"

#include <QString>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    (void)quarrion::ops::repetitionCount(text);
    (void)quarrion::ops::repetitionCount(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    if (size >= 5) {
        std::int32_t value;
        std::memcpy(&value, data, 4);
        const QString blanks(data[4] % 4, ' ');
        const QString decimal = blanks + QString::number(value);
        FUZZ_CHECK(quarrion::ops::repetitionCount(decimal) == value);
        FUZZ_CHECK(quarrion::ops::repetitionCount(decimal + "x") == 1);
        if (value >= 0) {
            const QString hex = QString::number(value, 16);
            FUZZ_CHECK(quarrion::ops::repetitionCount(blanks + "$" + hex) == value);
            FUZZ_CHECK(quarrion::ops::repetitionCount(blanks + "0x" + hex.toUpper()) == value);
            FUZZ_CHECK(quarrion::ops::repetitionCount(blanks + "-$" + hex) == -value);
        }
    }
    return 0;
}
