// Turning cached packages, queued replies and transport failures into the caller's
// events: the size protocol of PollApplicationNextEvent and the delivery order.
#include "application/tvl_application.h"

#include "entities/tvl_avatar.h"

#include <algorithm>
#include <limits>

namespace Tavelin {

namespace {

// An avatar's cache makes exactly one event, whatever kind of frame it holds.
class OneEventPerCache final : public PackageCache::AbstractCounter {
public:
    uint64_t operator()(const BvhPackagePtr&) override { return 1; }
    uint64_t operator()(const CalcPackagePtr&) override { return 1; }
    uint64_t operator()(const TrackerPackagePtr&) override { return 1; }
};

} // namespace

uint64_t CTVLApplication::calcEventCount()
{
    // Only the sensor-module cache counts the sensors it has seen. Counted for every
    // cache, that set grew while the caches were visited, so two calls in a row (the size
    // query, then the poll) could disagree and a caller sized by the first was refused.
    OneEventPerCache oneEach;
    uint64_t total = 1; // room for one error event
    {
        std::shared_lock lock(cachesLock_);
        for (const auto& entry : caches_) {
            if (entry.first == kSensorModuleKey)
                total += entry.second->countEvents(eventCounter_);
            else
                total += entry.second->countEvents(oneEach);
        }
    }
    for (const auto& poller : pollers_) total += poller->countEvents();
    return total;
}

ETVLError CTVLApplication::pollNextEvent(TVLEvent_t* events, uint32_t* count)
{
    if (!count) return TVLError_BadArgument;
    const uint32_t capacity = *count;
    if (!events) {
        if (capacity != 0) return TVLError_BadArgument;
        *count = static_cast<uint32_t>(std::min<uint64_t>(calcEventCount(), std::numeric_limits<uint32_t>::max()));
        return TVLError_None;
    }
    if (capacity < calcEventCount()) {
        *count = 0;
        return TVLError_MoreEvents;
    }
    EVENT_CONTEXT context{events, capacity, 0};
    const ETVLError result = deliver(context);
    *count = static_cast<uint32_t>(context.written);
    return result;
}

ETVLError CTVLApplication::deliver(EVENT_CONTEXT& context)
{
    {
        std::shared_lock lock(cachesLock_);
        for (const auto& entry : caches_) {
            ETVLError result = TVLError_None;
            if (entry.first == kSensorModuleKey) {
                // Calc frames of sensors outside any avatar report through sensor-module
                // objects, which this application does not make yet: drop them so the
                // cache does not hold them forever.
                struct Discard final : PackageCache::AbstractHandler {
                    void operator()(const BvhPackagePtr&) override {}
                    void operator()(const CalcPackagePtr&) override {}
                    void operator()(const TrackerPackagePtr&) override {}
                } discard;
                entry.second->handle(discard);
            } else {
                result = updateAvatar(entry.first, *entry.second, context);
            }
            if (result != TVLError_None) return result;
        }
    }
    for (const auto& poller : pollers_)
        if (ETVLError result = poller->getEvents(context)) return result;
    return pollNextErrorEvent(context);
}

ETVLError CTVLApplication::updateAvatar(uint32_t index, PackageCache& cache, EVENT_CONTEXT& context)
{
    std::shared_ptr<CTVLAvatar>& avatar = avatars_[index];
    if (!avatar) {
        avatar = std::make_shared<CTVLAvatar>(settings_);
        avatar->setBvhEuler2Quat(bvhEuler2Quat());
        avatar->setCoordinateSystem(coordinateSystem());
    }
    double time = 0;
    if (!cache.peekEventTime(time, nullptr)) return TVLError_None;
    if (context.full()) return TVLError_MoreEvents;
    cache.handle(*avatar);
    context.appendHandleEvent(TVLEvent_AvatarUpdated, time, avatar->handle());
    return TVLError_None;
}

ETVLError CTVLApplication::pollNextErrorEvent(EVENT_CONTEXT& context)
{
    std::lock_guard lock(errorMutex_);
    if (!pendingError_) return TVLError_None;
    if (context.full()) return TVLError_MoreEvents;
    TVLEvent_t& event = context.append(TVLEvent_Error);
    const auto error = static_cast<uint32_t>(*pendingError_);
    std::memcpy(event.eventData.bytes, &error, sizeof error);
    pendingError_.reset();
    return TVLError_None;
}

} // namespace Tavelin
