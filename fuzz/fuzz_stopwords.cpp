// The stop-word file splitter: whatever the bytes, the lines hold no line break and no NUL,
// and joined by LF they give back the file up to its first NUL, without a UTF-8 byte-order
// mark at its start, with each break as one LF.
#include "fuzz/utf8check.h"
#include "ops/stopwords.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = quarrion::ops::splitStopWordFile(bytes);

    std::string kept = bytes.substr(0, bytes.find('\0'));
    if (kept.rfind("\xEF\xBB\xBF", 0) == 0) kept.erase(0, 3);
    std::string expected; // CR LF, CR and LF each become one LF
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] == '\r') {
            if (i + 1 < kept.size() && kept[i + 1] == '\n') ++i;
            expected += '\n';
        } else {
            expected += kept[i];
        }
    }
    std::string joined;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        joined += line;
        joined += '\n';
    }
    // A last line without a break of its own.
    if (!expected.empty() && expected.back() != '\n') expected += '\n';
    FUZZ_CHECK(joined == expected);
    return 0;
}
