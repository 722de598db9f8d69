// The results log as the operations see it: one append per line (a message with line breaks
// shows as several lines), and the point between two passes of a long operation.
#pragma once

#include <QString>

namespace quarrion::ops {

class ResultsLog {
public:
    virtual ~ResultsLog() = default;
    virtual void append(const QString& text) = 0;
    // Called after each pass of a long operation (a line of the import, a text of a
    // multi-insert). False when the program is to end: the operation then stops after the
    // pass it has done.
    virtual bool nextPass() { return true; }
};

} // namespace quarrion::ops
