// Polling: the size protocol, the delivery order (stored sources by key, then the
// pollers, then a pending failure) and the entities the sources are delivered to.
#include "application/event_pump.h"

#include "application/sensor_module_event_builder.h"
#include "application/tvl_settings.h"
#include "common/list_protocol.h"
#include "entities/ondra_hub.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_tracker.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace Tavelin {
namespace {

// Hands a source's newest packages to the entity that stands for it and reports one
// event of `type` for it, stamped with the time the newest of them arrived. An avatar
// also keeps the stamp, for its frame timing.
template <class Entity>
ETVLError deliverTo(PackageCache& cache, Entity& entity, ETVLEventType type, EVENT_CONTEXT& context)
{
    PackageCache::Stamp stamp;
    if (!cache.peekEventTime(stamp.arrival.seconds, nullptr)) return TVLError_None;
    if (context.full()) return TVLError_MoreEvents;
    cache.handle(entity, &stamp);
    if constexpr (std::is_same_v<Entity, CTVLAvatar>) entity.noteArrival(stamp.arrival, stamp.replacedUnread);
    context.appendHandleEvent(type, stamp.arrival.seconds, entity.handle());
    return TVLError_None;
}

} // namespace

EventPump::EventPump(SourceStore& store) : store_(store), renderSettings_(std::make_shared<CTVLRenderSettings>()) {}

EventPump::~EventPump() = default;

void EventPump::setSettings(std::shared_ptr<CTVLSettings> settings)
{
    dropAvatars();
    settings_ = std::move(settings);
    refreshTracker();
}

void EventPump::setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings)
{
    dropAvatars();
    renderSettings_ = std::move(renderSettings);
    refreshTracker();
}

void EventPump::setSender(std::weak_ptr<zozud::MessageSender> sender)
{
    sender_ = std::move(sender);
    if (tracker_) tracker_->setSender(sender_);
}

void EventPump::close()
{
    pollers_.clear();
    if (sensorModuleEventBuilder_) sensorModuleEventBuilder_->dropWaiting();
}

void EventPump::dropAvatars()
{
    avatars_.clear();
    bvhEuler2Quat_.reset();
    coordinateSystem_.reset();
}

std::shared_ptr<BvhEuler2Quat> EventPump::bvhEuler2Quat()
{
    if (!bvhEuler2Quat_) {
        // Without settings the host's default rotation order applies.
        const int32_t rotation =
            settings_ ? settings_->bvhSettings().rotation : CTVLSettings::BVH_SETTINGS{}.rotation;
        bvhEuler2Quat_ = std::make_shared<BvhEuler2Quat>(rotation, *renderSettings_);
    }
    return bvhEuler2Quat_;
}

std::shared_ptr<CoordinateSystem> EventPump::coordinateSystem()
{
    if (!coordinateSystem_) coordinateSystem_ = std::make_shared<CoordinateSystem>(*renderSettings_);
    return coordinateSystem_;
}

void EventPump::refreshTracker()
{
    if (!tracker_) return;
    tracker_->setConverters(bvhEuler2Quat(), coordinateSystem());
}

uint64_t EventPump::countEvents()
{
    // An avatar's cache makes one event whatever it holds; the sensor-module cache one
    // per block of its newest frame, after the blocks still waiting from an earlier poll.
    auto oneEach = [](const auto&) { return uint64_t{1}; };
    uint64_t total = 1; // room for one error event
    if (sensorModuleEventBuilder_) total += sensorModuleEventBuilder_->waiting();
    for (const auto& [key, cache] : delivering_) {
        if (key == SourceStore::kSensorModuleKey)
            total += cache->countEvents(eventCounter_);
        else
            total += cache->countEvents(oneEach);
    }
    for (const auto& poller : pollers_) total += poller->countEvents();
    return total;
}

ETVLError EventPump::pollNextEvent(TVLEvent_t* events, uint32_t* count)
{
    if (!count) return TVLError_BadArgument;
    const uint32_t capacity = *count;
    if (!events && capacity != 0) return TVLError_BadArgument;
    // Sources the network thread adds after this point wait for the next poll.
    store_.snapshot(delivering_);
    ETVLError result = TVLError_None;
    const uint64_t needed = countEvents();
    if (!events) {
        *count = static_cast<uint32_t>(std::min<uint64_t>(needed, std::numeric_limits<uint32_t>::max()));
    } else if (capacity < needed) {
        *count = 0;
        result = TVLError_MoreEvents;
    } else {
        EVENT_CONTEXT context{events, capacity, 0};
        result = deliver(context);
        *count = static_cast<uint32_t>(context.written);
    }
    delivering_.clear();
    return result;
}

ETVLError EventPump::deliver(EVENT_CONTEXT& context)
{
    for (const auto& [key, cache] : delivering_) {
        ETVLError result = TVLError_None;
        if (SourceStore::isAvatarKey(key))
            result = updateAvatar(key, *cache, context);
        else if (key == SourceStore::kSensorModuleKey)
            result = updateSensorModules(*cache, context);
        else if (key == SourceStore::kTrackerKey)
            result = updateTracker(*cache, context);
        else
            result = updateHub(key, *cache, context);
        if (result != TVLError_None) return result;
    }
    for (const auto& poller : pollers_)
        if (ETVLError polled = poller->getEvents(context)) return polled;
    return pollNextErrorEvent(context);
}

ETVLError EventPump::updateAvatar(uint32_t index, PackageCache& cache, EVENT_CONTEXT& context)
{
    std::shared_ptr<CTVLAvatar>& avatar = avatars_[index];
    if (!avatar) {
        const bool legacy = settings_ && (settings_->bvhSettings().data & TVLBvhData_Mask_LegacyHierarchy) != 0;
        avatar = makeReclaimed<CTVLAvatar>(legacy);
        avatar->setBvhEuler2Quat(bvhEuler2Quat());
        avatar->setCoordinateSystem(coordinateSystem());
    }
    return deliverTo(cache, *avatar, TVLEvent_AvatarUpdated, context);
}

ETVLError EventPump::updateHub(uint32_t key, PackageCache& cache, EVENT_CONTEXT& context)
{
    // Event types by kind, in key order: sensor modules, markers, PWR devices, rigid bodies.
    static constexpr ETVLEventType kEvents[] = {TVLEvent_OndraImuData, TVLEvent_OndraMarkerData,
                                                TVLEvent_OndraPWRData, TVLEvent_OndraRigidBodyData};
    std::shared_ptr<ondra::CTVLBasicData>& receiver = ondraReceivers_[key];
    if (!receiver) receiver = ondra::makeReceiver(key);
    return deliverTo(cache, *receiver, kEvents[key - SourceStore::kFirstHubKey], context);
}

ETVLError EventPump::updateTracker(PackageCache& cache, EVENT_CONTEXT& context)
{
    if (!tracker_) {
        tracker_ = makeReclaimed<CTVLTracker>(sender_);
        refreshTracker();
    }
    return deliverTo(cache, *tracker_, TVLEvent_TrackerUpdated, context);
}

ETVLError EventPump::updateSensorModules(PackageCache& cache, EVENT_CONTEXT& context)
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

ETVLError EventPump::pollNextErrorEvent(EVENT_CONTEXT& context)
{
    // Only the poller takes the pending failure, so one seen here is still there to take
    // (or replaced by a later one).
    if (!store_.hasError()) return TVLError_None;
    if (context.full()) return TVLError_MoreEvents;
    const std::optional<ETVLError> pending = store_.takeError();
    if (!pending) return TVLError_None;
    TVLEvent_t& event = context.append(TVLEvent_Error);
    const auto error = static_cast<uint32_t>(*pending);
    std::memcpy(event.eventData.bytes, &error, sizeof error);
    return TVLError_None;
}

ETVLError EventPump::getAvatars(uint64_t* handles, uint32_t* count) const
{
    return listHandles(avatars_, handles, count, [](const auto& entry) { return entry.second->handle(); });
}

ETVLError EventPump::getRigidBodies(uint64_t* handles, uint32_t* count) const
{
    std::vector<uint64_t> bodies;
    for (const auto& entry : avatars_) entry.second->appendRigidBodies(bodies);
    return listHandles(bodies, handles, count, [](uint64_t body) { return body; });
}

ETVLError EventPump::getSensorModules(uint64_t* handles, uint32_t* count) const
{
    if (sensorModuleEventBuilder_) return sensorModuleEventBuilder_->getModules(handles, count);
    static const std::vector<uint64_t> kNone;
    return listHandles(kNone, handles, count, [](uint64_t module) { return module; });
}

ETVLError EventPump::getTrackers(uint64_t* handles, uint32_t* count) const
{
    // At most one tracker, made when tracker data first arrives.
    std::vector<uint64_t> trackers;
    if (tracker_) trackers.push_back(tracker_->handle());
    return listHandles(trackers, handles, count, [](uint64_t tracker) { return tracker; });
}

} // namespace Tavelin
