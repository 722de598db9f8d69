// The attach on a thread of its own, waited for with a deadline.
#include "db/attach.h"

#include "db/client.h"
#include "db/errors.h"
#include "db/status.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quarrion::db {

namespace {

// What the attaching thread and the waiting caller share. Whoever lets go of it last frees it,
// so a thread that outlives the attempt still has its parameter block and status.
struct AttachJob {
    Firebird::IProvider* provider = nullptr;
    Firebird::IStatus* status = nullptr;
    std::string database;
    std::vector<unsigned char> dpb; // holds the password: wiped as soon as the call is over
    Firebird::IAttachment* attachment = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;

    void wipeBlock() {
        volatile unsigned char* p = dpb.data();
        for (std::size_t i = 0; i < dpb.size(); ++i) p[i] = 0;
    }
    ~AttachJob() {
        wipeBlock();
        if (status) status->dispose();
    }
};

// Attempts given up whose thread has not returned from the client library yet.
std::atomic<int> stillRunning{0};

std::string noAnswer(const std::string& database, int seconds) {
    return "No answer from " + database + " within " + std::to_string(seconds) + " seconds";
}

void runAttach(const std::shared_ptr<AttachJob>& job) {
    Firebird::CheckStatusWrapper status(job->status);
    Firebird::IAttachment* att = job->provider->attachDatabase(
        &status, job->database.c_str(), static_cast<unsigned>(job->dpb.size()), job->dpb.data());
    job->wipeBlock();
    std::unique_lock lock(job->mutex);
    if (job->abandoned) {
        // Nobody waits for this attachment any more: let the server go.
        lock.unlock();
        if (att) {
            Firebird::CheckStatusWrapper detachStatus(job->status);
            att->detach(&detachStatus);
            if (detachStatus.getState() & Firebird::IStatus::STATE_ERRORS) att->release();
        }
        --stillRunning;
        return;
    }
    job->attachment = att;
    job->done = true;
    job->finished.notify_all();
}

} // namespace

bool attemptsStillRunning() { return stillRunning > 0; }

Firebird::IAttachment* attachWithin(const Client& fb, const std::string& database,
                                    const unsigned char* dpb, unsigned length, int answerSeconds,
                                    int limitSeconds, ConnectProgress* progress) {
    auto job = std::make_shared<AttachJob>();
    job->provider = fb.provider();
    job->status = fb.master()->getStatus();
    job->database = database;
    job->dpb.assign(dpb, dpb + length);

    // What the user sees is best effort: a failure to show it never ends the attempt.
    struct Shown {
        ConnectProgress* progress;
        ~Shown() {
            try {
                if (progress) progress->end();
            } catch (...) {
            }
        }
        void pump() noexcept {
            try {
                if (progress) progress->pump();
            } catch (...) {
            }
        }
        bool cancelled() noexcept {
            try {
                return progress && progress->cancelled();
            } catch (...) {
                return false;
            }
        }
    } shown{progress};
    try {
        if (progress) progress->begin(database);
    } catch (...) {
    }

    std::thread attaching;
    try {
        attaching = std::thread([job] { runAttach(job); });
    } catch (const std::system_error& e) {
        throw ConnectionError(std::string("The connect attempt cannot start: ") + e.what());
    }
    // An attempt that ended in time is waited for to its end, so that no thread of it is left;
    // only one that is given up goes on by itself.
    struct Ending {
        std::thread& thread;
        ~Ending() {
            if (thread.joinable()) thread.join();
        }
    } ending{attaching};

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(limitSeconds);
    std::unique_lock lock(job->mutex);
    while (!job->done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            job->abandoned = true;
            ++stillRunning;
            attaching.detach();
            throw ConnectionError(noAnswer(database, limitSeconds));
        }
        job->finished.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(40)));
        if (job->done || !progress) continue;
        lock.unlock();
        shown.pump();
        const bool cancelled = shown.cancelled();
        lock.lock();
        if (cancelled && !job->done) {
            // Given up as at the deadline: the thread detaches whatever it gets.
            job->abandoned = true;
            ++stillRunning;
            attaching.detach();
            throw SilentAbort();
        }
    }
    if (job->attachment) return job->attachment;
    // The status itself, not a wrapper: a new wrapper reads as clean until it is written to.
    if (!(job->status->getState() & Firebird::IStatus::STATE_ERRORS))
        throw ConnectionError("The client library refused " + database + " without a reason");
    const intptr_t* errors = job->status->getErrors();
    // When its connect timeout runs out on a server that took the connection and never
    // answered, the client says the connection was rejected, which nobody did.
    if (errors[0] == isc_arg_gds && errors[1] == isc_connect_reject &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(answerSeconds))
        throw ConnectionError(noAnswer(database, answerSeconds));
    throw databaseError(fb, errors);
}

} // namespace quarrion::db
