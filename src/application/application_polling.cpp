// Turning cached packages, queued replies and transport failures into the caller's
// events: the size protocol of PollApplicationNextEvent and the delivery order.
#include "application/tvl_application.h"

#include "application/sensor_module_event_builder.h"
#include "application/tvl_settings.h"
#include "entities/ondra_hub.h"
#include "entities/tvl_avatar.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tavelin {

void CTVLApplication::addPoller(std::shared_ptr<AbstractEventPoller> poller) { pollers_.push_back(std::move(poller)); }

uint64_t CTVLApplication::calcEventCount()
{
    // An avatar's cache makes one event whatever it holds; the sensor-module cache one
    // per block of its newest frame, after the blocks still waiting from an earlier poll.
    auto oneEach = [](const auto&) { return uint64_t{1}; };
    uint64_t total = 1; // room for one error event
    if (sensorModuleEventBuilder_) total += sensorModuleEventBuilder_->waiting();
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
    // The caches are visited without cachesLock_: entities are entered with no lock
    // held, and the network thread may add caches meanwhile (they wait for the next
    // poll). The snapshot keeps the visited caches alive even if a close empties the map.
    delivering_.clear();
    {
        std::shared_lock lock(cachesLock_);
        delivering_.assign(caches_.begin(), caches_.end());
    }
    ETVLError result = TVLError_None;
    for (const auto& [key, cache] : delivering_) {
        if (isAvatarKey(key))
            result = updateAvatar(key, *cache, context);
        else if (key == kSensorModuleKey)
            result = updateSensorModules(*cache, context);
        else if (key == kTrackerKey)
            result = updateTracker(*cache, context);
        else
            result = updateHub(key, *cache, context);
        if (result != TVLError_None) break;
    }
    delivering_.clear(); // the caches are not kept alive between polls
    if (result != TVLError_None) return result;

    for (const auto& poller : pollers_)
        if (ETVLError polled = poller->getEvents(context)) return polled;
    return pollNextErrorEvent(context);
}

ETVLError CTVLApplication::updateAvatar(uint32_t index, PackageCache& cache, EVENT_CONTEXT& context)
{
    std::shared_ptr<CTVLAvatar>& avatar = avatars_[index];
    if (!avatar) {
        const bool legacy = settings_ && (settings_->bvhSettings().data & TVLBvhData_Mask_LegacyHierarchy) != 0;
        avatar = makeReclaimed<CTVLAvatar>(legacy);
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

ETVLError CTVLApplication::updateHub(uint32_t key, PackageCache& cache, EVENT_CONTEXT& context)
{
    // Event types by kind, in key order: sensor modules, markers, PWR devices, rigid bodies.
    static constexpr ETVLEventType kEvents[] = {TVLEvent_OndraImuData, TVLEvent_OndraMarkerData,
                                                TVLEvent_OndraPWRData,
                                                TVLEvent_OndraRigidBodyData};
    std::shared_ptr<ondra::CTVLBasicData>& receiver = ondraReceivers_[key];
    if (!receiver) receiver = ondra::makeReceiver(key);
    double time = 0;
    if (!cache.peekEventTime(time, nullptr)) return TVLError_None;
    if (context.full()) return TVLError_MoreEvents;
    cache.handle(*receiver);
    context.appendHandleEvent(kEvents[key - kFirstHubKey], time, receiver->handle());
    return TVLError_None;
}

ETVLError CTVLApplication::updateSensorModules(PackageCache& cache, EVENT_CONTEXT& context)
{
    if (!sensorModuleEventBuilder_) sensorModuleEventBuilder_ = std::make_shared<SensorModuleEventBuilder>();
    SensorModuleEventBuilder& builder = *sensorModuleEventBuilder_;
    // Blocks left over from an earlier poll go out first; a newer frame waits in the
    // cache until they have, so no block is lost.
    if (ETVLError result = builder.build(context)) return result;
    double time = 0;
    if (!cache.peekEventTime(time, nullptr)) return TVLError_None;
    if (context.full()) return TVLError_MoreEvents;
    builder.stamp(time);
    cache.handle(builder);
    return builder.build(context);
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
