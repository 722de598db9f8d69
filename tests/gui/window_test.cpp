// The main window without a database: layout at the design size and after resizing, focus and
// tab order, accelerators, the context menu, the actions and their wiring, the results log,
// the shell's handling of failures, and the ways to close the window. The login is
// cancelled, so the window shows its initial texts.
#include "app/anchorlayout.h"
#include "app/resultslogedit.h"
#include "db/busy.h"
#include "db/errors.h"
#include "db/statement.h"
#include "tests/support/window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using quarrion::app::ResultsLogEdit;
using quarrion::app::TForm1;
using quarrion::test::focusName;
using quarrion::test::TestWindow;

namespace {

// Gives the text a user reads on the control. Push buttons and check boxes are both abstract
// buttons, and the results log is a plain text edit. Frames, lists, combo boxes and the tab widget
// fall through to the empty string, which is why kDesign lists "" for them.
QString textOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText();
    return QString();
}

// Brings a page to the front and lets the pending events run, so that showing and laying out are
// finished before a caller reads positions or sends input.
QWidget* pageOf(TestWindow& g, const char* page) {
    auto* pgc = g.get<QTabWidget>("pgc");
    QWidget* w = g.get(page);
    pgc->setCurrentWidget(w);
    QApplication::processEvents();
    return w;
}

class WindowTest : public ::testing::Test {
protected:
    // Every test of the fixture starts with its own window, already shown and its login cancelled.
    // g.prompt.calls is therefore 1 when the test body begins.
    void SetUp() override { g.show(); }
    TestWindow g;
};

// ---- layout ------------------------------------------------------------------------------

struct Placed {
    // Controls outside the tab widget have no page to show and use nullptr.
    const char* page; // the page to show first, or nullptr
    const char* name;
    // Compared with the exact class name from the meta object, namespace included, so a derived
    // class in its place fails.
    const char* kind;
    const char* text;
    QRect rect; // for labels, which size themselves, only the position counts
};

// The rectangles are relative to the parent widget, not to the window. btnClose at y 20 lies in
// pnlControl, which starts at 297, so it appears at 317 in the window. The panels fill the window
// exactly: 456 + 293 gives the width of 749, and 297 + 58 the height of 355. mmoResults leaves one
// pixel of pnlResults free on every side.
const Placed kDesign[] = {
    {nullptr, "pnlControl", "QFrame", "", {0, 297, 749, 58}},
    {nullptr, "btnClose", "QPushButton", "Exit", {663, 20, 75, 25}},
    {nullptr, "pnlResults", "QFrame", "", {456, 0, 293, 297}},
    {nullptr, "mmoResults", "quarrion::app::ResultsLogEdit", "mmoResults", {1, 1, 291, 295}},
    {nullptr, "pgc", "QTabWidget", "", {0, 0, 456, 297}},
    {"tsSearch", "Label8", "QLabel", "Word:", {4, 0, 0, 0}},
    {"tsSearch", "edtSearch", "QLineEdit", "edtSearch", {4, 16, 181, 21}},
    {"tsSearch", "Label10", "QLabel", "&language", {195, 0, 0, 0}},
    {"tsSearch", "cbbLangSearch", "QComboBox", "", {194, 16, 145, 21}},
    {"tsSearch", "btnSearch", "QPushButton", "Start searching", {348, 12, 99, 25}},
    {"tsSearch", "chkDisplayResult", "QCheckBox", "Display result", {196, 40, 97, 17}},
    {"tsSearch", "Label9", "QLabel", "Result", {4, 44, 0, 0}},
    {"tsSearch", "lstSearchResult", "QListWidget", "", {4, 60, 121, 205}},
    {"tsSearch", "mmoSearchResult", "QPlainTextEdit", "mmoSearchResult", {144, 60, 297, 205}},
    {"tsStopWord", "Label2", "QLabel", "&path", {8, 32, 0, 0}},
    {"tsStopWord", "edtPathWordList", "QLineEdit", "edtPathWordList", {8, 48, 354, 21}},
    {"tsStopWord", "btnSelectPath", "QPushButton", "Select file...", {368, 48, 75, 22}},
    {"tsStopWord", "Label3", "QLabel", "&language", {7, 76, 0, 0}},
    {"tsStopWord", "cbCBLanguageWords", "QComboBox", "", {6, 92, 145, 21}},
    {"tsStopWord", "btnWordImport", "QPushButton", "Start &Import", {4, 120, 155, 25}},
    {"tsTextAdd", "Label1", "QLabel", "&language", {4, 0, 0, 0}},
    {"tsTextAdd", "cbbLang", "QComboBox", "", {4, 16, 145, 21}},
    {"tsTextAdd", "Label11", "QLabel", "Multi-Insert", {156, 0, 0, 0}},
    {"tsTextAdd", "edtMoreThanOnce", "QLineEdit", "edtMoreThanOnce", {156, 16, 85, 21}},
    {"tsTextAdd", "btnAddText", "QPushButton", "Add", {256, 16, 185, 25}},
    {"tsTextAdd", "Label4", "QLabel", "&text", {4, 40, 0, 0}},
    {"tsTextAdd", "mmoAddText", "QPlainTextEdit", "mmoAddText", {4, 56, 441, 209}},
    {"tsStatistic", "Label5", "QLabel", "Number of texts:", {28, 16, 0, 0}},
    {"tsStatistic", "Label6", "QLabel", "Number of stop words:", {28, 36, 0, 0}},
    {"tsStatistic", "Label7", "QLabel", "Number of key words:", {28, 56, 0, 0}},
    {"tsStatistic", "LTextCount", "QLabel", "LTextCount", {152, 16, 0, 0}},
    {"tsStatistic", "LStopWordCount", "QLabel", "LStopWordCount", {152, 36, 0, 0}},
    {"tsStatistic", "LKeyWordCount", "QLabel", "LKeyWordCount", {152, 56, 0, 0}},
    {"tsStatistic", "btnStatRefresh", "QPushButton", "Refresh", {368, 236, 75, 25}},
};

// Checks class, parent page and place of one control. For a label just the top left corner of the
// rectangle is used, which is why the tables give labels a size of 0 by 0. The text is not
// compared here, because the table for the resized window leaves it blank.
void expectPlaced(TestWindow& g, const Placed& p, const QRect& rect) {
    SCOPED_TRACE(p.name);
    if (p.page) pageOf(g, p.page);
    QWidget* w = g.get(p.name);
    // Leaves the function when the name is unknown, since everything below uses the pointer.
    ASSERT_TRUE(w);
    EXPECT_STREQ(w->metaObject()->className(), p.kind);
    if (p.page) {
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.page));
    }
    if (qobject_cast<QLabel*>(w)) {
        // A label takes the size of its text on one line.
        EXPECT_EQ(w->pos(), rect.topLeft());
        EXPECT_EQ(w->size(), w->sizeHint());
        EXPECT_EQ(w->height(), 13) << "one line of the window font";
    } else {
        EXPECT_EQ(w->geometry(), rect);
    }
}

TEST_F(WindowTest, ShowsEveryControlAtItsDesignPlaceWithItsInitialText) {
    EXPECT_EQ(g.form->windowTitle(), "Quarrion");
    EXPECT_EQ(g.form->size(), QSize(749, 355));
    EXPECT_EQ(g.form->pos(), QPoint(301, 165));
    EXPECT_FALSE(g.form->windowIcon().isNull());
    // With no minimum size the window can be made smaller than its contents, which the resize test
    // relies on when it goes down to 200 by 100.
    EXPECT_EQ(g.form->minimumSize(), QSize(0, 0));
    for (const Placed& p : kDesign) {
        expectPlaced(g, p, p.rect);
        // Still the object names for edits and texts: the cancelled login stopped the start-up
        // before it could fill them.
        EXPECT_EQ(textOf(g.get(p.name)), QString::fromLatin1(p.text)) << p.name;
    }
    for (const char* name : {"cbbLangSearch", "cbCBLanguageWords", "cbbLang"}) {
        EXPECT_EQ(g.get<QComboBox>(name)->count(), 0) << name;
        EXPECT_FALSE(g.get<QComboBox>(name)->isEditable()) << name;
    }
    EXPECT_FALSE(g.get<QCheckBox>("chkDisplayResult")->isChecked());
    EXPECT_EQ(g.get<QListWidget>("lstSearchResult")->count(), 0);
    // One current entry at a time, so that a selection stands for one hit to display.
    EXPECT_EQ(g.get<QListWidget>("lstSearchResult")->selectionMode(),
              QAbstractItemView::SingleSelection);
    // A button without focus takes no part in the tab order, so it is absent from the Stop Word
    // list in the keyboard test below.
    EXPECT_EQ(g.get<QPushButton>("btnSelectPath")->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(g.errors.isEmpty()) << "a cancelled login shows no error box";
}

TEST_F(WindowTest, PagesAreInOrderWithTheSearchPageActiveAtStart) {
    auto* pgc = g.get<QTabWidget>("pgc");
    EXPECT_EQ(pgc->tabPosition(), QTabWidget::North);
    const QStringList names{"tsSearch", "tsStopWord", "tsTextAdd", "tsStatistic"};
    const QStringList captions{"Search", "Stop Word", "Add Text", "Statistic"};
    // Asserted, because the loop asks for the widget at each of the four positions.
    ASSERT_EQ(pgc->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pgc->widget(i)->objectName(), names[i]);
        EXPECT_EQ(pgc->tabText(i), captions[i]);
    }
    EXPECT_EQ(pgc->currentWidget()->objectName(), "tsSearch");
}

TEST_F(WindowTest, TextsWrapScrollAndTakeTabAsTheyShould) {
    // The search result wraps at the width of its field and needs no bars. The log and the text to
    // add keep long lines whole, so their bars stay in place.
    struct Case {
        const char* name;
        QPlainTextEdit::LineWrapMode wrap;
        Qt::ScrollBarPolicy bars;
    } const cases[] = {
        {"mmoResults", QPlainTextEdit::NoWrap, Qt::ScrollBarAlwaysOn},
        {"mmoSearchResult", QPlainTextEdit::WidgetWidth, Qt::ScrollBarAlwaysOff},
        {"mmoAddText", QPlainTextEdit::NoWrap, Qt::ScrollBarAlwaysOn},
    };
    for (const Case& c : cases) {
        auto* t = g.get<QPlainTextEdit>(c.name);
        EXPECT_EQ(t->lineWrapMode(), c.wrap) << c.name;
        EXPECT_EQ(t->verticalScrollBarPolicy(), c.bars) << c.name;
        EXPECT_EQ(t->horizontalScrollBarPolicy(), c.bars) << c.name;
        EXPECT_FALSE(t->isReadOnly()) << c.name;
        // Tab has to leave the text instead of being typed into it; otherwise the walk through the
        // tab order would stop at the first text.
        EXPECT_TRUE(t->tabChangesFocus()) << c.name;
    }
}

// Grows the window by 100 by 50 and compares with kDesign. A control held at one edge keeps its
// distance from it, so btnClose moves from x 663 to 763. One held at both edges stretches:
// edtSearch goes from 181 to 281 in width. The bottom panel moves down by 50, from 297 to 347, and
// y 20 of btnClose inside it stays the same.
TEST_F(WindowTest, ControlsFollowTheEdgesTheyAreAnchoredTo) {
    g.form->resize(749 + 100, 355 + 50);
    QApplication::processEvents();
    const Placed grown[] = {
        {nullptr, "pnlControl", "QFrame", "", {0, 347, 849, 58}},
        {nullptr, "btnClose", "QPushButton", "", {763, 20, 75, 25}},
        {nullptr, "pnlResults", "QFrame", "", {556, 0, 293, 347}},
        {nullptr, "mmoResults", "quarrion::app::ResultsLogEdit", "", {1, 1, 291, 345}},
        {nullptr, "pgc", "QTabWidget", "", {0, 0, 556, 347}},
        {"tsSearch", "Label8", "QLabel", "", {4, 0, 0, 0}},
        {"tsSearch", "edtSearch", "QLineEdit", "", {4, 16, 281, 21}},
        {"tsSearch", "Label10", "QLabel", "", {295, 0, 0, 0}},
        {"tsSearch", "cbbLangSearch", "QComboBox", "", {294, 16, 145, 21}},
        {"tsSearch", "btnSearch", "QPushButton", "", {448, 12, 99, 25}},
        {"tsSearch", "chkDisplayResult", "QCheckBox", "", {196, 40, 97, 17}},
        {"tsSearch", "lstSearchResult", "QListWidget", "", {4, 60, 121, 255}},
        {"tsSearch", "mmoSearchResult", "QPlainTextEdit", "", {144, 60, 397, 255}},
        {"tsStopWord", "edtPathWordList", "QLineEdit", "", {8, 48, 454, 21}},
        {"tsStopWord", "btnSelectPath", "QPushButton", "", {468, 48, 75, 22}},
        {"tsStopWord", "cbCBLanguageWords", "QComboBox", "", {6, 92, 145, 21}},
        {"tsStopWord", "btnWordImport", "QPushButton", "", {4, 120, 155, 25}},
        {"tsTextAdd", "edtMoreThanOnce", "QLineEdit", "", {156, 16, 85, 21}},
        {"tsTextAdd", "btnAddText", "QPushButton", "", {256, 16, 285, 25}},
        {"tsTextAdd", "mmoAddText", "QPlainTextEdit", "", {4, 56, 541, 259}},
        {"tsStatistic", "LKeyWordCount", "QLabel", "", {152, 56, 0, 0}},
        {"tsStatistic", "btnStatRefresh", "QPushButton", "", {468, 286, 75, 25}},
    };
    for (const Placed& p : grown) expectPlaced(g, p, p.rect);

    // Made small, the window lets controls overlap; nothing takes a negative size.
    g.form->resize(200, 100);
    QApplication::processEvents();
    EXPECT_EQ(g.form->size(), QSize(200, 100));
    // The right panel keeps its width of 293 in a window of 200, so it starts at 200 - 293 = -93.
    // The bottom panel keeps its 58, which leaves 100 - 58 = 42 for the height.
    EXPECT_EQ(g.get("pnlResults")->geometry(), QRect(-93, 0, 293, 42));
    // The space left of the results panel would be -93 wide, and the width is held at 0 instead.
    EXPECT_EQ(g.get("pgc")->geometry(), QRect(0, 0, 0, 42));
}

TEST(AnchorLayout, PlacesByAnchorsAndNeverGivesANegativeSize) {
    using A = quarrion::app::AnchorLayout;
    // Each case starts from the rectangle at 10,20 with the size 100 by 50, and delta is the
    // change in the parent's size. The calculation is checked without any widgets.
    struct Case {
        A::Anchors anchors;
        QSize delta;
        QRect expected;
    } const cases[] = {
        {A::Left | A::Top, {30, 40}, {10, 20, 100, 50}},
        {A::Top | A::Right, {30, 40}, {40, 20, 100, 50}},
        {A::Left | A::Top | A::Right, {30, 40}, {10, 20, 130, 50}},
        {A::Left | A::Top | A::Bottom, {30, 40}, {10, 20, 100, 90}},
        {A::Left | A::Top | A::Right | A::Bottom, {30, 40}, {10, 20, 130, 90}},
        {A::Right | A::Bottom, {30, 40}, {40, 60, 100, 50}},
        {A::Left | A::Top | A::Right | A::Bottom, {-150, -70}, {10, 20, 0, 0}},
        {A::Right | A::Bottom, {-150, -70}, {-140, -50, 100, 50}},
    };
    // An anchor at the far side alone moves the rectangle: a delta of 30 takes x from 10 to 40.
    // Anchors at both sides stretch it, from 100 to 130. For a delta of -150 the stretched width
    // would be -50 and becomes 0, while the moved rectangle keeps its size and goes to x -140.
    for (const Case& c : cases)
        EXPECT_EQ(A::place({10, 20, 100, 50}, c.anchors, c.delta), c.expected)
            << int(c.anchors) << " by " << c.delta.width() << "," << c.delta.height();
}

// ---- keyboard ----------------------------------------------------------------------------

TEST_F(WindowTest, TabVisitsTheBottomPanelResultsTabsAndTheVisiblePageInOrder) {
    // The bottom panel, the log and the tabs come first for every page, and then the controls of
    // the page in front. Hidden pages must add nothing to the walk.
    struct Case {
        const char* page;
        QStringList order; // from btnClose on, back to it
    } const cases[] = {
        {"tsSearch",
         {"mmoResults", "tabs", "edtSearch", "btnSearch", "mmoSearchResult", "lstSearchResult",
          "cbbLangSearch", "chkDisplayResult", "btnClose"}},
        {"tsStopWord",
         {"mmoResults", "tabs", "edtPathWordList", "cbCBLanguageWords", "btnWordImport",
          "btnClose"}},
        {"tsTextAdd",
         {"mmoResults", "tabs", "mmoAddText", "cbbLang", "btnAddText", "edtMoreThanOnce",
          "btnClose"}},
        {"tsStatistic", {"mmoResults", "tabs", "btnStatRefresh", "btnClose"}},
    };
    EXPECT_EQ(focusName(), "btnClose") << "the first focus";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        pageOf(g, c.page);
        // The focus is set back to btnClose, so that both walks start from the same place whatever
        // the page change did to it.
        g.get("btnClose")->setFocus();
        QStringList forward;
        // There are as many key presses as entries, and the last entry is btnClose. The walk has
        // to close its circle in exactly that number of steps. Each key goes to whichever widget
        // has the focus at that moment.
        for (qsizetype i = 0; i < c.order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << focusName();
        }
        EXPECT_EQ(forward, c.order);
        QStringList backward;
        for (qsizetype i = 0; i < c.order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            // Prepending turns the walk round, so that the list reads in the forward direction and
            // can be compared with the order above.
            backward.prepend(focusName());
        }
        // The backward walk ends at btnClose instead of starting from it, so that name moves from
        // the end to the front. For the statistics page the result is btnClose, mmoResults, tabs,
        // btnStatRefresh.
        QStringList expectedBack = c.order;
        expectedBack.removeLast();
        expectedBack.prepend("btnClose");
        EXPECT_EQ(backward, expectedBack);
    }
}

TEST_F(WindowTest, AcceleratorsActOnTheVisiblePageOnly) {
    // A row gives the page, the control that has the focus, the key, and what must follow. Plain
    // letters are tried as well as Alt: from a button or the check box a letter works like Alt
    // with the letter, but in edtPathWordList it is ordinary input and the focus stays. Letters
    // whose mark is on a hidden page, and Alt+R on a caption without a mark, must do nothing.
    struct Case {
        const char* page;
        const char* focusFirst;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* focusAfter; // the focus afterwards
        const char* pressed;    // the action that ran, or nullptr for none
    } const cases[] = {
        {"tsSearch", "btnClose", Qt::Key_L, Qt::AltModifier, "cbbLangSearch", nullptr},
        {"tsSearch", "chkDisplayResult", Qt::Key_L, Qt::NoModifier, "cbbLangSearch", nullptr},
        {"tsSearch", "btnSearch", Qt::Key_L, Qt::NoModifier, "cbbLangSearch", nullptr},
        {"tsSearch", "btnClose", Qt::Key_P, Qt::AltModifier, "btnClose", nullptr},
        {"tsSearch", "btnClose", Qt::Key_I, Qt::AltModifier, "btnClose", nullptr},
        {"tsSearch", "btnClose", Qt::Key_T, Qt::NoModifier, "btnClose", nullptr},
        {"tsStopWord", "btnClose", Qt::Key_P, Qt::AltModifier, "edtPathWordList", nullptr},
        {"tsStopWord", "btnClose", Qt::Key_L, Qt::AltModifier, "cbCBLanguageWords", nullptr},
        {"tsStopWord", "btnClose", Qt::Key_L, Qt::NoModifier, "cbCBLanguageWords", nullptr},
        {"tsStopWord", "btnClose", Qt::Key_I, Qt::AltModifier, "btnClose", "ActWLImport"},
        {"tsStopWord", "btnWordImport", Qt::Key_I, Qt::NoModifier, "btnWordImport", "ActWLImport"},
        {"tsStopWord", "edtPathWordList", Qt::Key_L, Qt::NoModifier, "edtPathWordList", nullptr},
        {"tsTextAdd", "btnClose", Qt::Key_L, Qt::AltModifier, "cbbLang", nullptr},
        {"tsTextAdd", "btnAddText", Qt::Key_T, Qt::NoModifier, "mmoAddText", nullptr},
        {"tsTextAdd", "btnClose", Qt::Key_T, Qt::AltModifier, "mmoAddText", nullptr},
        {"tsTextAdd", "btnClose", Qt::Key_I, Qt::AltModifier, "btnClose", nullptr},
        {"tsStatistic", "btnClose", Qt::Key_L, Qt::AltModifier, "btnClose", nullptr},
        {"tsStatistic", "btnStatRefresh", Qt::Key_L, Qt::NoModifier, "btnStatRefresh", nullptr},
        {"tsStatistic", "btnStatRefresh", Qt::Key_R, Qt::AltModifier, "btnStatRefresh", nullptr},
    };
    // All actions of the list are watched, not just the expected one, so a key that sets off a
    // different handler is noticed.
    QList<QAction*> actions =
        g.get<QObject>("actlst")->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.focusFirst + " " +
                     QKeySequence(c.key | c.modifiers).toString().toStdString());
        pageOf(g, c.page);
        g.get(c.focusFirst)->setFocus();
        // New spies for every case, so that their counts start at 0 again.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAction* a : actions)
            spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_EQ(focusName(), c.focusAfter);
        for (std::size_t i = 0; i < spies.size(); ++i) {
            // With pressed as nullptr this is false for every action, and none of them may have
            // run.
            const bool expected = c.pressed && actions[qsizetype(i)]->objectName() == c.pressed;
            EXPECT_EQ(spies[i]->count(), expected ? 1 : 0)
                << actions[qsizetype(i)]->objectName().toStdString();
        }
        // A key that reached the Exit action would have closed the window and spoilt the cases
        // after it.
        EXPECT_TRUE(g.form->isVisible());
    }
}

// ---- context menu ------------------------------------------------------------------------

TEST_F(WindowTest, RightClickOpensTheExitMenuExceptInEditsAndTexts) {
    // The exit menu is a single object. The cases below compare the pointer of the open menu with
    // it to tell it from the edit menu that a text field opens.
    auto* pmControl = g.get<QMenu>("pmControl");
    ASSERT_EQ(pmControl->actions().size(), 1);
    EXPECT_EQ(pmControl->actions().first()->objectName(), "Exit2");
    EXPECT_EQ(pmControl->actions().first()->text(), "Exit");

    // The reason defaults to the mouse, so just the two rows for the keyboard have to name it.
    struct Case {
        const char* page;
        const char* name;
        bool exitMenu;
        QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse;
    } const cases[] = {
        {"tsSearch", "pnlControl", true},
        {"tsSearch", "pnlResults", true},
        {"tsSearch", "tsSearch", true},
        {"tsSearch", "Label8", true},
        {"tsSearch", "btnSearch", true},
        {"tsSearch", "cbbLangSearch", true},
        {"tsSearch", "lstSearchResult", true},
        {"tsSearch", "chkDisplayResult", true},
        {"tsSearch", "pgc", true},
        {"tsStatistic", "LTextCount", true},
        {"tsSearch", "btnClose", true, QContextMenuEvent::Keyboard},
        {"tsSearch", "edtSearch", false},
        {"tsSearch", "mmoSearchResult", false},
        {"tsSearch", "mmoResults", false},
        {"tsStopWord", "edtPathWordList", false},
        {"tsTextAdd", "edtMoreThanOnce", false},
        {"tsTextAdd", "mmoAddText", false},
        {"tsTextAdd", "mmoAddText", false, QContextMenuEvent::Keyboard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pageOf(g, c.page);
        QWidget* w = g.get(c.name);
        // In a scroll area the mouse is over the viewport, a child widget, and the event has to
        // start there to take the same way as a real click. A menu asked for by keyboard goes to
        // the control itself, which is given the focus first.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w);
            area && c.reason == QContextMenuEvent::Mouse)
            w = area->viewport(); // where the mouse lands
        if (c.reason == QContextMenuEvent::Keyboard) w->setFocus();
        const QPoint at(5, 5);
        QContextMenuEvent event(c.reason, at, w->mapToGlobal(at));
        // sendEvent() delivers the event directly, and the code after it needs the menu still
        // open. This holds as long as the menu is shown without waiting for a choice; a menu run
        // in its own event loop would block here.
        QApplication::sendEvent(w, &event);
        QWidget* popup = QApplication::activePopupWidget();
        // Must be an assertion: the cast and the close() below rely on a menu being there.
        ASSERT_TRUE(qobject_cast<QMenu*>(popup)) << "a menu opens";
        EXPECT_EQ(popup == pmControl, c.exitMenu);
        if (!c.exitMenu) {
            EXPECT_GE(static_cast<QMenu*>(popup)->actions().size(), 5) << "the edit menu";
        }
        // Closed before the next case, which would otherwise find this menu as the active popup
        // and judge the wrong one.
        popup->close();
        QApplication::processEvents();
    }
}

// ---- actions -----------------------------------------------------------------------------

TEST_F(WindowTest, ActionsCarryTheirCaptionsAndRunTheirHandlersFromTheirButtons) {
    // Connects each action with its category, its caption and the button and page it is used from.
    // The first loop checks the properties, the second clicks the buttons.
    struct Case {
        const char* action;
        const char* category;
        const char* caption;
        const char* button;
        const char* page;
    } const cases[] = {
        {"ActWLSelectFile", "WordList", "Select file...", "btnSelectPath", "tsStopWord"},
        {"ActWLImport", "WordList", "Start &Import", "btnWordImport", "tsStopWord"},
        {"ActTextAdd", "AddText", "Add", "btnAddText", "tsTextAdd"},
        {"ActStatRefresh", "Statistic", "Refresh", "btnStatRefresh", "tsStatistic"},
        {"ActSearchStart", "Search", "Start searching", "btnSearch", "tsSearch"},
        {"Actappexit", "App", "Exit", "btnClose", "tsSearch"},
    };
    // The action list holds the six actions and belongs to the window.
    ASSERT_EQ(g.get<QObject>("actlst")->parent(), g.form.get());
    EXPECT_EQ(g.get<QObject>("actlst")
                  ->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)
                  .size(),
              6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        auto* action = g.get<QAction>(c.action);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->parent(), g.get<QObject>("actlst"));
        EXPECT_EQ(action->property("category").toString(), c.category);
        EXPECT_EQ(action->text(), c.caption);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->shortcut().isEmpty());
        EXPECT_EQ(g.get<QPushButton>(c.button)->text(), c.caption);
    }

    // Each button runs its handler through its action; the handlers that reach the database
    // ask for the login again (it was cancelled at start).
    for (const Case& c : cases) {
        // Exit would close the window in the middle of the loop; the Exit test below covers it
        // with a window of its own for each way.
        if (std::string(c.action) == "Actappexit") continue;
        SCOPED_TRACE(c.action);
        pageOf(g, c.page);
        QSignalSpy triggered(g.get<QAction>(c.action), &QAction::triggered);
        bool dialogShown = false;
        if (std::string(c.action) == "ActWLSelectFile") {
            // Queued before the click, because the file dialog blocks the handler until it is
            // closed. The timer fires inside that wait, notes that the dialog is visible and
            // rejects it. Without this the click would not return.
            QTimer::singleShot(0, [&] {
                auto* dialog = g.get<QFileDialog>("dlgOpen");
                dialogShown = dialog->isVisible();
                dialog->reject();
            });
        }
        // Taken before the click, so that the check counts the new request alone and does not
        // depend on how many cases ran before.
        const int asked = g.prompt.calls;
        QTest::mouseClick(g.get(c.button), Qt::LeftButton);
        EXPECT_EQ(triggered.count(), 1);
        if (std::string(c.action) == "ActWLSelectFile") {
            EXPECT_TRUE(dialogShown) << "the file dialog opened";
        } else if (std::string(c.action) != "ActWLImport") { // the list file is read first
            EXPECT_EQ(g.prompt.calls, asked + 1) << "the login was asked again";
        }
    }
}

TEST(FileDialog, IsTheOpenDialogOfTheStopWordList) {
    TestWindow g;
    auto* dlgOpen = g.get<QFileDialog>("dlgOpen");
    EXPECT_EQ(dlgOpen->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dlgOpen->fileMode(), QFileDialog::AnyFile) << "the chosen file need not exist";
    // QFileDialog adds this suffix to a typed name that has none, so "words" becomes "words.txt".
    EXPECT_EQ(dlgOpen->defaultSuffix(), "txt");
    EXPECT_EQ(dlgOpen->nameFilters(), QStringList{"all (*)"});
    // Qt's own dialog is a widget that this program can see and close, which the test of the
    // actions depends on.
    EXPECT_TRUE(dlgOpen->testOption(QFileDialog::DontUseNativeDialog));
}

TEST(Exit, ClosesTheWindowAtOnceByEveryWay) {
    // All ways have to leave the window closed by the time the call returns, with no question in
    // between. The two keys go to whatever has the focus, so they test the first focus as well.
    struct Case {
        const char* way;
        std::function<void(TestWindow&)> close;
    } const cases[] = {
        {"Exit button",
         [](TestWindow& g) { QTest::mouseClick(g.get("btnClose"), Qt::LeftButton); }},
        {"Space on the first focus",
         [](TestWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }},
        {"Enter on the first focus",
         [](TestWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"menu item", [](TestWindow& g) { g.get<QAction>("Exit2")->trigger(); }},
        {"close box", [](TestWindow& g) { g.form->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        TestWindow g;
        g.show();
        // Asserted, since the Space and Enter cases would otherwise send their key to some other
        // control and fail for the wrong reason.
        ASSERT_EQ(focusName(), "btnClose");
        // Attached after show() and before closing, so it sees what this way sets off and nothing
        // else.
        QSignalSpy exit(g.get<QAction>("Actappexit"), &QAction::triggered);
        c.close(g);
        EXPECT_FALSE(g.form->isVisible());
        EXPECT_TRUE(g.errors.isEmpty());
        // The close box closes the window directly and skips the action. The button, its two keys
        // and the menu item Exit2 all go through Actappexit exactly once.
        EXPECT_EQ(exit.count(), std::string(c.way) == "close box" ? 0 : 1);
    }
}

// ---- results log -------------------------------------------------------------------------

TEST(ResultsLog, AppendsEachTextAsTheNewLastLine) {
    // What is added depends on how the log ends. Empty or ending in a line break, it takes the
    // text and a break after it: "one\n" and "two" give "one\ntwo\n". When the last line is open,
    // as after typing, the break goes in front and none follows: "typed" and "two" give
    // "typed\ntwo". The next text finds an open line again, so the form continues. CR LF and a
    // lone CR each count as one line break, and an empty text still adds a line.
    struct Case {
        const char* name;
        QString before;
        QStringList appended;
        QString after;
    } const cases[] = {
        {"empty log", "", {"one"}, "one\n"},
        {"after a line break", "one\n", {"two"}, "one\ntwo\n"},
        {"after a typed last line", "typed", {"two"}, "typed\ntwo"},
        {"two after a typed last line", "typed", {"two", "three"}, "typed\ntwo\nthree"},
        {"CR LF lines", "", {"a\r\nb\r\n\r\nc"}, "a\nb\n\nc\n"},
        {"LF lines", "", {"a\nb"}, "a\nb\n"},
        {"a message ending with CR LF", "", {"a\r\n", "b"}, "a\n\nb\n"},
        {"lone CR", "", {"a\rb"}, "a\nb\n"},
        {"blanks kept", "", {"  x  "}, "  x  \n"},
        {"empty text", "x\n", {""}, "x\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultsLogEdit log;
        log.setPlainText(c.before);
        // append() here is the log's own method with the rules above. The texts go in one after
        // another, so that each call meets the ending left by the one before it.
        for (const QString& t : c.appended) log.append(t);
        EXPECT_EQ(log.toPlainText(), c.after);
        EXPECT_FALSE(log.toPlainText().contains('\r'));
    }
}

TEST_F(WindowTest, TheLogTakesTheCaretToTheEndAndShowsIt) {
    auto* log = g.form->resultsLog();
    // The accessor and the search by name have to give the same widget, as the tests use both.
    ASSERT_EQ(log, g.get<ResultsLogEdit>("mmoResults"));
    // The user types at the end of the initial line, then selects part of it.
    log->setFocus();
    // Typing starts at the caret, so it goes to the end first; the initial line then reads
    // "mmoResults typed" and stays open.
    log->moveCursor(QTextCursor::End);
    QTest::keyClicks(log, " typed");
    // Selects the first three characters. If append() inserted at the caret as it stands, the new
    // line would replace them, and the beginning of the log checked below would be damaged.
    QTextCursor selection = log->textCursor();
    selection.setPosition(0);
    selection.setPosition(3, QTextCursor::KeepAnchor);
    log->setTextCursor(selection);

    // A hundred lines are far more than the field can show, so the log has to scroll to keep its
    // end in view.
    for (int i = 0; i < 100; ++i) log->append(QString("line %1").arg(i));
    EXPECT_TRUE(log->toPlainText().startsWith("mmoResults typed\nline 0\nline 1\n"));
    EXPECT_FALSE(log->textCursor().hasSelection());
    // characterCount() includes the closing separator of the last block, so the last place the
    // caret can take is one less.
    EXPECT_EQ(log->textCursor().position(), log->document()->characterCount() - 1);
    EXPECT_GT(log->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect())) << "the caret is in view";
}

// ---- hit list and failures ---------------------------------------------------------------

TEST_F(WindowTest, TheHitDisplayRunsOnEachSelectionAndOnBackspaceInAnEmptyList) {
    auto* list = g.get<QListWidget>("lstSearchResult");
    auto* log = g.form->resultsLog();
    // An empty document already counts as one block. A written line with its break makes two, and
    // every further run of the display adds one more.
    const auto lines = [&] { return log->document()->blockCount(); };
    log->clear();
    list->setFocus();

    // With an empty list there is no entry to take an id from, and the display runs with 0, which
    // the log shows as "#0".
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(lines(), 2) << "one line, then the empty last line";
    EXPECT_TRUE(log->toPlainText().contains("#0")) << log->toPlainText().toStdString();

    for (int id : {11, 12, 13}) {
        auto* item = new QListWidgetItem(QString::number(id));
        // The id travels in the user role, apart from the text. The list takes over the item with
        // addItem() and deletes it when it is cleared.
        item->setData(Qt::UserRole, id);
        list->addItem(item);
    }
    EXPECT_EQ(lines(), 2) << "filling the list runs nothing";
    list->setCurrentRow(0); // as a click does
    EXPECT_EQ(lines(), 3);
    // Each press moves to the next entry and sets off one run, so two presses take the count from
    // 3 to 5 and the current row from 0 to 2.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(lines(), 5) << "one run per entry the arrows select";
    // In a filled list Backspace goes back to the first row. The move from row 2 to row 0 and the
    // display together may add just one line, from 5 to 6.
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(lines(), 6);
    list->clear(); // the word search empties the list
    EXPECT_EQ(lines(), 6) << "emptying the list runs nothing";
    EXPECT_TRUE(g.errors.isEmpty());
}

TEST_F(WindowTest, FailuresEscapingAHandlerGoToTheErrorBoxExceptTheSilentAbort) {
    // dispatch() is the boundary that a handler's exception must not cross. Database errors, index
    // errors and other standard exceptions pass on their own message, and a thrown value that is
    // no exception, such as 42, becomes "Unknown failure". SilentAbort, the case of a cancelled
    // login, shows nothing.
    struct Case {
        const char* name;
        std::function<void()> handler;
        QStringList shown;
    } const cases[] = {
        {"silent abort", [] { throw quarrion::db::SilentAbort(); }, {}},
        {"database error",
         [] {
             // The message reaches the errorBox function with its CR LF pairs intact. They become
             // line feeds later, in the real box.
             throw quarrion::db::DatabaseError(
                 "ISC ERROR CODE:335544344\r\n\r\nISC ERROR MESSAGE:\r\nI/O error\r\n", 335544344,
                 -902);
         },
         {"ISC ERROR CODE:335544344\r\n\r\nISC ERROR MESSAGE:\r\nI/O error\r\n"}},
        {"list index",
         [] { throw quarrion::db::ListIndexError(-1); },
         {"List index out of bounds (-1)"}},
        {"other exception", [] { throw std::runtime_error("disk full"); }, {"disk full"}},
        {"not an exception", [] { throw 42; }, {"Unknown failure"}},
        {"no failure", [] {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the comparison covers this handler alone and the cases
        // without a message can expect an empty list.
        g.errors.clear();
        g.form->dispatch(c.handler);
        EXPECT_EQ(g.errors, c.shown);
    }
    EXPECT_TRUE(g.form->isVisible());
}

TEST_F(WindowTest, ACancelledLoginInAnActionShowsNothing) {
    // The text insertion prepares before anything else; the prompt cancels again.
    pageOf(g, "tsTextAdd");
    // The log is compared with its state before the click rather than with a fixed text, so the
    // test does not depend on what the start-up wrote.
    const QString before = g.form->resultsLog()->toPlainText();
    QTest::mouseClick(g.get("btnAddText"), Qt::LeftButton);
    // The first call was made by show(), the second by the button. The action has to stop there:
    // no message, no line in the log and the text still in its field.
    EXPECT_EQ(g.prompt.calls, 2);
    EXPECT_TRUE(g.errors.isEmpty());
    EXPECT_EQ(g.form->resultsLog()->toPlainText(), before);
    EXPECT_EQ(g.get<QPlainTextEdit>("mmoAddText")->toPlainText(), "mmoAddText");
}

TEST_F(WindowTest, EveryControlThatTakesTheFocusHasAName) {
    // A label whose buddy is a control names it for a screen reader too, so the buddies are
    // gathered first and looked up below.
    QSet<QWidget*> labelled;
    for (QLabel* label : g.form->findChildren<QLabel*>())
        if (label->buddy()) labelled.insert(label->buddy());
    for (QWidget* w : g.form->findChildren<QWidget*>()) {
        // Leaves out what cannot take the focus, what belongs to another window such as the file
        // dialog, and the inner parts of Qt's widgets, which are unnamed or start with "qt_".
        if (w->focusPolicy() == Qt::NoFocus || w->window() != g.form.get() ||
            w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue;
        auto* button = qobject_cast<QAbstractButton*>(w);
        // One of three things is enough: a label with this control as its buddy, an accessible
        // name, or a caption if it is a button.
        EXPECT_TRUE(labelled.contains(w) || !w->accessibleName().isEmpty() ||
                    (button && !button->text().isEmpty()))
            << w->objectName().toStdString() << " has neither a label nor an accessible name";
    }
}

TEST_F(WindowTest, DatabaseCallsShowTheWaitPointerNested) {
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        // Busy works by its lifetime: the wait pointer is there from construction to the end of
        // the scope.
        quarrion::db::Busy outer;
        ASSERT_TRUE(QApplication::overrideCursor());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            quarrion::db::Busy inner;
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        // Fails if the inner object took the pointer away while the outer one was still alive.
        // Database calls can be nested, and the pointer has to stay until the outermost has ended.
        ASSERT_TRUE(QApplication::overrideCursor());
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DefaultWordListPath, IsTheProgramsDirectoryAndWordlistTxt) {
    // The last part of the program's path is replaced. In the root directory this must leave a
    // single slash, and the dot in "a.b" belongs to a directory and must not be taken for the
    // start of a suffix.
    const std::pair<QString, QString> cases[] = {
        {"/opt/quarrion/bin/quarrion", "/opt/quarrion/bin/wordlist.txt"},
        {"/quarrion", "/wordlist.txt"},
        {"/home/a.b/q.x", "/home/a.b/wordlist.txt"},
    };
    for (const auto& [program, path] : cases)
        EXPECT_EQ(TForm1::defaultWordListPath(program), path) << program.toStdString();
}

TEST(Components, AreMadeWithTheirNamesAndSettings) {
    // The window is not shown, so no start-up has run and the values below are those set on
    // construction.
    TestWindow g;
    auto& co = g.form->connection();
    EXPECT_EQ(co.name(), "COWords");
    EXPECT_EQ(co.connectionString(), "localhost:vellumdb");
    EXPECT_EQ(co.settings().user, "SYSDBA");
    EXPECT_EQ(co.settings().loginCaption, "Word DB");
    // This is the 3 behind the count of failed logins in the start-up tests.
    EXPECT_EQ(co.settings().loginAttempts, 3);
    EXPECT_FALSE(co.connected());
    EXPECT_EQ(g.form->languageTransaction().name(), "TRWords");
    EXPECT_EQ(g.form->languageTransaction().connection(), &co);
    EXPECT_EQ(g.form->languageCursor().name(), "CLLanguageWords");
    EXPECT_EQ(g.form->languageCursor().connection(), &co);
    EXPECT_EQ(g.form->languageCursor().transaction(), &g.form->languageTransaction());
    // The query has no ORDER BY, so the selectors show the languages in the order the server
    // returns them. The start-up tests depend on this when they expect 31 before 29.
    EXPECT_EQ(g.form->languageCursor().sql(),
              "SELECT \"Id\",\"Name\" FROM TXT_LANGUAGE\nWHERE \"Id\" IN (29,31)");
    EXPECT_EQ(g.form->workStatement().name(), "CWork");
    // Unlike the language cursor, the work statement has neither a connection nor a transaction at
    // this point, so code that uses it has to supply both.
    EXPECT_EQ(g.form->workStatement().connection(), nullptr);
    EXPECT_EQ(g.form->workStatement().transaction(), nullptr);
    // Making the window also registers its connection as the default one.
    EXPECT_EQ(quarrion::db::Connection::defaultConnection(), &co);
}

} // namespace
