/*
 * Builds the real main window for GUI tests, with its login and error box replaced by members of
 * the fixture. A registered environment creates the QApplication before the first test and
 * destroys it after the last, so a GuiWindow must live within a test. The form reports back
 * through pointers into its GuiWindow.
 */
#include "tests/gui/gui_support.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>

namespace quarrion::test {

namespace {

// One application object for the whole test program, made before the first test.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps references to argc and argv, so both must outlive it.
        static int argc = 1;
        static char name[] = "quarrion_gui_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

GuiWindow::GuiWindow() : prompt(std::string(), std::string("unused")) {
    prompt.cancel = true;
    build();
}

GuiWindow::GuiWindow(const TestDatabase& database) : prompt(database.connectionString()) {
    build();
}

void GuiWindow::build() {
    app::WindowSetup setup;
    setup.loginPrompt = &prompt;
    setup.errorBox = [this](const QString& message) { errors.push_back(message); };
    form = std::make_unique<app::TForm1>(setup);
}

// The form goes while prompt and errors, which its setup refers to, still exist.
GuiWindow::~GuiWindow() { form.reset(); }

void GuiWindow::show() {
    form->show();
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

QString focusName() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return QStringLiteral("(none)");
    // QTabWidget creates this child itself, so it gets a fixed name here.
    if (qobject_cast<QTabBar*>(w)) return QStringLiteral("tabs");
    return w->objectName();
}

} // namespace quarrion::test
