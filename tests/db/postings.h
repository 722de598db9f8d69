// The shape of the text database's packed chunks, checked from the outside against the link
// index: every chunk is a string of 10-digit pieces (Id + 2147483648) in strictly ascending
// order whose first Id is its "FirstText"; a key word's chunks hold disjoint ranges in the
// order of their "FirstText"; and together they hold exactly the key word's links up to their
// last Id (the boundary). A chunk that breaks one of these makes a search give a text twice,
// out of order, or not at all.
#pragma once

#include "db/connection.h"
#include "db/statement.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarrion::test {

// "" when every key word's chunks keep the rules, else the first fault found.
inline std::string postingFault(db::Connection* c) {
    std::map<int, std::vector<std::int64_t>> packed; // key word -> its chunks' Ids, in order
    {
        db::Statement st("CChunks", c);
        st.setSql(R"(SELECT "RefKeyword", "FirstText", "Texts" FROM TXT_POSTING ORDER BY 1, 2)");
        for (st.open(); !st.eof(); st.next()) {
            const int k = st.column(0).asInt();
            const std::int64_t first = st.column(1).asInt();
            const std::string texts = st.column(2).asString();
            const std::string where =
                "key word " + std::to_string(k) + " chunk at " + std::to_string(first) + ": ";
            if (texts.empty() || texts.size() % 10 != 0) return where + "not whole pieces";
            std::vector<std::int64_t>& ids = packed[k];
            for (std::size_t i = 0; i < texts.size(); i += 10) {
                const std::string piece = texts.substr(i, 10);
                if (piece.find_first_not_of("0123456789") != std::string::npos)
                    return where + "not a piece: " + piece;
                const std::int64_t id = std::stoll(piece) - 2147483648LL;
                if (i == 0 && id != first) return where + "\"FirstText\" is not its first Id";
                if (!ids.empty() && id <= ids.back()) return where + "not ascending at " + piece;
                ids.push_back(id);
            }
        }
    }
    // The links up to each key word's boundary, in the same order.
    std::map<int, std::vector<std::int64_t>> linked;
    db::Statement st("CLinks", c);
    st.setSql(R"(SELECT "RefKeyword", "RefText" FROM TXT_KEYWORDTEXT
                 WHERE "RefKeyword" IN (SELECT "RefKeyword" FROM TXT_POSTING) ORDER BY 1, 2)");
    for (st.open(); !st.eof(); st.next()) {
        const int k = st.column(0).asInt();
        const std::int64_t id = st.column(1).asInt();
        if (id <= packed[k].back()) linked[k].push_back(id);
    }
    for (const auto& [k, ids] : packed)
        if (linked[k] != ids)
            return "key word " + std::to_string(k) + ": its chunks hold " +
                   std::to_string(ids.size()) + " Ids, its links up to the boundary " +
                   std::to_string(linked[k].size()) + " (or other ones)";
    return {};
}

} // namespace quarrion::test
