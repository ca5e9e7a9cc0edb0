/*
 * Runs one job at a time on a jthread and posts its end to the owner's thread, tagged with a run
 * number.
 */
#include "gui/WorkerThread.h"

#include <pthread.h>

void WorkerThread::run(Work work, Finished finished) {
    // The old run is joined first; its queued finish then sees run_ changed and is dropped.
    stop();
    running_ = true;
    const unsigned run = ++run_;
    thread_ = std::jthread([this, run, work = std::move(work),
                            finished = std::move(finished)](std::stop_token token) mutable {
        pthread_setname_np(pthread_self(), name_);
        work(token);
        const bool stopped = token.stop_requested();
        // Dropped by Qt when the owner is gone first.
        QMetaObject::invokeMethod(
            owner_,
            [this, run, stopped, finished = std::move(finished)] {
                if (run != run_ || !running_) return;  // stopped and waited for: told nobody
                // Only the thread's exit is left to wait for.
                thread_.join();
                running_ = false;
                finished(stopped);
            },
            Qt::QueuedConnection);
    });
}

void WorkerThread::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    running_ = false;
}
