// The database error message. Lines, codes and the exception text come from the input. Every
// message but a procedure's own exception (-836) begins with "ISC ERROR CODE:<code>" CR LF,
// holds at most 255 characters, ends on a character boundary of the uncut text, and is
// well-formed UTF-8 when the lines are; a -836 message is the exception text trimmed.
#include "db/errors.h"
#include "db/text.h"
#include "fuzz/utf8check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

using namespace quarrion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const long code = in.ConsumeIntegral<long>();
    const int sqlCode = in.ConsumeBool() ? -836 : in.ConsumeIntegral<int>();
    const std::string exception = in.ConsumeRandomLengthString(300);
    std::vector<std::string> lines;
    while (in.remaining_bytes() > 0) lines.push_back(in.ConsumeRandomLengthString(120));

    const std::string message = db::assembleDatabaseMessage(code, sqlCode, lines, exception);
    if (sqlCode == -836) {
        FUZZ_CHECK(message == db::trimControl(exception));
        return 0;
    }
    const std::string head =
        "ISC ERROR CODE:" + std::to_string(code) + "\r\n\r\nISC ERROR MESSAGE:\r\n";
    FUZZ_CHECK(fuzz::startsWith(message, head));

    // The uncut message, as long as the lines make it: the cut may only shorten it.
    std::string uncut = head;
    std::string previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = db::trimControl(lines[i]);
        if ((i == 0 && line.empty()) || (i > 0 && line == previous)) continue;
        uncut += line + "\r\n";
        previous = line;
    }
    FUZZ_CHECK(fuzz::startsWith(uncut, message));
    FUZZ_CHECK(fuzz::cutPoints(uncut)[message.size()]);
    bool wellFormed = true;
    for (const std::string& line : lines) wellFormed = wellFormed && fuzz::isWellFormed(line);
    if (wellFormed) {
        FUZZ_CHECK(fuzz::isWellFormed(message));
        FUZZ_CHECK(fuzz::codePoints(message) ==
                   std::min<std::size_t>(255, fuzz::codePoints(uncut)));
    }
    FUZZ_CHECK(message.size() <= 255 * 4);
    return 0;
}
