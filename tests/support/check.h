// What the window tests share: a value read back on a connection of the test's own.
#pragma once

#include "db/statement.h"
#include "tests/support/testdb.h"

#include <string>
#include <vector>

namespace quarrion::test {

// A statement on a connection of the test's own, in a transaction of its own.
struct CheckStatement {
    CheckStatement(const std::string& database, const std::string& password, const std::string& sql)
        : prompt(database, password) {
        connection.setLoginPrompt(&prompt);
        connection.connect();
        statement.setSql(sql);
    }
    ScriptedPrompt prompt;
    db::Connection connection{"CCheck"};
    db::Transaction transaction{"trCheck", &connection};
    db::Statement statement{"CCheck", &connection, &transaction};
};

// One value of a query (with an optional string parameter) on a connection of its own, made
// and gone before it returns.
inline std::string queryOne(const std::string& database, const std::string& password,
                            const std::string& sql, const std::string* param = nullptr) {
    CheckStatement check(database, password, sql);
    db::Statement& st = check.statement;
    st.prepare();
    if (param) st.param(0).setString(*param);
    st.open();
    return st.column(0).asString();
}
inline std::string queryOne(const TestDatabase& db, const std::string& sql,
                            const std::string* param = nullptr) {
    return queryOne(db.connectionString(), TestServer::password(), sql, param);
}
// Every value of a query's first column, in the order the rows come.
inline std::vector<std::string> queryAll(const TestDatabase& db, const std::string& sql) {
    CheckStatement check(db.connectionString(), TestServer::password(), sql);
    db::Statement& st = check.statement;
    st.open();
    std::vector<std::string> values;
    for (; !st.eof(); st.next()) values.push_back(st.column(0).asString());
    return values;
}
inline long countOf(const TestDatabase& db, const std::string& sql,
                    const std::string* param = nullptr) {
    return std::stol(queryOne(db, sql, param));
}

} // namespace quarrion::test
