/*
 * Serialises operations: one starts at once when the gate is idle, otherwise it queues until a
 * zero-delay timer starts it. A running operation writes to the log, whose calls let pending
 * events in; requests made there find running_ set and queue. Ending empties the queue and holds a
 * continuation until the running operation finishes.
 */
#include "app/operationgate.h"

#include "app/resultslogedit.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>

namespace quarrion::app {

void OperationGate::run(std::function<void()> operation) {
    if (ending_) return;
    // A non-empty queue also makes a newcomer wait, so it can't overtake earlier requests between
    // two operations.
    if (running_ || !waiting_.empty()) {
        waiting_.push_back(std::move(operation));
        if (!running_) scheduleWaiting();
        return;
    }
    runNow(std::move(operation));
}

void OperationGate::runNow(std::function<void()> operation) {
    struct Running {
        OperationGate& gate;
        explicit Running(OperationGate& g) : gate(g) {
            gate.running_ = true;
            gate.sinceAlive_.start();
        }
        ~Running() { gate.running_ = false; }
    };
    {
        const Running running(*this);
        operation();
    }
    if (ending_) {
        // The scope above has already cleared running_, and the exchange empties afterEnd_ before
        // the call.
        if (afterEnd_) std::exchange(afterEnd_, {})();
        return;
    }
    scheduleWaiting();
}

void OperationGate::scheduleWaiting() {
    // The next waiting request runs from the event loop, so that painting and input that
    // waited get their turn between two operations.
    if (scheduled_ || waiting_.empty()) return;
    scheduled_ = true;
    QTimer::singleShot(0, context_, [this] {
        // Cleared first, so that runNow() can schedule the next request.
        scheduled_ = false;
        if (running_) return; // the running operation schedules again when it ends
        if (ending_ || waiting_.empty()) return;
        std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        runNow(std::move(next));
    });
}

void OperationGate::keepAlive() {
    if (!running_ || sinceAlive_.elapsed() < kAliveIntervalMs) return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Restarted after the events, so their own duration doesn't count towards the next 50 ms.
    sinceAlive_.start();
}

void OperationGate::end(std::function<void()> then) {
    ending_ = true;
    waiting_.clear();
    if (!then) return;
    if (running_)
        afterEnd_ = std::move(then);
    else
        then();
}

void GatedLog::append(const QString& text) {
    edit_.append(text);
    gate_.keepAlive();
}

bool GatedLog::nextPass() {
    // Events go first, so an end requested during them is reported by this same call.
    gate_.keepAlive();
    return !gate_.ending();
}

} // namespace quarrion::app
