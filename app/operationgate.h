// One operation at a time: every handler of the window runs through the gate, and a request
// that arrives while one runs (from a timer, a posted event, an accessibility action, a
// shortcut or the menu) is kept and run after it. The gate also keeps the window alive during
// a long operation: between passes it lets the window paint and answer the desktop, a few
// times a second, without letting input or another handler in.
#pragma once

#include "ops/resultslog.h"

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <functional>

namespace quarrion::app {

class ResultsLogEdit;

class OperationGate {
public:
    // Queued runs are delivered through the context's event loop.
    explicit OperationGate(QObject* context) : context_(context) {}
    OperationGate(const OperationGate&) = delete;
    OperationGate& operator=(const OperationGate&) = delete;

    // Runs the operation at once when none is running and none is waiting; otherwise it waits
    // its turn and runs, in the order the requests came, after the running one has ended.
    // Once the program is ending every request is dropped. The operation must not throw.
    void run(std::function<void()> operation);
    bool running() const { return running_; }

    // Processes every pending event except user input, at most once per kAliveInterval of the
    // running operation: the window paints, answers the desktop's ping, and takes a close or
    // an exit request; whatever handler that would start waits its turn.
    void keepAlive();
    static constexpr int kAliveIntervalMs = 50;

    // The program is to end: waiting requests are dropped, a running operation is asked to
    // stop after its current pass (ending() is true), and then runs once the gate is idle
    // (at once when it is).
    void end(std::function<void()> then);
    bool ending() const { return ending_; }

private:
    void scheduleWaiting();
    void runNow(std::function<void()> operation);

    QObject* context_;
    bool running_ = false;
    bool scheduled_ = false;
    bool ending_ = false;
    std::deque<std::function<void()>> waiting_;
    std::function<void()> afterEnd_;
    QElapsedTimer sinceAlive_;
};

// The results log as the operations see it: each line goes to the window's log, and between
// passes the gate keeps the window alive and says whether to go on.
class GatedLog : public ops::ResultsLog {
public:
    GatedLog(ResultsLogEdit& edit, OperationGate& gate) : edit_(edit), gate_(gate) {}
    void append(const QString& text) override;
    bool nextPass() override;

private:
    ResultsLogEdit& edit_;
    OperationGate& gate_;
};

} // namespace quarrion::app
