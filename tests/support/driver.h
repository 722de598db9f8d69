// What the test-only starts of the real window share (the programs the tests run as child
// processes): the login values from the environment, and lines written to standard output the
// moment they happen, the results log's among them.
#pragma once

#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "db/login.h"

#include <QString>

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarrion::test {

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Logs in as SYSDBA with QUARRION_TEST_DATABASE and QUARRION_TEST_PASSWORD; cancels when no
// database is named.
class EnvironmentPrompt : public db::LoginPrompt {
public:
    bool ask(const std::string&, db::LoginValues& values) override {
        values.database = env("QUARRION_TEST_DATABASE");
        values.user = "SYSDBA";
        values.password = env("QUARRION_TEST_PASSWORD");
        return !values.database.empty();
    }
};

// One line, its bytes as they are, flushed at once.
inline void writeLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// The window's setup: the login prompt given (none: the real login dialog), the error box
// written out as "box: <message>".
inline app::WindowSetup driverSetup(db::LoginPrompt* prompt) {
    app::WindowSetup setup;
    setup.loginPrompt = prompt;
    setup.errorBox = [](const QString& message) { writeLine("box: " + message); };
    return setup;
}

// Writes every completed line of the results log as it is appended (a cleared log starts
// again).
inline void forwardLogLines(app::ResultsLogEdit* log) {
    auto written = std::make_shared<qsizetype>(0);
    QObject::connect(log, &QPlainTextEdit::textChanged, [log, written] {
        const QString text = log->toPlainText();
        if (text.size() < *written) *written = 0;
        for (qsizetype end; (end = text.indexOf('\n', *written)) >= 0; *written = end + 1)
            writeLine(text.mid(*written, end - *written));
    });
}

} // namespace quarrion::test
