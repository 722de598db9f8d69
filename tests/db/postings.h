// The shape of the text database's posting lists, checked from the outside: every list is a
// string of 10-digit pieces (Id + 2147483648) in strictly ascending order; a chunk's
// "FirstText" is its first Id; a key word's chunks hold disjoint ranges in the order of their
// "FirstText", all below its tail's "FirstText", which is at or below every Id of the tail;
// a key word with chunks has a tail. A list that breaks one of these can give a text twice,
// out of order, or not at all.
#pragma once

#include "db/connection.h"
#include "db/statement.h"

#include <cstdint>
#include <string>

namespace quarrion::test {

// "" when every posting list keeps the rules, else the first fault found.
inline std::string postingFault(db::Connection* c) {
    db::Statement st("CPostings", c);
    st.setSql(R"(SELECT "RefKeyword", 0, "FirstText", "Texts" FROM TXT_POSTING
                 UNION ALL
                 SELECT "RefKeyword", 1, "FirstText", "Texts" FROM TXT_POSTINGTAIL
                 ORDER BY 1, 2, 3)");
    std::int64_t keyword = -1;
    std::int64_t last = -1; // the last Id of the key word's lists so far (as pieces, >= 0)
    for (st.open(); !st.eof(); st.next()) {
        const std::int64_t k = st.column(0).asInt();
        const bool tail = st.column(1).asInt() == 1;
        const std::int64_t first = st.column(2).asInt() + 2147483648LL;
        const std::string texts = st.column(3).asString();
        const std::string where = "key word " + std::to_string(k) + (tail ? " tail" : " chunk") +
                                  " at " + std::to_string(first - 2147483648LL) + ": ";
        if (k != keyword) {
            keyword = k;
            last = -1;
        }
        if (texts.size() % 10 != 0) return where + "length not a multiple of 10";
        if (!tail && texts.empty()) return where + "an empty chunk";
        if (tail && first <= last) return where + "the tail starts inside a chunk";
        for (std::size_t i = 0; i < texts.size(); i += 10) {
            const std::string piece = texts.substr(i, 10);
            if (piece.find_first_not_of("0123456789") != std::string::npos)
                return where + "not a piece: " + piece;
            const std::int64_t id = std::stoll(piece);
            if (id <= last) return where + "not ascending at " + piece;
            if (i == 0 && !tail && id != first) return where + "\"FirstText\" is not its first Id";
            if (tail && id < first) return where + "below the tail's \"FirstText\"";
            last = id;
        }
    }
    // A chunk with no tail after it: the last row of a key word must be its tail.
    db::Statement orphan("COrphans", c);
    orphan.setSql(R"(SELECT Count(*) FROM (SELECT DISTINCT "RefKeyword" FROM TXT_POSTING) P
                     WHERE NOT EXISTS (SELECT 1 FROM TXT_POSTINGTAIL T
                                       WHERE T."RefKeyword" = P."RefKeyword"))");
    orphan.open();
    if (orphan.column(0).asInt() != 0) return "chunks without a tail";
    return {};
}

} // namespace quarrion::test
