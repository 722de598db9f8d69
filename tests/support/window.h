// The real main window logged in to a test database through a scripted prompt, with the error
// box collected instead of shown, and the few gestures the operation tests make.
#pragma once

#include "app/mainwindow.h"
#include "app/resultslogedit.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarrion::test {

class LoggedInWindow {
public:
    // The prompt answers with the database string and, at successive attempts, the passwords.
    LoggedInWindow(const std::string& database, std::vector<std::string> passwords,
                   const std::string& clientLibrary = db::Connection::kDefaultClientLibrary)
        : prompt_(database, passwords.back()) {
        prompt_.passwords = std::move(passwords);
        app::TForm1::Setup setup;
        setup.loginPrompt = &prompt_;
        setup.clientLibrary = clientLibrary;
        setup.errorBox = [this](const QString& message) { boxes.push_back(message); };
        form = std::make_unique<app::TForm1>(setup);
        form->show();
        QApplication::processEvents();
    }
    explicit LoggedInWindow(const TestDatabase& db)
        : LoggedInWindow(db.connectionString(), {TestServer::password()}) {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
    }

    template <typename T> T* get(const char* name) const {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w) ADD_FAILURE() << "no control " << name;
        return w;
    }
    void press(const char* button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    void showPage(const char* page) {
        get<QTabWidget>("pgc")->setCurrentWidget(get<QWidget>(page));
    }
    QStringList log() const {
        QString text = form->resultsLog()->toPlainText();
        if (text.endsWith('\n')) text.chop(1);
        return text.isEmpty() ? QStringList{} : text.split('\n');
    }
    void clearLog() { form->resultsLog()->clear(); }
    int loginCalls() const { return prompt_.calls; }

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

    QStringList boxes;
    std::unique_ptr<app::TForm1> form;

private:
    ScriptedPrompt prompt_;
};

} // namespace quarrion::test
