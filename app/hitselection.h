// When the hit display runs: once for every entry the user selects in the hit list, with the
// mouse or the keyboard, and once more for every click, Enter or Space on the entry already
// selected (so that a text view emptied by hand, or a display that failed, can be shown again).
#pragma once

#include <QObject>
#include <QPersistentModelIndex>

class QListWidget;

namespace quarrion::app {

class HitSelection : public QObject {
    Q_OBJECT
public:
    // Watches the list; owned by it.
    explicit HitSelection(QListWidget* list);

signals:
    // The user selected an entry, or chose the selected one again.
    void chosen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clicked(const QModelIndex& index);

    QListWidget* list_;
    // Kept from the start: while the list is being destroyed it can no longer be asked.
    QObject* viewport_;
    // The entry under the last mouse press, when it was already selected then.
    QPersistentModelIndex pressedOnSelected_;
};

} // namespace quarrion::app
