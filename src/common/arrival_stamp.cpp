#include "common/arrival_stamp.h"

#include "common/event_context.h"

namespace Tavelin {
namespace {

struct ArrivalState {
    bool isOpen = false;
    bool isTaken = false; // `stamp` holds the reading for `call`
    std::uint64_t call = 0;
    double stamp = 0;
};

thread_local ArrivalState arrival;

} // namespace

ArrivalScope::ArrivalScope(std::uint64_t call) noexcept
{
    if (arrival.call != call) arrival.isTaken = false;
    arrival.call = call;
    arrival.isOpen = true;
}

ArrivalScope::~ArrivalScope() { arrival.isOpen = false; }

double ArrivalScope::seconds() noexcept
{
    if (!arrival.isOpen) return processorSeconds();
    if (!arrival.isTaken) {
        arrival.stamp = processorSeconds();
        arrival.isTaken = true;
    }
    return arrival.stamp;
}

} // namespace Tavelin
