// Support for the tests that drive the real main window: the application object, and a
// window built with a scripted login and an error box that records instead of showing.
#pragma once

#include "app/mainwindow.h"
#include "tests/support/testdb.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quarrion::test {

// A window under test. Without a database the login is cancelled, so that no server is
// needed; with one, the prompt answers with its connection string and the server password.
struct GuiWindow {
    GuiWindow();
    explicit GuiWindow(const TestDatabase& database);
    ~GuiWindow();

    // Shows the window (running its start-up) and makes it the active window.
    void show();

    template <class T = QWidget> T* get(const char* name) const {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        if (!widget) ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name;
        return widget;
    }

    ScriptedPrompt prompt;
    QStringList errors; // what the error box would have shown, in order
    std::unique_ptr<app::TForm1> form;

private:
    void build();
};

// The object name of the focused widget, "tabs" for the page control's tab strip.
QString focusName();

} // namespace quarrion::test

// Lets GoogleTest print Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
