// The login dialog of the connection: database string, user name, password and SQL role; and
// the small window that says a connect attempt runs.
#pragma once

#include "db/connection.h"

#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;

namespace quarrion::app {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);

    // Shows the values, gives the focus to the password (or to the user field when that is
    // empty) and runs the dialog; on OK the values are replaced by what the fields hold.
    bool run(const std::string& caption, db::LoginValues& values);

private:
    QLineEdit* database_;
    QLineEdit* user_;
    QLineEdit* password_;
    QComboBox* role_;
};

// The login prompt of the program: the dialog above, with the normal pointer while it is
// open even inside a busy state.
class DialogLoginPrompt : public db::LoginPrompt {
public:
    bool ask(const std::string& caption, db::LoginValues& values) override;
};

// While a connect attempt runs: "Connecting to <database> …" in a small window on top of the
// others, once the attempt has taken longer than a moment, with the database-wait pointer of
// the connect. The window is modal: meanwhile the screen is repainted, and input for the
// program's other windows is refused. Closing the window (its close box, the desktop's close
// request) or Escape in it gives the attempt up: the connect ends as a cancelled login does.
class ConnectingWindowProgress : public db::ConnectProgress {
public:
    static constexpr int kShowAfterMs = 500;

    // ending says when the program is ending: a connect attempt that runs then is given up.
    explicit ConnectingWindowProgress(std::function<bool()> ending = {});
    ~ConnectingWindowProgress() override;
    void begin(const std::string& database) override;
    void pump() override;
    void end() override;
    bool cancelled() override;

private:
    std::function<bool()> ending_;
    bool closed_ = false; // the user closed the window of the running attempt
    std::unique_ptr<QWidget> window_;
    QElapsedTimer since_;
};

} // namespace quarrion::app
