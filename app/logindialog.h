// The login dialog of the connection: database string, user name, password and SQL role.
#pragma once

#include "db/connection.h"

#include <QDialog>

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

} // namespace quarrion::app
