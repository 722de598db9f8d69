// Cutting UTF-8 text by bytes and by characters: the result is a prefix within the limit that
// never ends inside a well-formed sequence; for well-formed text the byte cut drops only the
// character that straddles the limit and the character cut keeps exactly the limit's count.
#include "db/errors.h"
#include "db/text.h"
#include "fuzz/utf8check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

using namespace quarrion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string s = in.ConsumeRemainingBytesAsString();
    const std::vector<bool> cuts = fuzz::cutPoints(s);
    const bool wellFormed = fuzz::isWellFormed(s);

    const std::string bytes = db::cutUtf8Bytes(s, limit);
    FUZZ_CHECK(fuzz::startsWith(s, bytes));
    FUZZ_CHECK(bytes.size() <= limit || bytes == s);
    FUZZ_CHECK(bytes.size() <= std::max(limit, s.size()));
    FUZZ_CHECK(cuts[bytes.size()]);
    if (s.size() <= limit) FUZZ_CHECK(bytes == s);
    if (wellFormed && s.size() > limit) {
        FUZZ_CHECK(fuzz::isWellFormed(bytes));
        FUZZ_CHECK(bytes.size() + 4 > limit); // at most the straddling character went
        FUZZ_CHECK(bytes.size() + fuzz::wellFormedAt(s, bytes.size()) > limit);
    }

    const std::string chars = db::cutUtf8Chars(s, limit);
    FUZZ_CHECK(fuzz::startsWith(s, chars));
    FUZZ_CHECK(cuts[chars.size()]);
    FUZZ_CHECK(chars.size() <= 4 * limit);
    if (wellFormed) {
        FUZZ_CHECK(fuzz::codePoints(chars) == std::min(limit, fuzz::codePoints(s)));
    }
    return 0;
}
