#include "app/logindialog.h"

#include "ops/encoding.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <utility>

namespace quarrion::app {

namespace {

// Letters typed into the user field appear as capitals.
class CapitalsValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// The "Connecting" window: a request to close it is taken as the user's giving the attempt up
// (the window itself goes when the attempt ends).
class ConnectingWindow : public QWidget {
public:
    explicit ConnectingWindow(bool* closed)
        : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), closed_(closed) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        *closed_ = true;
        event->ignore();
    }
    // Escape gives up, as it cancels the login dialog.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            *closed_ = true;
        else
            QWidget::keyPressEvent(event);
    }

private:
    bool* closed_;
};

// Shows each character of the password as '*' where the style lets the mask be chosen.
class StarMaskStyle : public QProxyStyle {
public:
    explicit StarMaskStyle(const QString& base) : QProxyStyle(base) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    database_ = new QLineEdit(this);
    database_->setObjectName(QStringLiteral("edtDatabase"));
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("edtUser"));
    user_->setValidator(new CapitalsValidator(user_));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("edtPassword"));
    password_->setEchoMode(QLineEdit::Password);
    auto* maskStyle = new StarMaskStyle(QApplication::style()->name());
    maskStyle->setParent(password_);
    password_->setStyle(maskStyle);
    role_ = new QComboBox(this);
    role_->setObjectName(QStringLiteral("cbbRole"));
    role_->setEditable(true);
    role_->setInsertPolicy(QComboBox::NoInsert);

    auto* form = new QFormLayout;
    form->addRow(tr("&Database:"), database_);
    form->addRow(tr("&User name:"), user_);
    form->addRow(tr("&Password:"), password_);
    form->addRow(tr("&Role:"), role_);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Help)->hide();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    database_->setMinimumWidth(260);
}

bool LoginDialog::run(const std::string& caption, db::LoginValues& values) {
    setWindowTitle(ops::fromBytes(caption));
    database_->setText(ops::fromBytes(values.database));
    user_->setText(ops::fromBytes(values.user));
    password_->setText(ops::fromBytes(values.password));
    role_->setEditText(ops::fromBytes(values.role));
    QLineEdit* first = user_->text().isEmpty() ? user_ : password_;
    first->setFocus(Qt::OtherFocusReason);
    first->selectAll();

    if (exec() != QDialog::Accepted) return false;
    values.database = ops::toBytes(database_->text());
    values.user = ops::toBytes(user_->text());
    values.password = ops::toBytes(password_->text());
    values.role = ops::toBytes(role_->currentText());
    password_->clear();
    return true;
}

bool DialogLoginPrompt::ask(const std::string& caption, db::LoginValues& values) {
    // The database-wait pointer of the connect gives way to the normal one while the user
    // types.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    LoginDialog dialog;
    const bool accepted = dialog.run(caption, values);
    QApplication::restoreOverrideCursor();
    return accepted;
}

ConnectingWindowProgress::ConnectingWindowProgress(std::function<bool()> ending)
    : ending_(std::move(ending)) {}
ConnectingWindowProgress::~ConnectingWindowProgress() = default;

void ConnectingWindowProgress::begin(const std::string& database) {
    closed_ = false;
    auto window = std::make_unique<ConnectingWindow>(&closed_);
    window->setObjectName(QStringLiteral("ConnectingWindow"));
    window->setWindowTitle(QObject::tr("Connecting"));
    window->setWindowModality(Qt::ApplicationModal);
    auto* label = new QLabel(QObject::tr("Connecting to %1 \u2026").arg(ops::fromBytes(database)),
                             window.get());
    label->setObjectName(QStringLiteral("lblConnecting"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    window->setAccessibleName(label->text());
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(label);
    window_ = std::move(window);
    since_.start();
}

void ConnectingWindowProgress::pump() {
    // An attempt that is over within a moment runs as any other database call: nothing is
    // shown and no event is processed meanwhile.
    if (!window_ || since_.elapsed() < kShowAfterMs) return;
    if (!window_->isVisible()) {
        window_->adjustSize();
        window_->show();
        window_->raise();
    }
    // Every event, the user's too: the window is application-modal, so what is meant for the
    // program's other windows is refused as under any modal dialog, and this window's close box
    // and Escape give the attempt up. Input is not held back for after the attempt: the X11
    // platform counts a window's close request as input, so the close box would do nothing
    // until the attempts were over.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ConnectingWindowProgress::end() { window_.reset(); }

bool ConnectingWindowProgress::cancelled() { return closed_ || (ending_ && ending_()); }

} // namespace quarrion::app
