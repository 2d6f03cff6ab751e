// Applications: one receiving connection to one host each, the object an application
// handle names. The work is done by four parts, each owned by one thread or guarded as
// a whole: the stream receiver (network thread), the source store (between the network
// thread and the poller), the event pump (callers) and the connection (callers, and its
// routing on the network thread). The application wires them together and keeps the
// order in which they are opened and closed, and rings its doorbell whenever something
// for a poll arrives. Owned by the application manager until destroyed.
//
// Its operations are in tvl_application.cpp, the interface operations in application_manager.cpp
// and application_{wait,feed,statistics}_manager.cpp.
#pragma once

#include <Tavelin/ITVLApplication.h>

#include "application/connection.h"
#include "application/event_doorbell.h"
#include "application/event_pump.h"
#include "application/source_store.h"
#include "application/stream_receiver.h"
#include "common/handle_manager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Tavelin {

class CTVLRenderSettings;

// Callers' threads, one at a time: an application must not be polled, opened, closed or
// re-configured from two threads at once; open() and close() end the network thread
// before they touch anything it uses. Exceptions: waiting (any number of threads, at any
// time) and feeding (one thread at a time, which plays the network thread's part).
// Shared by the manager's handle and the operations running on it.
class CTVLApplication : public std::enable_shared_from_this<CTVLApplication> {
public:
    class Manager;

    static constexpr uint32_t kSensorModuleKey = SourceStore::kSensorModuleKey;
    static constexpr uint32_t kTrackerKey = SourceStore::kTrackerKey;
    static constexpr uint32_t kFirstHubKey = SourceStore::kFirstHubKey;
    static constexpr uint32_t kLastHubKey = SourceStore::kLastHubKey;
    static constexpr size_t kMaxAvatarSources = SourceStore::kMaxAvatarSources;
    static constexpr bool isAvatarKey(uint32_t key) { return SourceStore::isAvatarKey(key); }

    CTVLApplication();
    ~CTVLApplication();
    CTVLApplication(const CTVLApplication&) = delete;
    CTVLApplication& operator=(const CTVLApplication&) = delete;

    // ---- Lifecycle

    ETVLError setSettings(std::shared_ptr<CTVLSettings> settings);
    void setRenderSettings(std::shared_ptr<CTVLRenderSettings> renderSettings);
    ETVLError open();
    ETVLError close();
    // The manager's DestroyApplication, before it lets the application go: every wait,
    // now and later, answers TVLError_ObjectExpired.
    void markDestroyed() { doorbell_->destroyed(); }

    // The local UDP port once bound (the system's choice when the settings ask for 0).
    uint16_t localPort() const { return connection_.localPort(); }

    // Queues a complete command on the host. TVLError_NoDestination, queuing nothing,
    // when the application is not open; send failures arrive later as error events.
    ETVLError queuedServerCommand(const std::shared_ptr<CTVLCommand>& command)
    {
        return connection_.queuedServerCommand(command);
    }

    // ---- Receiving (the stream receiver)

    using Receiver = StreamReceiver::Receiver;

    // Makes the parsers of a stream kind (a CTVLSettings data mode) with an empty
    // reassembly buffer, drops the event sources of the previous connection, and returns
    // the receive handler that feeds the parsers. open() installs it on the new socket;
    // a caller without a network thread may feed it bytes itself.
    Receiver prepareReceiving(int32_t mode);

    // Network thread: stores a parsed package as the newest of its kind for `key`.
    template <class Package>
    void cachePackage(uint32_t key, std::shared_ptr<const Package> package)
    {
        store_.cache(key, std::move(package));
    }

    // Network thread: one JSON message frame at the front of `bytes`; answers as every
    // frame reader does (formats/frame_reading.h).
    uint32_t handleBidirectionMessage(const uint8_t* bytes, size_t size);

    bool configReceived() const { return receiver_.configReceived(); }

    // Any thread: the counts of what was received since the application was last opened
    // (all 0 before), into the record's fields but its size.
    void readStatistics(TVLApplicationStatistics_t* statistics) const { receiver_.counters().read(statistics); }

    // ---- Feeding: bytes from the caller instead of a socket

    // Opens without a socket, as open() does otherwise (the current connection ends; a
    // new message port and notification handler, whose commands complete at once with
    // TVLError_NoDestination), and also drops what was not polled: stored frames, the
    // pending failure, the sensor-module blocks still waiting, so that a replay starts
    // clean. TVLError_Unsupported, changing nothing, without settings or a usable data
    // mode.
    ETVLError openFeed();
    // The feeding thread: processes `size` bytes as one received datagram or chunk,
    // stamped as arriving at `arrivalNs` (CLOCK_MONOTONIC; 0: now), then wakes waiters.
    // TVLError_Unsupported when not open for feeding. A concurrent open or close waits
    // for the bytes to be processed (or the feed finds the application closed): that is
    // misuse, but it cannot replace the parsers under the feeding thread.
    ETVLError feed(const uint8_t* bytes, size_t size, uint64_t arrivalNs);

    // ---- Waiting (any thread, any number of them)

    // Blocks until a poll would deliver an event, `timeoutMs` passes, or the wait is
    // ended (open, close, destruction, interruptWaits); at once when the application is
    // not open. TVLError_ObjectExpired when destroyed.
    ETVLError waitForEvent(bool* pending, uint32_t timeoutMs);
    void interruptWaits() { doorbell_->interrupt(); }
    // The threads waiting now (see EventDoorbell::waiters).
    uint64_t waiters() const { return doorbell_->waiters(); }

    // ---- JSON messages (the connection)

    // Where routed messages of a "Type" go; see Connection::addJsonHandler.
    void addJsonHandler(const std::string& type, std::shared_ptr<AbstractJsonHandler> handler);

    // ---- Entities and events (the event pump)

    ETVLError getAvatars(uint64_t* handles, uint32_t* count) const;
    ETVLError getTrackers(uint64_t* handles, uint32_t* count) const;
    // The rigid bodies of every avatar, and the sensor modules worn outside any avatar.
    ETVLError getRigidBodies(uint64_t* handles, uint32_t* count) const;
    ETVLError getSensorModules(uint64_t* handles, uint32_t* count) const;

    ETVLError pollNextEvent(TVLEvent_t* events, uint32_t* count);

    // The event sources polled after the stored sources (the message port and the
    // notification handler of one connection); emptied when the application opens or
    // closes.
    void addPoller(std::shared_ptr<AbstractEventPoller> poller);

    // Reports a failure that no call is waiting for; delivered as an error event.
    void reportError(ETVLError error);

private:
    // What a connection needs once its socket exists, whether the socket opens or not.
    void wireConnection(const std::shared_ptr<Socket>& socket);
    // Whether a poll now would deliver an event: a stored package, a pending failure, an
    // event of a connection's pollers. Any thread.
    bool isPending(const EventDoorbell::Pollers& pollers);

    // Shared with the callbacks that ring it, which may outlive the application.
    const std::shared_ptr<EventDoorbell> doorbell_ = std::make_shared<EventDoorbell>();
    // Held by the feeding thread while it processes bytes, and by open() and close()
    // while they replace or empty what it uses; guards feeding_.
    std::mutex feedMutex_;
    bool feeding_ = false;
    // Held by a poll and by a waiter asking the pollers for their count: counting
    // notifications moves them into the poll's own list.
    std::mutex pollMutex_;

    // Declared so that each is made before the parts that use it and gone after them;
    // the destructor ends the network thread before any of them goes.
    std::shared_ptr<CTVLSettings> settings_;
    SourceStore store_;
    EventPump pump_;
    StreamReceiver receiver_;
    Connection connection_;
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
