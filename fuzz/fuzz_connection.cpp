// Connection strings: reading any string and building it again gives the string back; a target
// built and read again is the same target unless its string is one the reading rules take for
// something else: a colon in a server name or local path, or a colon as the string's second
// character (a server name of one letter, or an empty one before a path that begins with ":")
// which makes it a drive-letter path.
#include "db/settings.h"
#include "db/text.h"
#include "fuzz/utf8check.h"

#include <cstdint>

using quarrion::db::ConnectionTarget;

namespace {
// The reading rule for a drive-letter path, by characters.
bool isDrivePath(const std::string& s) {
    if (quarrion::db::cutUtf8Chars(s, 2).size() == s.size()) return false; // two at most
    const std::size_t second = quarrion::db::utf8CharLength(s, 0);
    return s[second] == ':' && s.find(':', second + 1) == std::string::npos;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string s(reinterpret_cast<const char*>(data), size);
    const ConnectionTarget t = quarrion::db::parseConnectionString(s);
    FUZZ_CHECK(t.protocol == "TCP/IP" || t.protocol.empty());
    if (t.protocol.empty()) FUZZ_CHECK(t.server.empty());
    FUZZ_CHECK(quarrion::db::buildConnectionString(t) == s);

    // The same bytes as a target: server before the first NUL, the path after it.
    const std::size_t nul = s.find('\0');
    const std::string server = nul == std::string::npos ? s : s.substr(0, nul);
    const std::string path = nul == std::string::npos ? std::string() : s.substr(nul + 1);
    const ConnectionTarget tcp{server, path, "TCP/IP"};
    const std::string built = quarrion::db::buildConnectionString(tcp);
    if (server.find(':') == std::string::npos && !isDrivePath(built)) {
        const ConnectionTarget back = quarrion::db::parseConnectionString(built);
        FUZZ_CHECK(back.server == tcp.server && back.path == tcp.path &&
                   back.protocol == tcp.protocol);
    }
    const ConnectionTarget local{"", path, ""};
    if (path.find(':') == std::string::npos || isDrivePath(path)) {
        const ConnectionTarget back =
            quarrion::db::parseConnectionString(quarrion::db::buildConnectionString(local));
        FUZZ_CHECK(back.server.empty() && back.path == path && back.protocol.empty());
    }
    return 0;
}
