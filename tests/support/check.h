// What the window tests share: a value read back on a connection of the
// test's own, and scratch files under /tmp named for the test process.
#pragma once

#include "db/statement.h"
#include "tests/support/testdb.h"

#include <fstream>
#include <string>
#include <unistd.h>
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

inline std::string scratchPath(const std::string& name) {
    return "/tmp/quarrion-faults-" + std::to_string(getpid()) + "-" + name;
}
// Writes the bytes to a scratch file and removes it when it goes.
struct ScratchFile {
    ScratchFile(const std::string& name, const std::string& bytes) : path(scratchPath(name)) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~ScratchFile() { unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::string path;
};

} // namespace quarrion::test
