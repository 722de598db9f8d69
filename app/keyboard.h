// The window's keyboard rules beyond Qt's own: a button's accelerator presses it at once; on a
// button or the check box the accelerator letter alone does what Alt with it does; Backspace in
// the hit list ends the type-ahead and selects the first entry (in an empty list the hit
// display runs all the same); Shift+Enter in the text editor breaks the line as Enter does.
#pragma once

#include <QObject>
#include <functional>

class QAbstractButton;
class QChar;
class QListWidget;
class QPlainTextEdit;
class QWidget;

namespace quarrion::app {

class KeyboardRules : public QObject {
public:
    // currentPage gives the page whose labels and buttons the accelerator letters reach;
    // showHit runs the hit display.
    KeyboardRules(std::function<QWidget*()> currentPage, std::function<void()> showHit,
                  QObject* parent);

    void watchButton(QAbstractButton* button); // push buttons and the check box
    void watchHitList(QListWidget* hits);
    void watchEditor(QPlainTextEdit* editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pressAccelerator(QChar letter);

    std::function<QWidget*()> currentPage_;
    std::function<void()> showHit_;
    QListWidget* hits_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
};

} // namespace quarrion::app
