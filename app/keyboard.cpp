// The window's keyboard rules.
#include "app/keyboard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

namespace quarrion::app {

KeyboardRules::KeyboardRules(std::function<QWidget*()> currentPage, std::function<void()> showHit,
                             QObject* parent)
    : QObject(parent), currentPage_(std::move(currentPage)), showHit_(std::move(showHit)) {}

void KeyboardRules::watchButton(QAbstractButton* button) { button->installEventFilter(this); }

void KeyboardRules::watchHitList(QListWidget* hits) {
    hits_ = hits;
    hits->installEventFilter(this);
}

void KeyboardRules::watchEditor(QPlainTextEdit* editor) {
    editor_ = editor;
    editor->installEventFilter(this);
}

bool KeyboardRules::pressAccelerator(QChar letter) {
    const QKeySequence wanted(
        QKeyCombination(Qt::AltModifier, Qt::Key(letter.toUpper().unicode())));
    const QList<QWidget*> controls = currentPage_()->findChildren<QWidget*>();
    for (QWidget* w : controls) {
        if (!w->isVisible() || !w->isEnabled()) continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
            if (QKeySequence::mnemonic(label->text()) == wanted) {
                label->buddy()->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (QKeySequence::mnemonic(button->text()) == wanted) {
                button->click();
                return true;
            }
        }
    }
    return false;
}

bool KeyboardRules::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        // A button's accelerator presses it at once.
        if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
            button->click();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == hits_) {
            // Backspace ends the type-ahead and selects the first entry; in an empty list it
            // selects nothing and the hit display still runs.
            if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
                if (hits_->count() > 0 && !hits_->item(0)->isSelected())
                    hits_->setCurrentRow(0);
                else
                    showHit_();
                return true;
            }
        } else if (watched == editor_) {
            // Shift+Enter breaks the line as Enter does: the editor would otherwise hold a
            // line separator there, which is stored as a character of its own.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                key->modifiers() == Qt::ShiftModifier) {
                QKeyEvent plain(QEvent::KeyPress, key->key(), Qt::NoModifier, key->text());
                QCoreApplication::sendEvent(editor_, &plain);
                return true;
            }
        } else if (qobject_cast<QAbstractButton*>(watched)) {
            // On a button or the check box the accelerator letter alone does what Alt with it
            // does.
            const QString text = key->text();
            if ((key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier && text.size() == 1 &&
                text.at(0).isLetter() && pressAccelerator(text.at(0)))
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quarrion::app
