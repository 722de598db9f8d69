#include "app/mainwindow.h"

#include "app/anchorlayout.h"
#include "app/hitselection.h"
#include "app/keyboard.h"
#include "app/logindialog.h"
#include "app/normalpointer.h"
#include "app/operationgate.h"
#include "app/resultslogedit.h"
#include "db/busy.h"
#include "db/errors.h"
#include "db/statement.h"
#include "ops/encoding.h"
#include "ops/language.h"
#include "ops/search.h"
#include "ops/sql.h"
#include "ops/statistics.h"
#include "ops/stopwords.h"
#include "ops/textinsert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <limits>
#include <optional>

namespace quarrion::app {

namespace {

using A = AnchorLayout;
constexpr A::Anchors kLeftTop = A::Left | A::Top;
constexpr A::Anchors kTopRight = A::Top | A::Right;
constexpr A::Anchors kLeftTopRight = A::Left | A::Top | A::Right;
constexpr A::Anchors kLeftTopBottom = A::Left | A::Top | A::Bottom;
constexpr A::Anchors kAll = A::Left | A::Top | A::Right | A::Bottom;
constexpr A::Anchors kRightBottom = A::Right | A::Bottom;

// Design sizes of the regions and of the inside of a page.
constexpr QSize kClient{TForm1::kDesignWidth, TForm1::kDesignHeight};
constexpr QSize kControlPanel{TForm1::kDesignWidth, 58};
constexpr QSize kResultsPanel{293, 297};
constexpr QSize kPageControl{456, 297};
constexpr QSize kPage{448, 269};

AnchorLayout* anchorLayoutOf(QWidget* container) {
    return static_cast<AnchorLayout*>(container->layout());
}

QLineEdit* createEdit(QWidget* parent, const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(std::numeric_limits<int>::max());
    edit->setCursorPosition(0); // shows the start of a text longer than the field
    return edit;
}

QComboBox* createSelector(QWidget* parent, const char* name) {
    auto* selector = new QComboBox(parent);
    selector->setObjectName(QString::fromLatin1(name));
    selector->setEditable(false);
    // A right click on a selector opens the window's menu.
    selector->setContextMenuPolicy(Qt::NoContextMenu);
    return selector;
}

QPlainTextEdit* setUpText(QPlainTextEdit* text, const char* name, bool wrapped,
                          Qt::ScrollBarPolicy scrollBars) {
    text->setObjectName(QString::fromLatin1(name));
    text->setPlainText(QString::fromLatin1(name));
    text->setLineWrapMode(wrapped ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    text->setHorizontalScrollBarPolicy(scrollBars);
    text->setVerticalScrollBarPolicy(scrollBars);
    text->setTabChangesFocus(true);
    return text;
}

// Forwards failed login attempts to the window's error box.
class ErrorBoxReporter : public db::ErrorReporter {
public:
    explicit ErrorBoxReporter(std::function<void(const QString&)> show) : show_(std::move(show)) {}
    void report(const std::string& message) override { show_(ops::fromBytes(message)); }

private:
    std::function<void(const QString&)> show_;
};

// The login prompt once the program is ending: cancelled without being shown.
class EndingPrompt : public db::LoginPrompt {
public:
    EndingPrompt(db::LoginPrompt& prompt, const OperationGate& gate)
        : prompt_(prompt), gate_(gate) {}
    bool ask(const std::string& caption, db::LoginValues& values) override {
        return !gate_.ending() && prompt_.ask(caption, values);
    }

private:
    db::LoginPrompt& prompt_;
    const OperationGate& gate_;
};

} // namespace

TForm1::TForm1(Setup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quarrion"));
    setWindowIcon(QIcon(QStringLiteral(":/quarrion.png")));
    // The desktop's sans font, 11 pixels high: a 13-pixel line as the layout assumes. Its
    // semi-condensed face comes closest to the widths the captions were laid out for.
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    windowFont.setStretch(QFont::SemiCondensed);
    setFont(windowFont);

    createComponents();
    createActions();
    createRegions();
    createSearchPage();
    createStopWordPage();
    createTextAddPage();
    createStatisticPage();
    createMenu();
    setTabOrder();

    pgc->setCurrentWidget(tsSearch);
    // Only the controls of the visible page take the focus from the keyboard; one of a hidden
    // page that is given the focus another way (an assistive client's SetFocus action) brings
    // its page up, so that what the user types goes into a field that can be seen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* w = now; w && w != pgc; w = w->parentWidget())
            if (pgc->indexOf(w) >= 0 && pgc->currentWidget() != w) pgc->setCurrentWidget(w);
    });
    resize(kDesignWidth, kDesignHeight);
    move(kDesignLeft, kDesignTop);
    btnClose->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1() {
    // The database components go in the reverse order of their creation.
    CWork.reset();
    CLLanguageWords.reset();
    COWords.reset();
    TRWords.reset();
    db::Busy::setHooks({}, {});
}

void TForm1::createComponents() {
    // The database-wait pointer shows over the program's windows during every database call.
    db::Busy::setHooks([] { QApplication::setOverrideCursor(Qt::WaitCursor); },
                       [] { QApplication::restoreOverrideCursor(); });

    gate_ = std::make_unique<OperationGate>(this);
    keyboard_ = new KeyboardRules([this] { return pgc->currentWidget(); },
                                  [this] { dispatch([this] { lstSearchResultClick(); }); }, this);
    if (!setup_.loginPrompt) {
        ownPrompt_ = std::make_unique<DialogLoginPrompt>();
        setup_.loginPrompt = ownPrompt_.get();
    }
    prompt_ = std::make_unique<EndingPrompt>(*setup_.loginPrompt, *gate_);
    reporter_ = std::make_unique<ErrorBoxReporter>([this](const QString& m) { showFailure(m); });

    TRWords = std::make_unique<db::Transaction>("TRWords");
    COWords =
        std::make_unique<db::Connection>("COWords", db::ConnectionSettings{}, setup_.clientLibrary);
    COWords->setLoginPrompt(prompt_.get());
    COWords->setErrorReporter(reporter_.get());
    // An exit signal during a connect attempt ends it at once, not after its timeout.
    connectProgress_ =
        std::make_unique<ConnectingWindowProgress>([this] { return gate_->ending(); });
    COWords->setConnectProgress(connectProgress_.get());
    TRWords->setConnection(COWords.get());
    CLLanguageWords =
        std::make_unique<db::Statement>("CLLanguageWords", COWords.get(), TRWords.get());
    CLLanguageWords->setSql(ops::sql::Languages::kSql);
    CWork = std::make_unique<db::Statement>("CWork");

    // Qt's file dialog writes its history, last directory and layout into the user's Qt
    // settings (QtProject.conf) when it is destroyed, opened or not. The program keeps no
    // settings: Qt's user settings are sent where no file can ever be made (/dev/null is no
    // directory), so nothing is written there, and nothing of other programs' is read.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    dlgOpen = new QFileDialog(this);
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
    dlgOpen->setOption(QFileDialog::DontUseNativeDialog);
    dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    dlgOpen->setFileMode(QFileDialog::AnyFile); // the chosen file need not exist
    dlgOpen->setDefaultSuffix(QStringLiteral("txt"));
    dlgOpen->setNameFilter(QStringLiteral("all (*)"));
}

QAction* TForm1::createAction(const char* name, const char* category, const QString& caption,
                              void (TForm1::*handler)()) {
    auto* action = new QAction(caption, actlst);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", QString::fromLatin1(category));
    connect(action, &QAction::triggered, this,
            [this, handler] { dispatch([this, handler] { (this->*handler)(); }); });
    return action;
}

void TForm1::createActions() {
    // The action list owns the six actions; the window owns the list.
    actlst = new QObject(this);
    actlst->setObjectName(QStringLiteral("actlst"));
    ActWLSelectFile = createAction("ActWLSelectFile", "WordList", QStringLiteral("Select file..."),
                                   &TForm1::ActWLSelectFileExecute);
    ActWLImport = createAction("ActWLImport", "WordList", QStringLiteral("Start &Import"),
                               &TForm1::ActWLImportExecute);
    Actappexit =
        createAction("Actappexit", "App", QStringLiteral("Exit"), &TForm1::ActappexitExecute);
    ActTextAdd =
        createAction("ActTextAdd", "AddText", QStringLiteral("Add"), &TForm1::ActTextAddExecute);
    ActStatRefresh = createAction("ActStatRefresh", "Statistic", QStringLiteral("Refresh"),
                                  &TForm1::ActStatRefreshExecute);
    ActSearchStart = createAction("ActSearchStart", "Search", QStringLiteral("Start searching"),
                                  &TForm1::ActSearchStartExecute);
}

QPushButton* TForm1::createButton(QWidget* parent, const char* name, QAction* action) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Enter presses a focused button as Space does.
    button->setAutoDefault(true);
    connect(action, &QAction::changed, button,
            [button, action] { button->setText(action->text()); });
    connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
    keyboard_->watchButton(button);
    return button;
}

QLabel* TForm1::createLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

void TForm1::createRegions() {
    auto* client = new AnchorLayout(this, kClient);

    pnlControl = new QFrame(this);
    pnlControl->setObjectName(QStringLiteral("pnlControl"));
    pnlControl->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlControl->setLineWidth(1);
    client->add(pnlControl,
                QRect(QPoint(0, kClient.height() - kControlPanel.height()), kControlPanel),
                A::Left | A::Right | A::Bottom);
    auto* control = new AnchorLayout(pnlControl, kControlPanel);
    btnClose = createButton(pnlControl, "btnClose", Actappexit);
    control->add(btnClose, {663, 20, 75, 25}, kTopRight);

    pnlResults = new QFrame(this);
    pnlResults->setObjectName(QStringLiteral("pnlResults"));
    pnlResults->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlResults->setLineWidth(1);
    client->add(pnlResults,
                QRect(QPoint(kClient.width() - kResultsPanel.width(), 0), kResultsPanel),
                A::Top | A::Right | A::Bottom);
    auto* results = new AnchorLayout(pnlResults, kResultsPanel);
    mmoResults = new ResultsLogEdit(pnlResults);
    setUpText(mmoResults, "mmoResults", false, Qt::ScrollBarAlwaysOn);
    mmoResults->setAccessibleName(tr("Results log"));
    results->add(mmoResults, {1, 1, 291, 295}, kAll);
    log_ = std::make_unique<GatedLog>(*mmoResults, *gate_);

    pgc = new QTabWidget(this);
    pgc->setObjectName(QStringLiteral("pgc"));
    pgc->setTabPosition(QTabWidget::North);
    pgc->setAccessibleName(tr("Pages"));
    client->add(pgc, QRect(QPoint(0, 0), kPageControl), kAll);
}

QWidget* TForm1::createPage(const char* name, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    pgc->addTab(page, caption);
    page->setAccessibleName(caption);
    // A page grows with its page control; measuring on the page control keeps the controls
    // at their design places whatever frame the style draws around the pages.
    auto* layout = new AnchorLayout(page, kPage);
    layout->measureOn(pgc, kPageControl);
    return page;
}

void TForm1::createSearchPage() {
    tsSearch = createPage("tsSearch", QStringLiteral("Search"));
    AnchorLayout* l = anchorLayoutOf(tsSearch);

    Label8 = createLabel(tsSearch, "Label8", QStringLiteral("Word:"));
    edtSearch = createEdit(tsSearch, "edtSearch", QStringLiteral("edtSearch"));
    Label8->setBuddy(edtSearch);
    Label10 = createLabel(tsSearch, "Label10", QStringLiteral("&language"));
    cbbLangSearch = createSelector(tsSearch, "cbbLangSearch");
    Label10->setBuddy(cbbLangSearch);
    btnSearch = createButton(tsSearch, "btnSearch", ActSearchStart);
    chkDisplayResult = new QCheckBox(QStringLiteral("Display result"), tsSearch);
    chkDisplayResult->setObjectName(QStringLiteral("chkDisplayResult"));
    chkDisplayResult->setChecked(false);
    keyboard_->watchButton(chkDisplayResult);
    Label9 = createLabel(tsSearch, "Label9", QStringLiteral("Result"));
    lstSearchResult = new QListWidget(tsSearch);
    lstSearchResult->setObjectName(QStringLiteral("lstSearchResult"));
    lstSearchResult->setSelectionMode(QAbstractItemView::SingleSelection);
    Label9->setBuddy(lstSearchResult);
    // A list view does not take its name from its label.
    lstSearchResult->setAccessibleName(Label9->text());
    mmoSearchResult =
        setUpText(new QPlainTextEdit(tsSearch), "mmoSearchResult", true, Qt::ScrollBarAlwaysOff);
    mmoSearchResult->setAccessibleName(tr("Text of the hit"));

    l->add(Label8, {4, 0, 29, 13}, kLeftTop, true);
    l->add(edtSearch, {4, 16, 181, 21}, kLeftTopRight);
    l->add(Label10, {195, 0, 44, 13}, kTopRight, true);
    l->add(cbbLangSearch, {194, 16, 145, 21}, kTopRight);
    l->add(btnSearch, {348, 12, 99, 25}, kTopRight);
    l->add(chkDisplayResult, {196, 40, 97, 17}, kLeftTop);
    l->add(Label9, {4, 44, 30, 13}, kLeftTop, true);
    l->add(lstSearchResult, {4, 60, 121, 205}, kLeftTopBottom);
    l->add(mmoSearchResult, {144, 60, 297, 205}, kAll);

    // The hit display runs on every selection the user makes in the hit list, and again on a
    // click, Enter or Space on the selected entry.
    connect(new HitSelection(lstSearchResult), &HitSelection::chosen, this,
            [this] { dispatch([this] { lstSearchResultClick(); }); });
    keyboard_->watchHitList(lstSearchResult);
}

void TForm1::createStopWordPage() {
    tsStopWord = createPage("tsStopWord", QStringLiteral("Stop Word"));
    AnchorLayout* l = anchorLayoutOf(tsStopWord);

    Label2 = createLabel(tsStopWord, "Label2", QStringLiteral("&path"));
    edtPathWordList = createEdit(tsStopWord, "edtPathWordList", QStringLiteral("edtPathWordList"));
    Label2->setBuddy(edtPathWordList);
    btnSelectPath = createButton(tsStopWord, "btnSelectPath", ActWLSelectFile);
    btnSelectPath->setFocusPolicy(Qt::NoFocus);
    btnSelectPath->setAutoDefault(false);
    Label3 = createLabel(tsStopWord, "Label3", QStringLiteral("&language"));
    cbCBLanguageWords = createSelector(tsStopWord, "cbCBLanguageWords");
    Label3->setBuddy(cbCBLanguageWords);
    btnWordImport = createButton(tsStopWord, "btnWordImport", ActWLImport);

    l->add(Label2, {8, 32, 21, 13}, kLeftTop, true);
    l->add(edtPathWordList, {8, 48, 354, 21}, kLeftTopRight);
    l->add(btnSelectPath, {368, 48, 75, 22}, kTopRight);
    l->add(Label3, {7, 76, 44, 13}, kLeftTop, true);
    l->add(cbCBLanguageWords, {6, 92, 145, 21}, kLeftTop);
    l->add(btnWordImport, {4, 120, 155, 25}, kLeftTop);
}

void TForm1::createTextAddPage() {
    tsTextAdd = createPage("tsTextAdd", QStringLiteral("Add Text"));
    AnchorLayout* l = anchorLayoutOf(tsTextAdd);

    Label1 = createLabel(tsTextAdd, "Label1", QStringLiteral("&language"));
    cbbLang = createSelector(tsTextAdd, "cbbLang");
    Label1->setBuddy(cbbLang);
    Label11 = createLabel(tsTextAdd, "Label11", QStringLiteral("Multi-Insert"));
    edtMoreThanOnce = createEdit(tsTextAdd, "edtMoreThanOnce", QStringLiteral("edtMoreThanOnce"));
    Label11->setBuddy(edtMoreThanOnce);
    btnAddText = createButton(tsTextAdd, "btnAddText", ActTextAdd);
    Label4 = createLabel(tsTextAdd, "Label4", QStringLiteral("&text"));
    mmoAddText =
        setUpText(new QPlainTextEdit(tsTextAdd), "mmoAddText", false, Qt::ScrollBarAlwaysOn);
    Label4->setBuddy(mmoAddText);
    keyboard_->watchEditor(mmoAddText);

    l->add(Label1, {4, 0, 44, 13}, kLeftTop, true);
    l->add(cbbLang, {4, 16, 145, 21}, kLeftTop);
    l->add(Label11, {156, 0, 51, 13}, kLeftTop, true);
    l->add(edtMoreThanOnce, {156, 16, 85, 21}, kLeftTop);
    l->add(btnAddText, {256, 16, 185, 25}, kLeftTopRight);
    l->add(Label4, {4, 40, 17, 13}, kLeftTop, true);
    l->add(mmoAddText, {4, 56, 441, 209}, kAll);
}

void TForm1::createStatisticPage() {
    tsStatistic = createPage("tsStatistic", QStringLiteral("Statistic"));
    AnchorLayout* l = anchorLayoutOf(tsStatistic);

    Label5 = createLabel(tsStatistic, "Label5", QStringLiteral("Number of texts:"));
    Label6 = createLabel(tsStatistic, "Label6", QStringLiteral("Number of stop words:"));
    Label7 = createLabel(tsStatistic, "Label7", QStringLiteral("Number of key words:"));
    LTextCount = createLabel(tsStatistic, "LTextCount", QStringLiteral("LTextCount"));
    LStopWordCount = createLabel(tsStatistic, "LStopWordCount", QStringLiteral("LStopWordCount"));
    LKeyWordCount = createLabel(tsStatistic, "LKeyWordCount", QStringLiteral("LKeyWordCount"));
    // Assistive technology reads each value label as its caption (the name) and its current
    // text (the description, kept by the statistics as they fill the label).
    const std::pair<QLabel*, QLabel*> values[] = {
        {LTextCount, Label5}, {LStopWordCount, Label6}, {LKeyWordCount, Label7}};
    for (const auto& [value, caption] : values) {
        value->setAccessibleName(caption->text());
        value->setAccessibleDescription(value->text());
    }
    btnStatRefresh = createButton(tsStatistic, "btnStatRefresh", ActStatRefresh);

    l->add(Label5, {28, 16, 77, 13}, kLeftTop, true);
    l->add(Label6, {28, 36, 106, 13}, kLeftTop, true);
    l->add(Label7, {28, 56, 103, 13}, kLeftTop, true);
    l->add(LTextCount, {152, 16, 55, 13}, kLeftTop, true);
    l->add(LStopWordCount, {152, 36, 82, 13}, kLeftTop, true);
    l->add(LKeyWordCount, {152, 56, 78, 13}, kLeftTop, true);
    l->add(btnStatRefresh, {368, 236, 75, 25}, kRightBottom);
}

void TForm1::createMenu() {
    pmControl = new QMenu(this);
    pmControl->setObjectName(QStringLiteral("pmControl"));
    Exit2 = new QAction(Actappexit->text(), pmControl);
    Exit2->setObjectName(QStringLiteral("Exit2"));
    connect(Exit2, &QAction::triggered, Actappexit, [this] { Actappexit->trigger(); });
    pmControl->addAction(Exit2);
}

void TForm1::setTabOrder() {
    // Bottom panel, results panel, the page tabs, then each page's controls in their order;
    // the hidden pages' controls are passed over.
    tabStops_ = {btnClose,         mmoResults,      pgc->tabBar(),     edtSearch,
                 btnSearch,        mmoSearchResult, lstSearchResult,   cbbLangSearch,
                 chkDisplayResult, edtPathWordList, cbCBLanguageWords, btnWordImport,
                 mmoAddText,       cbbLang,         btnAddText,        edtMoreThanOnce,
                 btnStatRefresh};
    for (qsizetype i = 1; i < tabStops_.size(); ++i)
        QWidget::setTabOrder(tabStops_[i - 1], tabStops_[i]);
}

bool TForm1::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab walk the stops above, wrapping around. (Qt's own chain would also
    // stop at the page control, which hands the focus on to its tab strip a second time.)
    const qsizetype n = tabStops_.size();
    const qsizetype at = tabStops_.indexOf(QApplication::focusWidget());
    if (at < 0 || n == 0) return QWidget::focusNextPrevChild(next);
    for (qsizetype step = 1; step < n; ++step) {
        QWidget* candidate = tabStops_[((next ? at + step : at - step) % n + n) % n];
        if (candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void TForm1::showFailure(const QString& message) {
    // Once the program is ending no box waits for the user.
    if (gate_->ending()) return;
    const NormalPointer pointer; // a failed login attempt's box opens inside the connect
    if (setup_.errorBox)
        setup_.errorBox(message);
    else
        showErrorBox(message, isVisible() ? this : nullptr);
}

void TForm1::dispatch(std::function<void()> handler) noexcept {
    // The error box belongs to the handler's turn: while it is open nothing else runs.
    auto guarded = [this, handler = std::move(handler)]() noexcept {
        try {
            std::optional<QString> failure;
            try {
                handler();
            } catch (const db::SilentAbort&) {
                // The user cancelled the login: nothing to show.
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = tr("Unknown failure");
            }
            // Nothing is pending between operations: no transaction of the program stays open
            // while it waits for the user, at the error box as afterwards.
            CWork->endIdleTransaction();
            if (failure) showFailure(*failure);
        } catch (...) {
            // The error box itself failed; the program goes on with the next event.
        }
    };
    try {
        gate_->run(std::move(guarded));
    } catch (...) {
        // Only keeping the request can fail here (no memory): it is dropped.
    }
}

void TForm1::requestExit() {
    gate_->end([this] {
        // Closed from the event loop, also when the request came during the start-up.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    });
    // Whatever dialog is open (the login, the file choice, an error box) is cancelled, so
    // that the operation that opened it can end.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->reject();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The close box or Alt+F4 while an operation runs: the window closes after it, as the
    // Exit button does then.
    if (gate_->running() && !closingByExit_) {
        event->ignore();
        dispatch([this] { ActappexitExecute(); });
        return;
    }
    // Nothing that waits runs any more.
    gate_->end({});
    QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The start-up runs once, before the window first becomes visible.
    if (!shown_) {
        shown_ = true;
        dispatch([this] { FormShow(); });
    }
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    // Reached from every control that has no menu of its own; the edits and multi-line texts
    // keep their edit menus.
    pmControl->popup(event->globalPos());
    event->accept();
}

// ---- handlers --------------------------------------------------------------------------------

void TForm1::ActWLSelectFileExecute() {
    const NormalPointer pointer;
    ops::selectStopWordFile(edtPathWordList, dlgOpen);
}

void TForm1::ActWLImportExecute() {
    ops::importStopWords(edtPathWordList, cbCBLanguageWords, *CWork, *log_,
                         [this] { readLanguagesOnce(); });
}

void TForm1::ActappexitExecute() {
    closingByExit_ = true;
    close();
    closingByExit_ = false;
}

void TForm1::ActTextAddExecute() {
    ops::insertText({cbbLang, edtMoreThanOnce, mmoAddText, [this] { readLanguagesOnce(); }}, *CWork,
                    *log_);
}

void TForm1::ActStatRefreshExecute() {
    ops::refreshStatistics({LTextCount, LStopWordCount, LKeyWordCount}, *CWork, *log_);
}

void TForm1::ActSearchStartExecute() {
    ops::searchWord({edtSearch, cbbLangSearch, chkDisplayResult, lstSearchResult, mmoSearchResult,
                     [this] { readLanguagesOnce(); }},
                    *CWork, *log_);
}

void TForm1::lstSearchResultClick() {
    ops::showHit(lstSearchResult, mmoSearchResult, *CWork, *log_);
}

void TForm1::FormShow() {
    COWords->connect();
    edtSearch->setText(QString());
    edtMoreThanOnce->setText(QStringLiteral("1"));
    mmoSearchResult->clear();
    chkDisplayResult->setChecked(true);
    mmoAddText->clear();
    readLanguages();
    edtPathWordList->setText(defaultWordListPath(QCoreApplication::applicationFilePath()));
    mmoResults->clear();
}

void TForm1::readLanguages() {
    // Their transaction, which carries only these reads, ends with them (also when the reading
    // fails), so that it does not stay open for the whole run and keep the server from
    // removing old record versions for every client. The cursor stays at its end; a read that
    // failed may have left it open, and it is closed before it is read again.
    struct EndReads {
        db::Transaction& transaction;
        ~EndReads() { transaction.endQuietly(); }
    } endReads{*TRWords};
    CLLanguageWords->close();
    ops::loadLanguages(*CLLanguageWords, {cbCBLanguageWords, cbbLang, cbbLangSearch});
    languagesRead_ = true;
}

void TForm1::readLanguagesOnce() {
    // The languages are read once per run: by the start-up, or, when it could not read them
    // (its login was cancelled or failed, or the server refused the query), by the first
    // operation that needs a language, once it has connected. Otherwise the program could
    // search, store and import nothing until it was started again.
    if (!languagesRead_) readLanguages();
}

QString TForm1::defaultWordListPath(const QString& programFile) {
    return programFile.left(programFile.lastIndexOf(QLatin1Char('/')) + 1) +
           QStringLiteral("wordlist.txt");
}

} // namespace quarrion::app
