// The normal pointer over a modal dialog or box: while one is open inside a busy state, it
// covers the database-wait pointer, which comes back when the dialog closes.
#pragma once

#include <QApplication>
#include <QCursor>

namespace quarrion::app {

// Held while a modal dialog or box is open. Outside a busy state (no pointer of the program's
// own in effect) it does nothing, so that every control keeps its own pointer.
class NormalPointer {
public:
    NormalPointer() : covering_(QApplication::overrideCursor() != nullptr) {
        if (covering_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalPointer() {
        if (covering_) QApplication::restoreOverrideCursor();
    }
    NormalPointer(const NormalPointer&) = delete;
    NormalPointer& operator=(const NormalPointer&) = delete;

private:
    bool covering_;
};

} // namespace quarrion::app
