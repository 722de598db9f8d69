/*
 * Moves or stretches each child by the difference between a measured size and its design size.
 * Entries come in through add or addItem, and each setGeometry pass starts again from their stored
 * design rectangles, so shrinking and growing back loses nothing. The difference is taken from the
 * container, or from the reference widget once measureOn has set one.
 */
#include "app/anchorlayout.h"

#include <QWidget>
#include <algorithm>

namespace quarrion::app {

AnchorLayout::AnchorLayout(QWidget* container, QSize designSize)
    : QLayout(container), designSize_(designSize) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    // The window has no minimum size: controls may overlap when it is made small.
    setSizeConstraint(QLayout::SetNoConstraint);
}

AnchorLayout::~AnchorLayout() {
    // The layout owns its items, not the widgets in them; those belong to their parent.
    for (const Entry& e : entries_) delete e.item;
}

void AnchorLayout::measureOn(QWidget* reference, QSize referenceDesignSize) {
    reference_ = reference;
    referenceDesignSize_ = referenceDesignSize;
    invalidate();
}

void AnchorLayout::add(QWidget* widget, QRect designRect, Anchors anchors, bool sizesItself) {
    addChildWidget(widget);
    widget->setGeometry(designRect);
    entries_.push_back({new QWidgetItem(widget), designRect, anchors, sizesItself});
    invalidate();
}

void AnchorLayout::addItem(QLayoutItem* item) {
    // The geometry at this moment becomes the design rectangle, so it has to be set before the
    // item is added.
    const QRect r = item->widget() ? item->widget()->geometry() : item->geometry();
    entries_.push_back({item, r, Anchors(Left | Top), false});
    invalidate();
}

int AnchorLayout::count() const { return static_cast<int>(entries_.size()); }

QLayoutItem* AnchorLayout::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].item;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = entries_[static_cast<std::size_t>(index)].item;
    // Erasing the entry keeps the destructor from deleting an item the caller now owns.
    entries_.erase(entries_.begin() + index);
    invalidate();
    return item;
}

QSize AnchorLayout::sizeHint() const { return designSize_; }

QSize AnchorLayout::minimumSize() const { return {0, 0}; }

QRect AnchorLayout::place(QRect design, Anchors anchors, QSize delta) {
    int x = design.x(), y = design.y(), w = design.width(), h = design.height();
    // With a delta 100 wide, x 10 and w 50 become w 150 when Left and Right are set, and x 110
    // with Right alone.
    if (anchors & Right) {
        if (anchors & Left)
            w += delta.width();
        else
            x += delta.width();
    }
    if (anchors & Bottom) {
        if (anchors & Top)
            h += delta.height();
        else
            y += delta.height();
    }
    // A width of 50 shrunk by 80 gives 0, not -30.
    return {x, y, std::max(w, 0), std::max(h, 0)};
}

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QWidget* container = parentWidget();
    if (!container) return;
    // Children are placed in the container's own coordinates, over its frame too, as the
    // design rectangles are given.
    const QSize delta =
        reference_ ? reference_->size() - referenceDesignSize_ : container->size() - designSize_;
    for (const Entry& e : entries_) {
        QRect r = place(e.design, e.anchors, delta);
        if (e.sizesItself) r.setSize(e.item->sizeHint());
        if (QWidget* w = e.item->widget())
            w->setGeometry(r);
        else
            e.item->setGeometry(r);
    }
}

} // namespace quarrion::app
