// A queue of jobs that any thread may fill and that an event loop's thread runs.
#pragma once

#include "zozud/base/uv_wrapper.h"

#include <functional>
#include <mutex>
#include <vector>

namespace zozud::base {

// `queue` from any thread; `open`, `close` and the jobs on the loop thread. Owned by
// whoever runs the loop. The mutex guards only the pending list and the open flag:
// jobs run without it, so a job may queue further jobs (they run at a later wake-up).
class AsyncTaskQueue {
public:
    using Job = std::function<void()>;

    AsyncTaskQueue() = default;
    AsyncTaskQueue(const AsyncTaskQueue&) = delete;
    AsyncTaskQueue& operator=(const AsyncTaskQueue&) = delete;
    // Pending jobs are destroyed without running.
    ~AsyncTaskQueue();

    // Loop thread. Jobs queued before `open` run at the first wake-up after it.
    void open(uv::Loop& loop);
    // Any thread. Appends the job and wakes the loop. False, and the job is destroyed
    // without running, once the queue is closed.
    bool queue(Job job);
    // Loop thread. Stops accepting jobs, drops the pending ones without running them,
    // and closes the wake-up handle (its record is freed as the loop runs on).
    void close();

private:
    void drain();

    uv::Async async_;
    std::mutex mutex_;       // guards jobs_ and the two flags below
    std::vector<Job> jobs_;
    bool isOpen_ = false;    // the wake-up handle may be used
    bool isClosed_ = false;  // no job is accepted any more
};

} // namespace zozud::base
