/*
 * Sends chosen() for a new selection and for a repeated choice of the selected entry. A repeat by
 * mouse takes two steps: the event filter notes at the press whether the entry was selected
 * already, and clicked later compares against that note. The note must be taken at the press,
 * because by the time of the click the list has selected the entry and both cases look alike.
 */
#include "app/hitselection.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

namespace quarrion::app {

HitSelection::HitSelection(QListWidget* list)
    : QObject(list), list_(list), viewport_(list->viewport()) {
    // A new selection; emptying the list (the word search does) selects nothing.
    connect(list, &QListWidget::itemSelectionChanged, this, [this] {
        if (!list_->selectedItems().isEmpty()) emit chosen();
    });
    // A click on an entry that was selected before the press changes no selection.
    connect(list, &QAbstractItemView::clicked, this, &HitSelection::clicked);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

void HitSelection::clicked(const QModelIndex& index) {
    const bool again = index.isValid() && index == pressedOnSelected_ &&
                       list_->selectionModel()->isSelected(index);
    // Cleared after each click so that one press confirms at most one repeat.
    pressedOnSelected_ = QPersistentModelIndex();
    if (again) emit chosen();
}

bool HitSelection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // A press on an unselected entry stores an invalid index: the selection change alone emits
        // chosen, and clicked adds no second one.
        pressedOnSelected_ = mouse->button() == Qt::LeftButton && index.isValid() &&
                                     list_->selectionModel()->isSelected(index)
                                 ? QPersistentModelIndex(index)
                                 : QPersistentModelIndex();
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool choose = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                            key->key() == Qt::Key_Space;
        // Enter on the number pad carries KeypadModifier, which would otherwise fail the
        // no-modifier test.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        QListWidgetItem* current = list_->currentItem();
        if (choose && mods == Qt::NoModifier && current) {
            // The current entry: selected now (which runs the display), or chosen again.
            if (current->isSelected())
                emit chosen();
            else
                current->setSelected(true);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quarrion::app
