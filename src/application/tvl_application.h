// Applications: one receiving connection to one host each. The interface operations run
// on callers' threads; the receive handlers, parsers and caching run on the
// application's network thread. Owned by the application manager until destroyed.
//
// What each thread touches:
// - network thread: streamBuffer_, the parsers, jsonHandlers_ (routing only),
//   configReceived_, caches_ (under cachesLock_), pendingError_ (under errorMutex_);
// - callers: everything else, unlocked: one application must not be polled, opened,
//   closed or re-configured from two threads at once.
// open() and close() end the network thread before they touch anything it uses.
#pragma once

#include <Tavelin/ITVLApplication.h>

#include "api/handle_manager.h"
#include "application/package_cache.h"
#include "bidirection/bidirection.h"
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

namespace Tavelin {

class BvhEuler2Quat;
class CoordinateSystem;
class CTVLAvatar;
class CTVLRenderSettings;
class CTVLSettings;
class Socket;
namespace bvh { class PackageParser; }
namespace calc { class Parser; }

class CTVLApplication : public std::enable_shared_from_this<CTVLApplication> {
public:
    class Manager;

    // Cache keys that name no avatar.
    static constexpr uint32_t kSensorModuleKey = 0xFFFFFFFF;

    CTVLApplication();
    ~CTVLApplication();
    CTVLApplication(const CTVLApplication&) = delete;
    CTVLApplication& operator=(const CTVLApplication&) = delete;

    ETVLError setSettings(std::shared_ptr<CTVLSettings> settings);
    void setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings);
    ETVLError open();
    ETVLError close();
    ETVLError getAvatars(uint64_t* handles, uint32_t* count) const;
    ETVLError getTrackers(uint64_t* handles, uint32_t* count) const;
    ETVLError pollNextEvent(TVLEvent_t* events, uint32_t* count);

    // The converters avatars read through, made on first need from the current settings.
    std::shared_ptr<BvhEuler2Quat> bvhEuler2Quat();
    std::shared_ptr<CoordinateSystem> coordinateSystem();

    using Receiver = std::function<void(const zozud::Buffer&)>;

    // Makes the parsers of a stream kind (a CTVLSettings data mode) with an empty
    // reassembly buffer and no message handlers, and returns the receive handler that
    // feeds them. open() installs it on the new socket; a caller without a network
    // thread may feed it bytes itself.
    Receiver prepareReceiving(int32_t mode);

    // Network thread: the receive handlers of the two stream kinds.
    void handleBvhData(const zozud::Buffer& received);
    void handleCalcData(const zozud::Buffer& received);

    // Network thread: one JSON message frame at the front of `bytes`; the bytes it
    // consumed, 0 when more are needed.
    int64_t handleBidirectionMessage(const uint8_t* bytes, size_t size);

    // Network thread: stores a parsed package as the newest of its kind for `key`.
    template <class PackagePtr>
    void cachePackage(uint32_t key, PackagePtr package);

    // Where routed messages of a "Type" go, and the event sources polled after the
    // caches. Filled when the application opens; the message port and the notification
    // handler register here.
    void addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler);
    void addPoller(std::shared_ptr<AbstractEventPoller> poller);

    // Reports a failure that no call is waiting for; delivered as an error event.
    void reportError(ETVLError error);

    bool configReceived() const { return configReceived_; }
    // The local UDP port once bound (the system's choice when the settings ask for 0).
    uint16_t localPort() const;

private:
    // The stream reader shared by both modes: classifies and consumes frames at the
    // front of the pending bytes. `classify` returns the bytes one frame consumed.
    template <class Classify>
    void consumeStream(const zozud::Buffer& received, Classify&& classify);
    int64_t classifyBvhStream(const uint8_t* bytes, size_t size);
    int64_t classifyCalcStream(const uint8_t* bytes, size_t size);
    void handleTypelessMessage(JSON_MESSAGE& message);

    ETVLError openSocket();
    // Stops the network thread (if any), waits for it to end and drops the socket.
    void shutdownSocket();
    void dropAvatars();

    uint64_t calcEventCount();
    ETVLError deliver(EVENT_CONTEXT& context);
    ETVLError updateAvatar(uint32_t index, PackageCache& cache, EVENT_CONTEXT& context);
    ETVLError pollNextErrorEvent(EVENT_CONTEXT& context);

    std::shared_ptr<CTVLSettings> settings_;
    std::shared_ptr<CTVLRenderSettings> renderSettings_;
    std::shared_ptr<Socket> socket_;
    std::unique_ptr<bvh::PackageParser> bvhParser_;
    std::unique_ptr<calc::Parser> calcParser_;

    std::unordered_map<uint32_t, std::shared_ptr<CTVLAvatar>> avatars_;
    std::shared_ptr<BvhEuler2Quat> bvhEuler2Quat_;
    std::shared_ptr<CoordinateSystem> coordinateSystem_;

    std::unordered_map<std::string, std::shared_ptr<AbstractJsonHandler>> jsonHandlers_;
    std::list<std::shared_ptr<AbstractEventPoller>> pollers_;
    bool configReceived_ = false;

    std::mutex errorMutex_; // guards pendingError_
    std::optional<ETVLError> pendingError_;

    std::shared_mutex cachesLock_; // guards caches_
    std::unordered_map<uint32_t, std::shared_ptr<PackageCache>> caches_;
    PackageEventCounter eventCounter_;

    zozud::MutableBuffer streamBuffer_;
};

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
