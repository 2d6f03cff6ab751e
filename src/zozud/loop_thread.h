// One run of a session-protocol facade: an event loop on a thread of its own, opened by
// the facade's engine, and the task queue through which any other thread reaches it.
#pragma once

#include "zozud/base/async_task_queue.h"
#include "zozud/base/uv_wrapper.h"

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace zozud {

// The code an observer's error callback gets for a failure to open: the engine's own
// std::system_error codes, std::errc::not_enough_memory, or std::errc::io_error for any
// other socket failure (whose text the event-loop layer has logged).
std::error_code openFailure(std::exception_ptr failure);

// `start`, `join` and the waiting calls from any thread but the loop's own; `openEngine`
// and the queued jobs on the loop thread. Shared by the facade that started it and, while
// it runs, by the thread itself. Start-up always ends in `ready`, whether the engine
// opened or not, so no caller waits for ever.
class LoopThread {
public:
    LoopThread() = default;
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    virtual ~LoopThread();

    // Starts the thread, which keeps `self` (this object) alive until it ends.
    void start(std::shared_ptr<LoopThread> self);
    // Waits until start-up has finished; true when the engine opened.
    bool waitUntilReady() const;
    // Waits for start-up, then queues the job for the loop thread. False when the engine
    // did not open or the queue is closed (the loop is ending); the job is then dropped.
    bool post(base::AsyncTaskQueue::Job job);
    // Waits for the thread to end. Never call it from the loop thread.
    void join();
    bool isRunning() const { return isRunning_.load(); }
    // Whether the caller is the loop thread itself (which must neither join nor wait).
    bool isLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }

protected:
    // Loop thread, before the loop runs: makes and opens the engine on `loop`. On failure
    // it reports the failure, closes whatever it made, and returns false; the loop then
    // only runs the closing to its end.
    virtual bool openEngine(uv::Loop& loop) = 0;
    // Loop thread, after the loop has ended: releases what the engine holds.
    virtual void finish() {}
    // Loop thread, once start-up has ended: the loop or the task queue could not be set
    // up, so the run ends with nothing opened. openEngine reports its own failures; this
    // is for the ones it cannot see.
    virtual void loopFailed() {}

    // Jobs that end the run close this queue first, then the engine.
    base::AsyncTaskQueue queue_;

private:
    void body();

    std::mutex joinMutex_; // guards thread_ against joins from two threads at once
    std::thread thread_;
    std::promise<void> ready_;
    std::shared_future<void> readyFuture_ = ready_.get_future().share();
    std::atomic<bool> isOpen_{false};
    std::atomic<bool> isRunning_{false};
    std::atomic<std::thread::id> loopThread_{};
};

} // namespace zozud
