// What assistive technology (screen readers, desktop automation) learns of the window through
// Qt's accessibility interfaces: every control's name, the current value of the three
// statistic labels, and of the login dialog's password never more than its mask.
#include "app/logindialog.h"
#include "tests/support/window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using quarrion::test::TestDatabase;
using quarrion::test::TestWindow;

namespace {

QString accessibleText(QObject* object, QAccessible::Text which) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(object);
    return i ? i->text(which) : QStringLiteral("(no interface)");
}

// Every interface below the root, depth first.
void collect(QAccessibleInterface* i, QList<QAccessibleInterface*>* all) {
    if (!i) return;
    all->push_back(i);
    for (int k = 0; k < i->childCount(); ++k) collect(i->child(k), all);
}

TEST(Assistive, EveryControlIsNamed) {
    TestWindow g; // the login is cancelled: the window shows its initial texts
    g.show();
    const QMap<QString, QString> names = {
        {"btnClose", "Exit"},
        {"mmoResults", "Results log"},
        {"pgc", "Pages"},
        {"tsSearch", "Search"},
        {"Label8", "Word:"},
        {"edtSearch", "Word:"},
        {"Label10", "language"},
        {"cbbLangSearch", "language"},
        {"btnSearch", "Start searching"},
        {"chkDisplayResult", "Display result"},
        {"Label9", "Result"},
        {"lstSearchResult", "Result"},
        {"mmoSearchResult", "Text of the hit"},
        {"tsStopWord", "Stop Word"},
        {"Label2", "path"},
        {"edtPathWordList", "path"},
        {"btnSelectPath", "Select file..."},
        {"Label3", "language"},
        {"cbCBLanguageWords", "language"},
        {"btnWordImport", "Start Import"},
        {"tsTextAdd", "Add Text"},
        {"Label1", "language"},
        {"cbbLang", "language"},
        {"Label11", "Multi-Insert"},
        {"edtMoreThanOnce", "Multi-Insert"},
        {"btnAddText", "Add"},
        {"Label4", "text"},
        {"mmoAddText", "text"},
        {"tsStatistic", "Statistic"},
        {"Label5", "Number of texts:"},
        {"Label6", "Number of stop words:"},
        {"Label7", "Number of key words:"},
        {"LTextCount", "Number of texts:"},
        {"LStopWordCount", "Number of stop words:"},
        {"LKeyWordCount", "Number of key words:"},
        {"btnStatRefresh", "Refresh"},
    };
    // Every control of ours that the interfaces reach is in the table, with its name; the
    // page tabs are named by their captions.
    QList<QAccessibleInterface*> all;
    collect(QAccessible::queryAccessibleInterface(g.form.get()), &all);
    QStringList reached, tabs;
    for (QAccessibleInterface* i : all) {
        if (i->role() == QAccessible::PageTab) tabs << i->text(QAccessible::Name);
        QObject* o = i->object();
        if (!o || !o->isWidgetType() || o == g.form.get()) continue;
        const QString name = o->objectName();
        // Qt's own parts name themselves; the two panels are frames with no caption of
        // their own, which a reader passes over.
        if (name.isEmpty() || name.startsWith("qt_") || name.startsWith("Scroll") ||
            name.startsWith("pnl"))
            continue;
        reached << name;
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " is not checked";
        EXPECT_EQ(i->text(QAccessible::Name), names.value(name)) << name.toStdString();
    }
    EXPECT_EQ(reached.size(), names.size()) << reached.join(' ').toStdString();
    EXPECT_EQ(tabs, (QStringList{"Search", "Stop Word", "Add Text", "Statistic"}));
    // Before the first refresh the value labels report the texts they show.
    for (const char* value : {"LTextCount", "LStopWordCount", "LKeyWordCount"})
        EXPECT_EQ(accessibleText(g.get<QLabel>(value), QAccessible::Description), value);
}

TEST(Assistive, TheStatisticLabelsReportTheirCounts) {
    TestDatabase db("gui_assistive");
    TestWindow g(db, TestWindow::Later);
    g.show();
    g.get<QTabWidget>("pgc")->setCurrentWidget(g.get("tsStatistic"));
    const auto reported = [&] {
        QStringList seen;
        for (const char* value : {"LTextCount", "LStopWordCount", "LKeyWordCount"}) {
            auto* label = g.get<QLabel>(value);
            seen << accessibleText(label, QAccessible::Name) + " " +
                        accessibleText(label, QAccessible::Description);
            EXPECT_EQ(accessibleText(label, QAccessible::Description), label->text());
        }
        return seen;
    };
    QTest::mouseClick(g.get<QPushButton>("btnStatRefresh"), Qt::LeftButton);
    EXPECT_EQ(reported(), (QStringList{"Number of texts: 0.", "Number of stop words: 0.",
                                       "Number of key words: 0."}));
    db.runIsql("execute procedure PRC_TXT_INSERT('one two three', 29, null);");
    QTest::mouseClick(g.get<QPushButton>("btnStatRefresh"), Qt::LeftButton);
    EXPECT_EQ(reported(), (QStringList{"Number of texts: 1.", "Number of stop words: 0.",
                                       "Number of key words: 3."}));
    EXPECT_TRUE(g.errors.isEmpty());
}

// A screen reader reads the password field as the stars it shows, and its text interface
// gives no character of it; the user name beside it reads in the clear.
TEST(Assistive, TheLoginPasswordIsReadAsItsMaskOnly) {
    const QString password = QStringLiteral("s3cret-Pw");
    QString value, text, characters, user;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no login dialog";
            return;
        }
        QAccessibleInterface* field =
            QAccessible::queryAccessibleInterface(dialog->findChild<QLineEdit*>("edtPassword"));
        value = field->text(QAccessible::Value);
        text = field->textInterface()->text(0, field->textInterface()->characterCount());
        for (int i = 0; i < field->textInterface()->characterCount(); ++i) {
            int start = 0, end = 0;
            characters +=
                field->textInterface()->textAtOffset(i, QAccessible::CharBoundary, &start, &end);
        }
        user = QAccessible::queryAccessibleInterface(dialog->findChild<QLineEdit*>("edtUser"))
                   ->text(QAccessible::Value);
        dialog->reject();
    });
    quarrion::app::LoginDialog dialog;
    quarrion::db::LoginValues values{"localhost:vellumdb", "SYSDBA", password.toStdString(), ""};
    EXPECT_FALSE(dialog.run("Word DB", values));
    const QString stars(password.size(), QLatin1Char('*'));
    EXPECT_EQ(value, stars);
    // The text interface gives no more than the stars (Qt gives nothing at all).
    EXPECT_TRUE(stars.startsWith(text)) << text.toStdString();
    EXPECT_TRUE(stars.startsWith(characters)) << characters.toStdString();
    EXPECT_EQ(user, "SYSDBA");
}

// An assistive client's SetFocus on a control of a hidden page brings its page up: what the
// user types then goes into a field that can be seen, not into one of a page out of sight.
TEST(Assistive, FocusGivenToAControlOfAHiddenPageBringsItsPageUp) {
    TestWindow g;
    g.show();
    const struct {
        const char* control;
        const char* page;
        const char* from; // the page shown before
    } cases[] = {{"edtPathWordList", "tsStopWord", "tsSearch"},
                 {"mmoAddText", "tsTextAdd", "tsSearch"},
                 {"btnStatRefresh", "tsStatistic", "tsTextAdd"},
                 {"edtSearch", "tsSearch", "tsStatistic"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        g.showPage(c.from);
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(g.get(c.control));
        ASSERT_TRUE(control->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::setFocusAction()));
        control->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        QApplication::processEvents();
        EXPECT_EQ(quarrion::test::focusName(), c.control);
        EXPECT_EQ(g.get<QTabWidget>("pgc")->currentWidget(), g.get(c.page));
        EXPECT_TRUE(g.get(c.control)->isVisible());
    }
}

} // namespace
