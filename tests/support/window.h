// The real main window under test: built with a scripted login prompt and an error box that
// records instead of showing, and the few gestures the tests make.
#pragma once

#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarrion::test {

class TestWindow {
public:
    // Whether the constructor shows the window (its start-up runs then) or leaves it to show().
    enum Start { Now, Later };

    // No database: the login is cancelled, so that no server is needed.
    explicit TestWindow(Start start = Later) : prompt(std::string(), std::string("unused")) {
        prompt.cancel = true;
        build({}, start);
    }
    // Logged in to the database with the server's password; shown at once, the error box
    // expected to stay empty.
    explicit TestWindow(const TestDatabase& db, Start start = Now) : prompt(db.connectionString()) {
        build({}, start);
        if (start == Now) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        }
    }
    // The prompt answers with the database string and, at successive attempts, the passwords.
    TestWindow(const std::string& database, std::vector<std::string> passwords,
               const std::string& clientLibrary = db::Connection::kDefaultClientLibrary)
        : prompt(database, passwords.back()) {
        prompt.passwords = std::move(passwords);
        build(clientLibrary, Now);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Shows the window (running its start-up) and makes it the active window.
    void show() {
        form->show();
        QApplication::setActiveWindow(form.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QApplication::processEvents();
    }

    template <class T = QWidget> T* get(const char* name) const {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        if (!widget) ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name;
        return widget;
    }
    void press(const char* button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    void showPage(const char* page) { get<QTabWidget>("pgc")->setCurrentWidget(get(page)); }
    QStringList log() const {
        QString text = form->resultsLog()->toPlainText();
        if (text.endsWith('\n')) text.chop(1);
        return text.isEmpty() ? QStringList{} : text.split('\n');
    }
    void clearLog() { form->resultsLog()->clear(); }
    int loginCalls() const { return prompt.calls; }

    void importStopWords(const std::string& path) {
        showPage("tsStopWord");
        get<QLineEdit>("edtPathWordList")->setText(QString::fromStdString(path));
        clearLog();
        press("btnWordImport");
    }
    void addText(const QString& text) {
        showPage("tsTextAdd");
        get<QLineEdit>("edtMoreThanOnce")->setText("1");
        get<QPlainTextEdit>("mmoAddText")->setPlainText(text);
        clearLog();
        press("btnAddText");
    }
    void search(const QString& word) {
        showPage("tsSearch");
        get<QLineEdit>("edtSearch")->setText(word);
        clearLog();
        press("btnSearch");
    }

    ScriptedPrompt prompt;
    QStringList errors;               // what the error box would have shown, in order
    std::function<void()> atErrorBox; // called as the error box would open, when set
    std::unique_ptr<app::TForm1> form;

private:
    void build(const std::string& clientLibrary, Start start) {
        app::WindowSetup setup;
        setup.loginPrompt = &prompt;
        if (!clientLibrary.empty()) setup.clientLibrary = clientLibrary;
        setup.errorBox = [this](const QString& message) {
            errors.push_back(message);
            if (atErrorBox) atErrorBox();
        };
        form = std::make_unique<app::TForm1>(setup);
        if (start == Now) show();
    }
};

// The object name of the focused widget, "tabs" for the page control's tab strip.
inline QString focusName() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return QStringLiteral("(none)");
    if (qobject_cast<QTabBar*>(w)) return QStringLiteral("tabs");
    return w->objectName();
}

} // namespace quarrion::test

// Lets GoogleTest print Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
