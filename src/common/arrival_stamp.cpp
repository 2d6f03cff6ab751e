#include "common/arrival_stamp.h"

#include "common/event_context.h"

#include <ctime>

namespace Tavelin {
namespace {

struct ArrivalState {
    bool isOpen = false;
    bool isTaken = false; // `stamp` holds the reading for `call`
    std::uint64_t call = 0;
    std::uint64_t fedNs = 0; // the arrival a caller gave for the bytes it feeds; 0: read it
    ArrivalReading stamp;
};

thread_local ArrivalState arrival;

} // namespace

std::uint64_t monotonicNanoseconds() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

ArrivalScope::ArrivalScope(std::uint64_t call) noexcept
{
    if (arrival.call != call || arrival.fedNs != 0) arrival.isTaken = false;
    arrival.call = call;
    arrival.fedNs = 0;
    arrival.isOpen = true;
}

ArrivalScope ArrivalScope::fed(std::uint64_t monotonicNs) noexcept
{
    arrival.isTaken = false;
    arrival.fedNs = monotonicNs ? monotonicNs : monotonicNanoseconds();
    arrival.isOpen = true;
    return ArrivalScope();
}

ArrivalScope::~ArrivalScope() { arrival.isOpen = false; }

ArrivalReading ArrivalScope::reading() noexcept
{
    if (!arrival.isOpen) return {processorSeconds(), monotonicNanoseconds()};
    if (!arrival.isTaken) {
        arrival.stamp = {processorSeconds(), arrival.fedNs ? arrival.fedNs : monotonicNanoseconds()};
        arrival.isTaken = true;
    }
    return arrival.stamp;
}

} // namespace Tavelin
