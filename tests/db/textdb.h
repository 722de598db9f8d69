// What the text database's tests share: the languages of the stop-word lists, and a search as
// the program runs it.
#pragma once

#include "db/connection.h"
#include "db/statement.h"

#include <string>
#include <vector>

namespace quarrion::test {

inline constexpr int kEnglish = 29;
inline constexpr int kGerman = 31;

// SELECT "RefText" FROM PRC_TXT_DOSEARCH(?, ?) as the program runs it: the texts found, in the
// order the procedure gives them.
inline std::vector<int> search(db::Connection* c, const std::string& words,
                               int language = kEnglish) {
    db::Statement st("CSearch", c);
    st.setSql(R"(SELECT "RefText" FROM PRC_TXT_DOSEARCH(?, ?))");
    st.prepare();
    st.param(0).setString(words);
    st.param(1).setInt(language);
    std::vector<int> ids;
    for (st.open(); !st.eof(); st.next()) ids.push_back(st.column(0).asInt());
    return ids;
}

} // namespace quarrion::test
