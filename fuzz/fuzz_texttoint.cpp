// The column text conversion: any text gives a value or a ConversionError, nothing else; every
// 32-bit value in decimal, with blanks or control characters around it and a fraction after
// it, reads back as itself.
#include "db/errors.h"
#include "db/statement.h"
#include "db/text.h"
#include "fuzz/utf8check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

using namespace quarrion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)db::textToInt(text);
    } catch (const db::ConversionError&) {
    }

    FuzzedDataProvider in(data, size);
    const std::int32_t value = in.ConsumeIntegral<std::int32_t>();
    const std::string before(in.ConsumeIntegralInRange(0, 3),
                             static_cast<char>(in.ConsumeIntegralInRange(1, 0x20)));
    const std::string after(in.ConsumeIntegralInRange(0, 3), '\x7F');
    std::string fraction;
    if (in.ConsumeBool()) {
        fraction = ".";
        const std::size_t n = in.ConsumeIntegralInRange(0, 30);
        for (std::size_t i = 0; i < n; ++i)
            fraction += static_cast<char>('0' + in.ConsumeIntegralInRange(0, 9));
    }
    const std::string written = before + std::to_string(value) + fraction + after;
    FUZZ_CHECK(db::textToInt(written) == value);
    if (value >= 0)
        FUZZ_CHECK(db::textToInt(before + "+" + std::to_string(value) + fraction) == value);
    return 0;
}
