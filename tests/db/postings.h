// The shape of the text database's packed chunks, checked from the outside against the link
// index: every chunk is a string of 10-digit pieces (Id + 2147483648) in strictly ascending
// order whose first Id is its "FirstText", and lies in one segment; a key word's chunks hold
// disjoint ranges in the order of their "FirstText"; and together they hold exactly the key
// word's links of the packed segments and of the segment being packed up to its cursor, and
// nothing of any other segment. Every link is in its text's segment, and every segment with
// links has its row. A chunk that breaks one of these makes a search give a text twice, out of
// order, or not at all.
#pragma once

#include "db/connection.h"
#include "db/statement.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarrion::test {

inline std::int64_t segmentOf(std::int64_t id, std::int64_t size) {
    return id >= 0 ? id / size : -((-(id + 1)) / size) - 1;
}

// "" when every key word's chunks keep the rules, else the first fault found.
// The tables are read by their keys, as the search reads them: after a server kill Firebird 3
// can leave a data page marked empty on its pointer page, and a natural scan skips its rows.
inline std::string postingFault(db::Connection* c) {
    std::int64_t size = 0;
    {
        db::Statement st("CSize", c);
        st.setSql(R"(SELECT "SegmentSize" FROM TXT_MERGE)");
        st.open();
        size = st.column(0).asInt();
    }
    // segment -> (packed, the last key word packed when it is being packed)
    std::map<std::int64_t, std::pair<bool, std::optional<std::int64_t>>> segments;
    {
        db::Statement st("CSegments", c);
        st.setSql(R"(SELECT "Segment", "Packed", "PackedTo" FROM TXT_SEGMENT
                     PLAN (TXT_SEGMENT ORDER PK_TXT_SEGMENT) ORDER BY "Segment")");
        for (st.open(); !st.eof(); st.next()) {
            std::optional<std::int64_t> to;
            if (!st.column(2).isNull()) to = st.column(2).asInt();
            segments[st.column(0).asInt()] = {st.column(1).asInt() == 1, to};
        }
    }
    std::map<int, std::vector<std::int64_t>> packed; // key word -> its chunks' Ids, in order
    {
        db::Statement st("CChunks", c);
        st.setSql(R"(SELECT "RefKeyword", "FirstText", "Texts" FROM TXT_POSTING
                     PLAN (TXT_POSTING ORDER PK_TXT_POSTING) ORDER BY 1, 2)");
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
                if (segmentOf(id, size) != segmentOf(first, size))
                    return where + "spans two segments at " + piece;
                if (!ids.empty() && id <= ids.back()) return where + "not ascending at " + piece;
                ids.push_back(id);
            }
        }
    }
    // The links that belong in chunks, in the same order.
    std::map<int, std::vector<std::int64_t>> expected;
    db::Statement st("CLinks", c);
    st.setSql(R"(SELECT "Segment", "RefKeyword", "RefText" FROM TXT_KEYWORDTEXT
                 WHERE "Segment" >= -2147483648
                 PLAN SORT (TXT_KEYWORDTEXT INDEX (PK_TXT_KEYWORDTEXT))
                 ORDER BY "RefKeyword", "RefText")");
    for (st.open(); !st.eof(); st.next()) {
        const std::int64_t segment = st.column(0).asInt();
        const int k = st.column(1).asInt();
        const std::int64_t id = st.column(2).asInt();
        const std::string where = "link " + std::to_string(k) + "/" + std::to_string(id) + ": ";
        if (segment != segmentOf(id, size))
            return where + "in segment " + std::to_string(segment) + ", not its text's";
        const auto s = segments.find(segment);
        if (s == segments.end()) return where + "its segment has no row";
        if (s->second.first || (s->second.second && k <= *s->second.second))
            expected[k].push_back(id);
    }
    for (const auto& [k, ids] : expected) packed[k]; // a key word with no chunk shows too
    for (const auto& [k, ids] : packed)
        if (expected[k] != ids)
            return "key word " + std::to_string(k) + ": its chunks hold " +
                   std::to_string(ids.size()) + " Ids, its links of the packed parts " +
                   std::to_string(expected[k].size()) + " (or other ones)";
    return {};
}

} // namespace quarrion::test
