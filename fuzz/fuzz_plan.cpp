// Plan normalisation: the result normalises to itself, every CR in it is followed by LF and
// every LF preceded by CR, and it neither begins nor ends with a blank or control character.
#include "db/errors.h"
#include "db/statement.h"
#include "db/text.h"
#include "fuzz/utf8check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string plan(reinterpret_cast<const char*>(data), size);
    const std::string out = quarrion::db::normalisePlan(plan);
    FUZZ_CHECK(quarrion::db::normalisePlan(out) == out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r') FUZZ_CHECK(i + 1 < out.size() && out[i + 1] == '\n');
        if (out[i] == '\n') FUZZ_CHECK(i > 0 && out[i - 1] == '\r');
    }
    const auto control = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    if (!out.empty()) FUZZ_CHECK(!control(out.front()) && !control(out.back()));
    // Only line breaks change: without them both texts are the same.
    std::string a, b;
    for (char c : quarrion::db::trimControl(plan))
        if (c != '\r' && c != '\n') a += c;
    for (char c : out)
        if (c != '\r' && c != '\n') b += c;
    FUZZ_CHECK(a == b);
    return 0;
}
