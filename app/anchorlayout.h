// A layout that keeps each child at the rectangle it has at the design size of its container
// and lets it follow the container's edges it is anchored to: a control anchored left and
// right stretches with the right edge, one anchored right only moves with it, and likewise
// for top and bottom.
#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>
#include <vector>

namespace quarrion::app {

class AnchorLayout : public QLayout {
public:
    enum Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    Q_DECLARE_FLAGS(Anchors, Anchor)

    // designSize is the size of the container at which the children's rectangles are given.
    AnchorLayout(QWidget* container, QSize designSize);
    ~AnchorLayout() override;

    // Measures the container's growth on another widget whose size differs from the
    // container's by a style-dependent frame, e.g. a page measured on its page control, so
    // that at the design size the children sit exactly at their design rectangles.
    void measureOn(QWidget* reference, QSize referenceDesignSize);

    // Adds a child at its design rectangle. A child that sizes itself (a label) keeps its
    // position and takes its own size hint.
    void add(QWidget* widget, QRect designRect, Anchors anchors = Anchors(Left | Top),
             bool sizesItself = false);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // The rectangle of a design rectangle when the container has grown by delta.
    static QRect place(QRect design, Anchors anchors, QSize delta);

private:
    struct Entry {
        QLayoutItem* item;
        QRect design;
        Anchors anchors;
        bool sizesItself;
    };
    std::vector<Entry> entries_;
    QSize designSize_;
    QWidget* reference_ = nullptr;
    QSize referenceDesignSize_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AnchorLayout::Anchors)

} // namespace quarrion::app
