// The host's unasked-for notifications: turning "Notify" messages into notification
// objects and handing them to the caller's poll as TVLEvent_Notify events.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "bidirection/bidirection.h"
#include "common/event_context.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace Tavelin {

class CTVLSystem;

// Made on the network thread, read on callers' threads; shared by the notification
// handler's queues, the caller's duplicates and (for system information) the
// application. The common part of every notification object: what the host sent and
// which kind of notification it is. The kind never changes; whether the payload may
// change is up to the kind.
class NotifyBase : public std::enable_shared_from_this<NotifyBase> {
public:
    NotifyBase(ETVLNotify kind, JSON_MESSAGE payload) : kind_(kind), payload_(std::move(payload)) {}
    NotifyBase(const NotifyBase&) = delete;
    NotifyBase& operator=(const NotifyBase&) = delete;
    virtual ~NotifyBase() = default;

    ETVLNotify kind() const { return kind_; }

    // Registers a new handle for this object in the registry of its kind's interface.
    // Every delivery gets its own handle, so a caller can tell two deliveries apart.
    // Only valid while a std::shared_ptr owns the object.
    virtual uint64_t registerHandle() = 0;

protected:
    const ETVLNotify kind_;
    // Record notifications never change theirs; system information replaces it under its
    // own lock, so the payload is not readable from outside.
    JSON_MESSAGE payload_;
};

// Network thread (call operator) and polling thread (countEvents, getEvents); owned by
// its application for one connection: made when it opens, registered both as the
// "Notify" message handler and as an event poller, dropped when it closes. The call
// operator touches only incoming_, under mutex_; ready_ and delivered_ belong to the
// poll, which runs on one thread at a time.
class NotifyHandler final : public AbstractJsonHandler, public AbstractEventPoller {
public:
    // `system` is the application's one system-information object, shared by every
    // handler the application makes over its life, so that handles delivered before a
    // reopen keep reading the newest information. A null `system` makes this handler
    // ignore master information.
    explicit NotifyHandler(std::shared_ptr<CTVLSystem> system);

    // The most notifications kept waiting for a poll; older ones are dropped beyond it.
    static constexpr size_t kMaxWaiting = 4096;
    ~NotifyHandler() override;

    // A "Notify" message: each member the handler knows ("MasterInfo", "RecordFinished",
    // "RecordStarted", "RecordStoped") becomes one notification, in ascending member-name
    // order; other members ("Type" among them) are ignored. Throws
    // bidirection::MalformedMessage when the message is not an object.
    void operator()(JSON_MESSAGE& message) override;

    // Makes every notification that arrived so far deliverable and returns how many are
    // waiting. Those arriving later wait for the next count, so a poll sized by this
    // count can take everything its getEvents delivers.
    uint64_t countEvents() const override;

    // Releases the notifications of the previous delivery (their event handles then
    // answer TVLError_ObjectExpired unless a duplicate or the application still holds the
    // object), then writes one TVLEvent_Notify per waiting notification while the array
    // has room: the kind at offset 16 and a new handle at offset 24.
    // TVLError_MoreEvents when some are still waiting.
    ETVLError getEvents(EVENT_CONTEXT& context) override;

private:
    void handleRecordEvent(ETVLNotify kind, const JSON_MESSAGE& payload);
    void handleMasterInfo(const JSON_MESSAGE& message);
    void enqueue(std::shared_ptr<NotifyBase> notification);

    const std::shared_ptr<CTVLSystem> system_;

    mutable std::mutex mutex_; // guards incoming_
    mutable std::list<std::shared_ptr<NotifyBase>> incoming_;
    // Polling thread only. countEvents is const in its interface yet moves the arrivals
    // over: the queue is the poll's bookkeeping, not observable state.
    mutable std::list<std::shared_ptr<NotifyBase>> ready_;
    std::list<std::shared_ptr<NotifyBase>> delivered_;
};

} // namespace Tavelin
