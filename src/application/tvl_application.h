// Applications: one receiving connection to one host each. The interface operations run
// on callers' threads; the receive handlers, parsers and caching run on the
// application's network thread. Owned by the application manager until destroyed.
//
// What each thread touches:
// - network thread: reader_, the parsers, jsonHandlers_ (routing only) and the message
//   port and notification handler they route to (each locks its own lists),
//   configReceived_, socket_ (posting device-list requests), caches_ (changed under
//   cachesLock_, read without it), pendingError_ (under errorMutex_);
// - callers: everything else, unlocked: one application must not be polled, opened,
//   closed or re-configured from two threads at once.
// open() and close() end the network thread before they touch anything it uses.
//
// The work is spread over the files of its parts: tvl_application.cpp (lifecycle),
// bvh_application.cpp (receiving and caching frames), tracker_application.cpp (tracker
// frames and the tracker), tvl_application_json.cpp (JSON messages),
// application_polling.cpp (events) and application_manager.cpp (the interface
// operations).
#pragma once

#include <Tavelin/ITVLApplication.h>

#include "application/package_cache.h"
#include "bidirection/bidirection.h"
#include "common/handle_manager.h"
#include "formats/stream_reader.h"
#include "zozud/base/buffer.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tavelin {

class BvhEuler2Quat;
class CoordinateSystem;
class CTVLAvatar;
class CTVLCommand;
class CTVLSystem;
class CTVLTracker;
class NotifyHandler;
class CTVLRenderSettings;
class CTVLSettings;
class SensorModuleEventBuilder;
class Socket;
namespace bidirection { class MessagePort; }
namespace bvh { class PackageParser; }
namespace calc { class Parser; }
namespace tracker { class ConfigPackageParser; class TrackerPackageParser; }
namespace ondra { class CTVLBasicData; class Parser; }

class CTVLApplication : public std::enable_shared_from_this<CTVLApplication> {
public:
    class Manager;

    // Cache keys that name no avatar.
    static constexpr uint32_t kSensorModuleKey = 0xFFFFFFFF;
    static constexpr uint32_t kTrackerKey = 0xEEEEEEEE;
    // The hub's kinds: sensor modules, markers, PWR devices and rigid bodies, in that order.
    static constexpr uint32_t kFirstHubKey = 0x77FF0000;
    static constexpr uint32_t kLastHubKey = 0x77FF0003;
    // Whether a cache key names an avatar: every key but the ones above.
    static constexpr bool isAvatarKey(uint32_t key)
    {
        return key != kSensorModuleKey && key != kTrackerKey && (key < kFirstHubKey || key > kLastHubKey);
    }
    // The most avatars (skeleton or calc frames, keyed by the index the host writes in
    // them) one connection keeps. A host that sends ever new indexes, or bytes that
    // happen to read as valid frames, must not grow memory without bound; frames of
    // further indexes are dropped. Far above the performers of any stage.
    static constexpr size_t kMaxAvatarSources = 1024;

    CTVLApplication();
    ~CTVLApplication();
    CTVLApplication(const CTVLApplication&) = delete;
    CTVLApplication& operator=(const CTVLApplication&) = delete;

    // ---- Lifecycle (tvl_application.cpp)

    ETVLError setSettings(std::shared_ptr<CTVLSettings> settings);
    void setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings);
    ETVLError open();
    ETVLError close();
    ETVLError getAvatars(uint64_t* handles, uint32_t* count) const;
    ETVLError getTrackers(uint64_t* handles, uint32_t* count) const;
    // The rigid bodies of every avatar, and the sensor modules worn outside any avatar.
    ETVLError getRigidBodies(uint64_t* handles, uint32_t* count) const;
    ETVLError getSensorModules(uint64_t* handles, uint32_t* count) const;

    // The converters avatars read through, made on first need from the current settings.
    std::shared_ptr<BvhEuler2Quat> bvhEuler2Quat();
    std::shared_ptr<CoordinateSystem> coordinateSystem();

    // Reports a failure that no call is waiting for; delivered as an error event.
    void reportError(ETVLError error);

    // The local UDP port once bound (the system's choice when the settings ask for 0).
    uint16_t localPort() const;

    // Queues a complete command on the host. TVLError_NoDestination, queuing nothing,
    // when the application is not open; send failures arrive later as error events.
    ETVLError queuedServerCommand(const std::shared_ptr<CTVLCommand>& command);

    // ---- Receiving (bvh_application.cpp)

    using Receiver = std::function<void(const zozud::Buffer&)>;

    // Makes the parsers of a stream kind (a CTVLSettings data mode) with an empty
    // reassembly buffer, and returns the receive handler that feeds them. open()
    // installs it on the new socket; a caller without a network thread may feed it
    // bytes itself.
    Receiver prepareReceiving(int32_t mode);

    // Network thread: the receive handlers of the two stream kinds.
    void handleBvhData(const zozud::Buffer& received);
    void handleCalcData(const zozud::Buffer& received);

    // Network thread: stores a parsed package as the newest of its kind for `key`.
    template <class Package>
    void cachePackage(uint32_t key, std::shared_ptr<const Package> package);

    // ---- Trackers (tracker_application.cpp)

    // Network thread: one tracker frame at the front of `bytes`; answers as every frame
    // reader does. Until the host's device list arrives, the first frame and every 90th
    // after it (counted over the process) ask the host for the list.
    uint32_t handleTrackerMessage(const uint8_t* bytes, size_t size);

    // ---- JSON messages (tvl_application_json.cpp)

    // Network thread: one JSON message frame at the front of `bytes`; answers as every
    // frame reader does (formats/frame_reading.h).
    uint32_t handleBidirectionMessage(const uint8_t* bytes, size_t size);

    // Where routed messages of a "Type" go. Registered once, before the application
    // opens, for its whole life: opening and closing keep them. The application
    // registers its own at construction: "Result", "Response" and "Progress" go to the
    // message port of the current connection, "Notify" to its notification handler.
    void addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler);

    bool configReceived() const { return configReceived_; }

    // ---- Events (application_polling.cpp)

    ETVLError pollNextEvent(TVLEvent_t* events, uint32_t* count);

    // The event sources polled after the caches (the message port and the notification
    // handler of one connection); emptied when the application opens or closes.
    void addPoller(std::shared_ptr<AbstractEventPoller> poller);

private:
    std::vector<StreamReader::Route> routesFor(int32_t mode);
    void handleTypelessMessage(JSON_MESSAGE& message);
    void registerJsonHandlers();

    ETVLError openSocket();
    // Stops the network thread (if any), waits for it to end and drops the socket.
    void shutdownSocket();
    void dropAvatars();

    uint64_t calcEventCount();
    ETVLError deliver(EVENT_CONTEXT& context);
    ETVLError updateAvatar(uint32_t index, PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError updateSensorModules(PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError updateTracker(PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError updateHub(uint32_t key, PackageCache& cache, EVENT_CONTEXT& context);
    // The tracker follows the current converters and connection.
    void refreshTracker();
    ETVLError pollNextErrorEvent(EVENT_CONTEXT& context);

    std::shared_ptr<CTVLSettings> settings_;
    std::shared_ptr<CTVLRenderSettings> renderSettings_;
    std::shared_ptr<Socket> socket_;
    std::unique_ptr<bvh::PackageParser> bvhParser_;
    std::unique_ptr<calc::Parser> calcParser_;
    std::unique_ptr<tracker::TrackerPackageParser> trackerParser_;
    std::unique_ptr<tracker::ConfigPackageParser> configParser_;
    std::unique_ptr<ondra::Parser> ondraParser_;
    // The request for the host's device list, built once.
    zozud::Buffer requestFrame_;
    StreamReader reader_;

    std::unordered_map<uint32_t, std::shared_ptr<CTVLAvatar>> avatars_;
    // Made when tracker data first arrives, kept for the application's life.
    std::shared_ptr<CTVLTracker> tracker_;
    // The hub receivers by cache key, made when hub data of their kind first arrives and
    // kept for the application's life (their handles name the kind in its events).
    std::unordered_map<uint32_t, std::shared_ptr<ondra::CTVLBasicData>> ondraReceivers_;
    std::shared_ptr<BvhEuler2Quat> bvhEuler2Quat_;
    std::shared_ptr<CoordinateSystem> coordinateSystem_;

    std::unordered_map<std::string, std::shared_ptr<AbstractJsonHandler>> jsonHandlers_;
    std::list<std::shared_ptr<AbstractEventPoller>> pollers_;
    bool configReceived_ = false;
    // The command dialogue of the current connection, made by each open and kept after
    // a close until the next open.
    std::shared_ptr<bidirection::MessagePort> messagePort_;
    std::shared_ptr<NotifyHandler> notifyHandler_;
    // The host's master information, one object for the application's life, so that
    // handles delivered before a reopen keep answering.
    std::shared_ptr<CTVLSystem> system_;
    // Set by a successful open, cleared by close: whether commands can be queued.
    bool isOpen_ = false;

    std::mutex errorMutex_; // guards pendingError_
    std::optional<ETVLError> pendingError_;

    std::shared_mutex cachesLock_; // guards caches_
    // Ordered by key, which is the order a poll reports its sources in: avatars by index,
    // the hub's kinds, the tracker, then the sensor modules outside any avatar.
    std::map<uint32_t, std::shared_ptr<PackageCache>> caches_;
    size_t avatarSources_ = 0;         // keys of caches_ that name avatars; under cachesLock_
    PackageEventCounter eventCounter_;
    // Made on the first stand-alone sensor-module frame, kept for the application's life.
    std::shared_ptr<SensorModuleEventBuilder> sensorModuleEventBuilder_;
    // The caches one delivery visits, taken under cachesLock_ and then visited without
    // it; a member so that polling does not allocate. Polling thread only.
    std::vector<std::pair<uint32_t, std::shared_ptr<PackageCache>>> delivering_;
};

template <class Package>
void CTVLApplication::cachePackage(uint32_t key, std::shared_ptr<const Package> package)
{
    // The network thread is the only one that changes caches_ while it runs (close()
    // empties it only after the thread has ended), so it looks a key up without the
    // lock, which pollers take on every loop; it locks only to add a cache.
    auto it = caches_.find(key);
    if (it == caches_.end()) {
        std::unique_lock lock(cachesLock_);
        if (isAvatarKey(key)) {
            // Dropped as silently as a malformed frame: the library logs nothing else.
            if (avatarSources_ >= kMaxAvatarSources) return;
            ++avatarSources_;
        }
        it = caches_.emplace(key, PackageCache::createEventCache()).first;
    }
    it->second->cache(std::move(package));
}

class CTVLApplication::Manager final : public ITVLApplication, public owning_handle_manager<CTVLApplication> {
public:
    static Manager* get();

    ETVLError CreateApplication(uint64_t* handle) override;
    ETVLError DestroyApplication(uint64_t handle) override;
    ETVLError SetApplicationSettings(uint64_t settings, uint64_t handle) override;
    ETVLError SetApplicationRenderSettings(uint64_t renderSettings, uint64_t handle) override;
    ETVLError OpenApplication(uint64_t handle) override;
    ETVLError EnableApplicationCacheEvents(uint64_t handle) override;
    ETVLError DisableApplicationCacheEvents(uint64_t handle) override;
    ETVLError ApplicationCacheEventsIsEnabled(bool* enabled, uint64_t handle) override;
    ETVLError CloseApplication(uint64_t handle) override;
    ETVLError GetApplicationRigidBodies(uint64_t* handles, uint32_t* count, uint64_t handle) override;
    ETVLError GetApplicationAvatars(uint64_t* handles, uint32_t* count, uint64_t handle) override;
    ETVLError PollApplicationNextEvent(TVLEvent_t* events, uint32_t* count, uint64_t handle) override;
    ETVLError GetApplicationSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle) override;
    ETVLError GetApplicationTrackers(uint64_t* handles, uint32_t* count, uint64_t handle) override;
    ETVLError QueuedServerCommand(uint64_t command, uint64_t handle) override;
    ETVLError RegisterEventHandler(TVLEventHandler_t callback, int64_t context, uint64_t handle) override;
    ETVLError UnregisterEventHandler(TVLEventHandler_t callback, int64_t* context, uint64_t handle) override;
    ETVLError GetAppplicationSystem(uint64_t* system, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
