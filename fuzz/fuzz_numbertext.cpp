// Number text of the layer: any text reads as a finite double or fails with ConversionError,
// nothing else; the text written for a finite double reads back as that double to its 15
// significant digits (short of the largest doubles, whose text rounds past them); and none of it
// depends on the locale (the target runs in C, the tests under a German locale).
#include "db/errors.h"
#include "db/text.h"
#include "fuzz/utf8check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>

using namespace quarrion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        FUZZ_CHECK(std::isfinite(db::textToDouble(text)));
    } catch (const db::ConversionError&) {
    }

    FuzzedDataProvider in(data, size);
    const double value = in.ConsumeFloatingPoint<double>();
    // Near the largest double its 15-digit text rounds beyond it, which reads as out of range.
    if (std::fabs(value) < 1e308) {
        const double back = db::textToDouble(db::doubleText(value));
        FUZZ_CHECK(std::fabs(back - value) <= std::fabs(value) * 1e-14);
    }
    const std::int64_t scaled = in.ConsumeIntegral<std::int64_t>();
    const int scale = -in.ConsumeIntegralInRange(0, 18);
    const std::string written = db::scaledText(scaled, scale);
    const double read = db::textToDouble(written);
    FUZZ_CHECK(std::fabs(read - static_cast<double>(scaled) * std::pow(10.0, scale)) <=
               std::fabs(read) * 1e-12 + 1e-300);
    return 0;
}
