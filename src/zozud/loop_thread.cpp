// Starting, running and ending a facade's loop thread.
#include "zozud/loop_thread.h"

#include "common/debug.h"

#include <new>

namespace zozud {

std::error_code openFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    } catch (...) {
        return std::make_error_code(std::errc::io_error);
    }
}

LoopThread::~LoopThread()
{
    // Only reached once no one holds the run, which includes the thread itself.
    if (thread_.joinable()) thread_.detach();
}

void LoopThread::start(std::shared_ptr<LoopThread> self)
{
    std::lock_guard<std::mutex> lock(joinMutex_);
    isRunning_ = true;
    try {
        thread_ = std::thread([self = std::move(self)] { self->body(); });
    } catch (...) {
        // No thread: the run has ended before it began, and no one may wait for a
        // start-up that never comes. The caller still learns of the failure.
        queue_.close();
        isRunning_ = false;
        ready_.set_value();
        throw;
    }
}

bool LoopThread::waitUntilReady() const
{
    readyFuture_.wait();
    return isOpen_.load();
}

bool LoopThread::post(base::AsyncTaskQueue::Job job)
{
    if (!waitUntilReady()) return false;
    return queue_.queue(std::move(job));
}

void LoopThread::join()
{
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LoopThread::body()
{
    loopThread_ = std::this_thread::get_id();
    bool isReady = false;
    bool isSetUpFailed = false;
    try {
        uv::Loop loop;
        loop.init();
        bool isOpen = false;
        try {
            isOpen = openEngine(loop);
            if (isOpen) queue_.open(loop);
        } catch (...) {
            isOpen = false; // openEngine reports its own failures; this is a last guard
            isSetUpFailed = true;
        }
        if (!isOpen) queue_.close(); // nothing will run a job: callers are refused at once
        isOpen_ = isOpen;
        ready_.set_value();
        isReady = true;
        if (isSetUpFailed) loopFailed();
        loop.run();
        finish();
        loop.run(); // close callbacks of anything finish() closed
        loop.close();
    } catch (const std::exception& e) {
        // The loop itself failed (logged by the wrapper); still end the run cleanly.
        try {
            Tavelin::debug::uvLogger().error("uv error : {} in {} {}", e.what(), "src/zozud/loop_thread", __LINE__);
        } catch (...) {
        }
    }
    if (!isReady) {
        queue_.close();
        ready_.set_value();
        loopFailed();
    }
    isRunning_ = false;
}

} // namespace zozud
