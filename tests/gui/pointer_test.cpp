// The pointer over the program's modal boxes: inside a busy state (a connect, an operation)
// the database-wait pointer shows, every modal dialog or box opened then shows the normal
// pointer, and the wait pointer comes back when it closes.
#include "db/busy.h"
#include "db/errors.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using quarrion::test::TestDatabase;
using quarrion::test::TestWindow;

namespace {

// The pointer that the override stack puts over the program's windows.
QString pointer() {
    const QCursor* c = QApplication::overrideCursor();
    if (!c) return "own"; // each control's own pointer
    if (c->shape() == Qt::WaitCursor) return "wait";
    if (c->shape() == Qt::ArrowCursor) return "arrow";
    return "other";
}

// Notes the pointer at every login attempt.
class NotingPrompt : public quarrion::test::ScriptedPrompt {
public:
    NotingPrompt(const TestDatabase& db, QStringList* seen)
        : ScriptedPrompt(db.connectionString(), "wrong password"), seen_(seen) {}
    bool ask(const std::string& caption, quarrion::db::LoginValues& values) override {
        *seen_ << "login " + pointer();
        return ScriptedPrompt::ask(caption, values);
    }

private:
    QStringList* seen_;
};

TEST(Pointer, TheFailedLoginBoxesShowTheNormalPointer) {
    TestDatabase db("gui_pointer", "", TestDatabase::Kind::Empty);
    QStringList seen;
    NotingPrompt prompt(db, &seen);
    quarrion::app::WindowSetup setup;
    setup.loginPrompt = &prompt;
    setup.errorBox = [&](const QString& message) {
        seen << "box " + pointer() + (message == "Login failed" ? " Login failed" : "");
    };
    quarrion::app::TForm1 form(setup);
    form.show();
    // Three attempts inside the connect, each box over the normal pointer and the wait
    // pointer back for the next attempt; the last box comes after the connect.
    EXPECT_EQ(seen, (QStringList{"login wait", "box arrow", "login wait", "box arrow", "login wait",
                                 "box arrow", "box own Login failed"}));
    EXPECT_EQ(pointer(), "own");
}

TEST(Pointer, TheErrorBoxAndTheFileDialogInsideABusyState) {
    TestWindow g; // the login is cancelled; the real error box and file dialog are used
    quarrion::app::WindowSetup setup;
    setup.loginPrompt = &g.prompt;
    quarrion::app::TForm1 form(setup);
    form.show();
    const auto closeNextBox = [](QString* seenThen) {
        QTimer::singleShot(0, [seenThen] {
            QWidget* modal = QApplication::activeModalWidget();
            *seenThen = pointer();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            else if (auto* dialog = qobject_cast<QFileDialog*>(modal))
                dialog->reject();
            else
                ADD_FAILURE() << "no box open";
        });
    };
    QString inBox, inDialog;
    {
        const quarrion::db::Busy busy;
        ASSERT_EQ(pointer(), "wait");
        closeNextBox(&inBox);
        form.dispatch([] { throw quarrion::db::Error("refused"); });
        EXPECT_EQ(inBox, "arrow");
        EXPECT_EQ(pointer(), "wait");
        closeNextBox(&inDialog);
        form.findChild<QPushButton*>("btnSelectPath")->click();
        EXPECT_EQ(inDialog, "arrow");
        EXPECT_EQ(pointer(), "wait");
    }
    EXPECT_EQ(pointer(), "own");
    // Outside a busy state the dialog leaves every control its own pointer.
    closeNextBox(&inDialog);
    form.findChild<QPushButton*>("btnSelectPath")->click();
    EXPECT_EQ(inDialog, "own");
    EXPECT_EQ(pointer(), "own");
}

} // namespace
