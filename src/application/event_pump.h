// Turning what the stream stored into the caller's entities and events: avatars, the
// tracker, the hub's receivers and the sensor modules outside any avatar, made on first
// need; the converters they read through; the delivery order of a poll.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "application/source_store.h"
#include "common/event_context.h"

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace zozud { class MessageSender; }

namespace Tavelin {

class BvhEuler2Quat;
class CoordinateSystem;
class CTVLAvatar;
class CTVLRenderSettings;
class CTVLSettings;
class CTVLTracker;
class SensorModuleEventBuilder;
namespace ondra { class CTVLBasicData; }

// The caller's thread (one at a time: an application must not be polled, opened, closed
// or re-configured from two threads at once); owned by its application.
class EventPump {
public:
    explicit EventPump(SourceStore& store);
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // New settings drop the avatars and converters; avatars are made again, with the new
    // converters, from the next frames.
    void setSettings(std::shared_ptr<CTVLSettings> settings);
    void setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings);
    // The connection the tracker sends through, held weakly.
    void setSender(std::weak_ptr<zozud::MessageSender> sender);

    // The event sources polled after the stored sources (the message port and the
    // notification handler of one connection).
    void addPoller(std::shared_ptr<AbstractEventPoller> poller) { pollers_.push_back(std::move(poller)); }
    // The connection has ended: its pollers and the sensor-module blocks still waiting go.
    void close();
    void clearPollers() { pollers_.clear(); }

    // The size protocol of PollApplicationNextEvent: a null array with a count of 0 asks
    // how many events a poll would need now.
    ETVLError pollNextEvent(TVLEvent_t* events, uint32_t* count);

    ETVLError getAvatars(uint64_t* handles, uint32_t* count) const;
    ETVLError getTrackers(uint64_t* handles, uint32_t* count) const;
    ETVLError getRigidBodies(uint64_t* handles, uint32_t* count) const;
    ETVLError getSensorModules(uint64_t* handles, uint32_t* count) const;

private:
    void dropAvatars();
    // The converters avatars read through, made on first need from the current settings.
    std::shared_ptr<BvhEuler2Quat> bvhEuler2Quat();
    std::shared_ptr<CoordinateSystem> coordinateSystem();
    // The tracker follows the current converters and connection.
    void refreshTracker();

    // The events the current snapshot and pollers would make, with room for one error.
    uint64_t countEvents();
    ETVLError deliver(EVENT_CONTEXT& context);
    ETVLError updateAvatar(uint32_t index, PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError updateSensorModules(PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError updateTracker(PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError updateHub(uint32_t key, PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError pollNextErrorEvent(EVENT_CONTEXT& context);

    SourceStore& store_;
    std::shared_ptr<CTVLSettings> settings_;
    std::shared_ptr<CTVLRenderSettings> renderSettings_;
    std::weak_ptr<zozud::MessageSender> sender_;

    std::unordered_map<uint32_t, std::shared_ptr<CTVLAvatar>> avatars_;
    // Made when tracker data first arrives, kept for the application's life.
    std::shared_ptr<CTVLTracker> tracker_;
    // The hub receivers by key, made when hub data of their kind first arrives and kept
    // for the application's life (their handles name the kind in its events).
    std::unordered_map<uint32_t, std::shared_ptr<ondra::CTVLBasicData>> ondraReceivers_;
    // Made on the first stand-alone sensor-module frame, kept for the application's life.
    std::shared_ptr<SensorModuleEventBuilder> sensorModuleEventBuilder_;
    std::shared_ptr<BvhEuler2Quat> bvhEuler2Quat_;
    std::shared_ptr<CoordinateSystem> coordinateSystem_;

    std::list<std::shared_ptr<AbstractEventPoller>> pollers_;
    PackageEventCounter eventCounter_;
    // The sources of one poll, taken once and used for both its count and its delivery;
    // a member so that polling does not allocate. Emptied after each poll, so caches are
    // not kept alive between polls.
    SourceStore::Snapshot delivering_;
};

} // namespace Tavelin
