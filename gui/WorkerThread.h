#pragma once

#include <QObject>
#include <functional>
#include <stop_token>
#include <thread>

// Work that may take long (a scan, a repair, a page's coding), off the window's thread, one run
// at a time. finished runs on the owner's thread once the work has ended, told whether a stop
// was asked; stop() instead waits for the work and drops finished: a closing window tells
// nobody.
class WorkerThread final {
  public:
    using Work = std::function<void(std::stop_token)>;
    using Finished = std::function<void(bool stopped)>;

    // name: the thread's name (at most 15 characters), which the process shows while it works.
    WorkerThread(QObject* owner, const char* name) : owner_(owner), name_(name) {}
    ~WorkerThread() { stop(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // A run still under way is stopped first.
    void run(Work work, Finished finished);
    bool running() const { return running_; }
    // Asks the work to end soon; finished follows.
    void requestStop() { thread_.request_stop(); }
    // Asks the work to end and waits for it; finished does not follow.
    void stop();

  private:
    QObject* owner_;
    const char* name_;
    std::jthread thread_;
    bool running_ = false;
    unsigned run_ = 0;  // the run a finished call belongs to
};
