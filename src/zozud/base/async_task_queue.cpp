// Filling the task queue from any thread and draining it on the loop thread.
#include "zozud/base/async_task_queue.h"

#include "common/debug.h"

#include <exception>
#include <utility>

namespace zozud::base {
namespace {

void logFailedJob(const char* text) noexcept
{
    try {
        Tavelin::debug::uvLogger().error("uv error : {} in {} {}", text, "src/zozud/base/async_task_queue",
                                         __LINE__);
    } catch (...) {
        // Best effort: a failing sink must not end the batch.
    }
}

} // namespace

AsyncTaskQueue::~AsyncTaskQueue()
{
    std::vector<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(jobs_);
    }
}

void AsyncTaskQueue::open(uv::Loop& loop)
{
    async_.init(loop, [this](uv::Async&) { drain(); });
    bool hasPending = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isClosed_) return;
        isOpen_ = true;
        hasPending = !jobs_.empty();
    }
    if (hasPending) async_.send();
}

bool AsyncTaskQueue::queue(Job job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (isClosed_) {
        lock.unlock();
        job = nullptr; // destroyed outside the lock: it may own things that take locks
        return false;
    }
    jobs_.push_back(std::move(job));
    // Sent under the lock so that `close` cannot close the handle in between.
    if (isOpen_) async_.send();
    return true;
}

void AsyncTaskQueue::close()
{
    std::vector<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        isOpen_ = false;
        isClosed_ = true;
        dropped.swap(jobs_);
    }
    async_.close();
}

void AsyncTaskQueue::drain()
{
    std::vector<Job> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(jobs_);
    }
    // Jobs are independent (each is one caller's request), so one that throws is logged
    // and the rest of the batch still runs rather than being lost.
    for (Job& job : batch) {
        try {
            if (job) job();
        } catch (const std::exception& e) {
            logFailedJob(e.what());
        } catch (...) {
            logFailedJob("unknown exception");
        }
    }
}

} // namespace zozud::base
