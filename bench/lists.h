// Comma-separated option values of the benchmark tools ("15000,100000", "fox,never").
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace quarrion::bench {

// Splits at each comma without trimming: "a,,b" gives "a", "", "b", while a trailing comma adds no
// item and an empty string gives an empty list.
inline std::vector<std::string> stringList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(item);
    return out;
}

template <typename T> std::vector<T> numberList(const std::string& s) {
    std::vector<T> out;
    // std::stoul throws std::invalid_argument on an item with no leading number, such as the empty
    // one in "1,,2".
    for (const std::string& n : stringList(s)) out.push_back(static_cast<T>(std::stoul(n)));
    return out;
}

} // namespace quarrion::bench
