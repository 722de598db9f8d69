// Connection strings read and built by the login dialog's rules.
#include "db/settings.h"

#include "db/text.h"

namespace quarrion::db {

std::string buildConnectionString(const ConnectionTarget& target) {
    if (target.protocol == "TCP/IP") return target.server + ":" + target.path;
    return target.path;
}

ConnectionTarget parseConnectionString(const std::string& s) {
    // ":" is one byte that no multi-byte UTF-8 character contains, so only the character count
    // and the position of the second character need characters.
    const std::size_t second = s.empty() ? 0 : utf8CharLength(s, 0);
    const bool moreThanTwo = cutUtf8Chars(s, 2).size() < s.size();
    if (moreThanTwo && s[second] == ':' && s.find(':', second + 1) == std::string::npos)
        return {"", s, ""}; // a drive-letter path
    const std::size_t colon = s.find(':');
    if (colon != std::string::npos) return {s.substr(0, colon), s.substr(colon + 1), "TCP/IP"};
    return {"", s, ""};
}

} // namespace quarrion::db
