#include "common/arrival_stamp.h"

#include "common/event_context.h"

#include <atomic>
#include <ctime>

namespace Tavelin {
namespace {

struct ArrivalState {
    bool isOpen = false;
    bool isTaken = false; // `stamp` holds the reading for `call`
    std::uint64_t call = 0;
    bool isFed = false;      // the scope is a caller's feed, stamped with `fedNs`
    std::uint64_t fedNs = 0; // the arrival of the bytes a caller feeds
    ArrivalReading stamp;
};

thread_local ArrivalState arrival;

std::atomic<bool> monotonicStamps{true};

// CLOCK_MONOTONIC now, or 0 while the monotonic half of the stamps is switched off.
std::uint64_t monotonicStamp() noexcept
{
    return monotonicStamps.load(std::memory_order_relaxed) ? monotonicNanoseconds() : 0;
}

} // namespace

std::uint64_t monotonicNanoseconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

void setMonotonicStamps(bool on) noexcept { monotonicStamps.store(on, std::memory_order_relaxed); }

ArrivalScope::ArrivalScope(std::uint64_t call) noexcept
{
    if (arrival.call != call || arrival.isFed) arrival.isTaken = false;
    arrival.call = call;
    arrival.isFed = false;
    arrival.fedNs = 0;
    arrival.isOpen = true;
}

ArrivalScope ArrivalScope::fed(std::uint64_t monotonicNs) noexcept
{
    arrival.isTaken = false;
    arrival.isFed = true;
    arrival.fedNs = monotonicNs ? monotonicNs : monotonicStamp();
    arrival.isOpen = true;
    return ArrivalScope();
}

ArrivalScope::~ArrivalScope() { arrival.isOpen = false; }

ArrivalReading ArrivalScope::reading() noexcept
{
    if (!arrival.isOpen) return {processorSeconds(), monotonicStamp()};
    if (!arrival.isTaken) {
        arrival.stamp = {processorSeconds(), arrival.isFed ? arrival.fedNs : monotonicStamp()};
        arrival.isTaken = true;
    }
    return arrival.stamp;
}

} // namespace Tavelin
