// Waking the threads that wait for an application's events: the network thread (or a
// feeding caller) rings after it has stored something a poll would deliver, and the
// application's opening, closing, destruction and interruptions end the waits under way.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "common/event_context.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Tavelin {

// Any thread. Shared by its application and by the callbacks that ring it (which may
// outlive the application: a send completion, say), so ringing is always safe.
//
// No lock of the bell is held while a waiter asks whether something is pending, so the
// question may take any lock of the application (the parts' own, the poll's) and a ring
// may come from under any of them. A ring that finds no waiter costs one atomic
// read-modify-write. Not missing a wake-up rests on this order: a waiter registers (an
// atomic read-modify-write), then reads the ring count, then asks; a ringer stores its
// data, then checks for waiters with a read-modify-write of the same counter, and only
// then bumps the ring count under the lock. Either the ringer sees the waiter and bumps
// the count the waiter compares against, or the waiter's registration came later and
// it sees the data.
class EventDoorbell {
public:
    // The event sources of the current connection (the message port, the notification
    // handler).
    using Pollers = std::vector<std::shared_ptr<AbstractEventPoller>>;
    // Whether a poll would deliver an event now, given the current pollers. Called with
    // no lock of the bell held.
    using Pending = std::function<bool(const Pollers&)>;

    // The network thread or a feeding caller, after storing: wakes the waiters to look.
    void ring();

    // The application opened (with a socket or for feeding) with these event sources:
    // waits may begin; the waits under way end.
    void opened(Pollers pollers);
    // The application closed: the waits under way end, later ones answer at once.
    void closed();
    // The waits under way end; later ones wait as usual.
    void interrupt();
    // The application is being destroyed: every wait, now and later, answers
    // TVLError_ObjectExpired.
    void destroyed();

    // Blocks until `pending` holds, `timeoutMs` passes, the application is not open, or
    // the wait is ended; writes the last answer of `pending` to `*result`.
    // TVLError_ObjectExpired (nothing written) once the application is being destroyed.
    ETVLError wait(bool* result, uint32_t timeoutMs, const Pending& pending);

    // The threads inside wait() now; each has registered, so it sees every ring from now
    // on. For tests that must act while a wait is under way.
    uint64_t waiters() const { return waiters_.load(std::memory_order_acquire); }

private:
    // Ends the waits under way; call with mutex_ held.
    void endWaitsLocked() { ++generation_; }

    std::mutex mutex_; // guards everything below but waiters_
    std::condition_variable changed_;
    std::atomic<uint64_t> waiters_{0};
    uint64_t rings_ = 0;      // bumped by a ring that found waiters
    uint64_t generation_ = 0; // bumped by whatever ends the waits under way
    bool open_ = false;
    bool destroyed_ = false;
    Pollers pollers_;
};

} // namespace Tavelin
