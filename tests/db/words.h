// Made-up words for the text database's tests: n written in the letters a..z, least
// significant first ("a", "b", ..., "z", "ba", ...), so that every number has its own word.
#pragma once

#include <cstdint>
#include <string>

namespace quarrion::test {

inline std::string letters(std::uint64_t n) {
    std::string s;
    do {
        s += static_cast<char>('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return s;
}

} // namespace quarrion::test
