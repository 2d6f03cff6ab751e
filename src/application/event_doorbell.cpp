// The doorbell's waiting and ringing.
#include "application/event_doorbell.h"

#include <chrono>

namespace Tavelin {

void EventDoorbell::ring()
{
    // A read-modify-write, not a load: it reads the newest registration, and one that
    // came later has seen what this thread stored before ringing.
    if (waiters_.fetch_add(0, std::memory_order_acq_rel) == 0) return;
    {
        std::lock_guard lock(mutex_);
        ++rings_;
    }
    changed_.notify_all();
}

void EventDoorbell::opened(Pollers pollers)
{
    Pollers previous;
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        previous.swap(pollers_);
        pollers_ = std::move(pollers);
        endWaitsLocked();
    }
    changed_.notify_all();
}

void EventDoorbell::closed()
{
    Pollers previous;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        previous.swap(pollers_);
        endWaitsLocked();
    }
    changed_.notify_all();
}

void EventDoorbell::interrupt()
{
    {
        std::lock_guard lock(mutex_);
        endWaitsLocked();
    }
    changed_.notify_all();
}

void EventDoorbell::destroyed()
{
    Pollers previous;
    {
        std::lock_guard lock(mutex_);
        destroyed_ = true;
        open_ = false;
        previous.swap(pollers_);
        endWaitsLocked();
    }
    changed_.notify_all();
}

ETVLError EventDoorbell::wait(bool* result, uint32_t timeoutMs, const Pending& pending)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    waiters_.fetch_add(1, std::memory_order_acq_rel);
    struct Leave {
        std::atomic<uint64_t>& waiters;
        ~Leave() { waiters.fetch_sub(1, std::memory_order_acq_rel); }
    } leave{waiters_};

    std::unique_lock lock(mutex_);
    const uint64_t generation = generation_;
    for (;;) {
        if (destroyed_) return TVLError_ObjectExpired;
        const bool open = open_;
        const bool ended = generation_ != generation;
        const uint64_t rings = rings_;
        const Pollers pollers = pollers_;
        lock.unlock();
        const bool now = pending(pollers);
        lock.lock();
        // A destruction while asking wins: its wait is over either way.
        if (destroyed_) return TVLError_ObjectExpired;
        if (now || ended || !open || std::chrono::steady_clock::now() >= deadline) {
            *result = now;
            return TVLError_None;
        }
        // Whatever rang or ended the waits after `rings` was read is seen here.
        const bool woken = changed_.wait_until(lock, deadline, [&] {
            return rings_ != rings || generation_ != generation || destroyed_;
        });
        if (!woken && !destroyed_) {
            // The deadline: one last look, so that data stored right at its end counts.
            lock.unlock();
            *result = pending(pollers);
            return TVLError_None;
        }
    }
}

} // namespace Tavelin
