// The main window: four pages (Search, Stop Word, Add Text, Statistic), the results log on the
// right, the Exit button at the bottom; the six actions, the context menu, the database
// components and the start-up on first show.
#pragma once

#include "app/errorbox.h"
#include "db/connection.h"
#include "db/transaction.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace quarrion::db {
class Statement;
}

namespace quarrion::app {

class GatedLog;
class KeyboardRules;
class OperationGate;
class ResultsLogEdit;

// What the main window is built with; left empty, the real login dialog, the real error box
// and the system's client library are used.
struct WindowSetup {
    db::LoginPrompt* loginPrompt = nullptr; // not owned
    ErrorBox errorBox;
    std::string clientLibrary = db::Connection::kDefaultClientLibrary;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    using Setup = WindowSetup;

    explicit TForm1(Setup setup = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The design size of the client area and the window's place when created.
    static constexpr int kDesignWidth = 749;
    static constexpr int kDesignHeight = 355;
    static constexpr int kDesignLeft = 301;
    static constexpr int kDesignTop = 165;

    ResultsLogEdit* resultsLog() const { return mmoResults; }
    db::Connection& connection() const { return *COWords; }
    db::Transaction& languageTransaction() const { return *TRWords; }
    db::Statement& languageCursor() const { return *CLLanguageWords; }
    db::Statement& workStatement() const { return *CWork; }

    // Runs a handler as the window's events run theirs: one at a time (a handler asked for
    // while another runs waits its turn and runs after it), a failure it lets escape shown in
    // the error box, the silent abort showing nothing, and nothing leaving this call.
    void dispatch(std::function<void()> handler) noexcept;

    // Ends the program as Exit does (SIGTERM, SIGINT and SIGHUP come here): a running
    // operation stops after its current pass, an open dialog is cancelled, nothing waiting
    // runs, and then the window closes.
    void requestExit();

    // The stop-word list proposed at start-up: the program's own directory, then
    // "wordlist.txt".
    static QString defaultWordListPath(const QString& programFile);

private:
    // The handlers; each runs only through dispatch().
    void ActWLSelectFileExecute();
    void ActWLImportExecute();
    void ActappexitExecute();
    void ActTextAddExecute();
    void ActStatRefreshExecute();
    void ActSearchStartExecute();
    void FormShow();
    void lstSearchResultClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void createComponents();
    void createActions();
    void createRegions();
    void createSearchPage();
    void createStopWordPage();
    void createTextAddPage();
    void createStatisticPage();
    void createMenu();
    void setTabOrder();
    void showFailure(const QString& message);
    void readLanguages();
    void readLanguagesOnce();
    QAction* createAction(const char* name, const char* category, const QString& caption,
                          void (TForm1::*handler)());
    QPushButton* createButton(QWidget* parent, const char* name, QAction* action);
    QLabel* createLabel(QWidget* parent, const char* name, const QString& text);
    QWidget* createPage(const char* name, const QString& caption);

    Setup setup_;
    std::unique_ptr<OperationGate> gate_;
    std::unique_ptr<GatedLog> log_;
    KeyboardRules* keyboard_ = nullptr; // owned by the window
    bool closingByExit_ = false;
    std::unique_ptr<db::LoginPrompt> ownPrompt_;
    std::unique_ptr<db::LoginPrompt> prompt_;
    std::unique_ptr<db::ErrorReporter> reporter_;
    std::unique_ptr<db::ConnectProgress> connectProgress_;
    bool shown_ = false;
    bool languagesRead_ = false; // a read of the languages came through in this run
    QList<QWidget*> tabStops_;

    // Database components, in the order of their creation.
    std::unique_ptr<db::Transaction> TRWords;
    std::unique_ptr<db::Connection> COWords;
    std::unique_ptr<db::Statement> CLLanguageWords;
    std::unique_ptr<db::Statement> CWork;

    QFileDialog* dlgOpen = nullptr;
    QObject* actlst = nullptr;
    QMenu* pmControl = nullptr;
    QAction* Exit2 = nullptr;

    QAction* ActWLSelectFile = nullptr;
    QAction* ActWLImport = nullptr;
    QAction* Actappexit = nullptr;
    QAction* ActTextAdd = nullptr;
    QAction* ActStatRefresh = nullptr;
    QAction* ActSearchStart = nullptr;

    QFrame* pnlControl = nullptr;
    QPushButton* btnClose = nullptr;
    QFrame* pnlResults = nullptr;
    ResultsLogEdit* mmoResults = nullptr;
    QTabWidget* pgc = nullptr;

    QWidget* tsSearch = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* edtSearch = nullptr;
    QLabel* Label10 = nullptr;
    QComboBox* cbbLangSearch = nullptr;
    QPushButton* btnSearch = nullptr;
    QCheckBox* chkDisplayResult = nullptr;
    QLabel* Label9 = nullptr;
    QListWidget* lstSearchResult = nullptr;
    QPlainTextEdit* mmoSearchResult = nullptr;

    QWidget* tsStopWord = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtPathWordList = nullptr;
    QPushButton* btnSelectPath = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cbCBLanguageWords = nullptr;
    QPushButton* btnWordImport = nullptr;

    QWidget* tsTextAdd = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbbLang = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* edtMoreThanOnce = nullptr;
    QPushButton* btnAddText = nullptr;
    QLabel* Label4 = nullptr;
    QPlainTextEdit* mmoAddText = nullptr;

    QWidget* tsStatistic = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* LTextCount = nullptr;
    QLabel* LStopWordCount = nullptr;
    QLabel* LKeyWordCount = nullptr;
    QPushButton* btnStatRefresh = nullptr;
};

} // namespace quarrion::app
