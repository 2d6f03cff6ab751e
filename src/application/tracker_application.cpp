// Trackers: the tracker frames' receive handler, the request for the host's device list,
// and the tracker's part of a poll.
#include "application/tvl_application.h"

#include "application/socket.h"
#include "entities/tvl_tracker.h"
#include "formats/frame_reading.h"
#include "formats/tracker_package.h"

#include <atomic>

namespace Tavelin {
namespace {

// Shared by every application of the process, as the host expects one request per 90
// frames whichever connection they arrive on; advanced from several network threads.
std::atomic<uint32_t> requestCounter{0};

// Whether this tracker frame is one that asks for the device list: the counter's value
// before it advances (wrapping from 99999 to 0) is a multiple of 90.
bool takeRequestTurn()
{
    uint32_t current = requestCounter.load(std::memory_order_relaxed);
    while (!requestCounter.compare_exchange_weak(current, current >= 99999 ? 0 : current + 1,
                                                 std::memory_order_relaxed)) {
    }
    return current % 90 == 0;
}

} // namespace

uint32_t CTVLApplication::handleTrackerMessage(const uint8_t* bytes, size_t size)
{
    const uint32_t consumed = trackerParser_->parse(bytes, size);
    // Only a frame counts: a skipped byte or a frame still arriving is not one.
    if (consumed <= kSkipOneByte || configReceived_) return consumed;
    if (takeRequestTurn() && socket_) socket_->postMessage(requestFrame_, [](ETVLError) {});
    return consumed;
}

void CTVLApplication::refreshTracker()
{
    if (!tracker_) return;
    tracker_->setConverters(bvhEuler2Quat(), coordinateSystem());
}

ETVLError CTVLApplication::updateTracker(PackageCache& cache, EVENT_CONTEXT& context)
{
    if (!tracker_) {
        tracker_ = makeReclaimed<CTVLTracker>(socket_);
        refreshTracker();
    }
    double time = 0;
    if (!cache.peekEventTime(time, nullptr)) return TVLError_None;
    if (context.full()) return TVLError_MoreEvents;
    cache.handle(*tracker_);
    context.appendHandleEvent(TVLEvent_TrackerUpdated, time, tracker_->handle());
    return TVLError_None;
}

} // namespace Tavelin
