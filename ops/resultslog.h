// The results log as the operations see it: one append per line (a message with line breaks
// shows as several lines).
#pragma once

#include <QString>

namespace quarrion::ops {

class ResultsLog {
public:
    virtual ~ResultsLog() = default;
    virtual void append(const QString& text) = 0;
};

} // namespace quarrion::ops
