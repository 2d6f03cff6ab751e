// The notification handler: "Notify" messages in on the network thread, TVLEvent_Notify
// events out on the polling thread.
#include "bidirection/notify_handlers.h"

#include "bidirection/json_members.h"
#include "bidirection/tvl_record_notify.h"
#include "bidirection/tvl_system.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace Tavelin {
namespace {

// The message members that carry a notification, and the kind each one makes. Sorted
// by name: walking the table in order turns one message with several members into
// events in ascending member-name order, whatever order the host wrote them in.
struct NotifyMember {
    const char* name;
    ETVLNotify kind;
};

constexpr NotifyMember kHandlers[] = {
    {"MasterInfo", TVLNotify_SystemUpdated},
    {"RecordFinished", TVLNotify_RecordFinished},
    {"RecordStarted", TVLNotify_RecordStarted},
    {"RecordStoped", TVLNotify_RecordStoped},
};

constexpr bool isSortedByName()
{
    for (size_t i = 1; i < std::size(kHandlers); ++i)
        if (!(std::string_view(kHandlers[i - 1].name) < std::string_view(kHandlers[i].name))) return false;
    return true;
}
static_assert(isSortedByName(), "kHandlers must list its members in ascending name order");

} // namespace

NotifyHandler::NotifyHandler(std::shared_ptr<CTVLSystem> system) : system_(std::move(system)) {}

NotifyHandler::~NotifyHandler() = default;

void NotifyHandler::operator()(JSON_MESSAGE& message)
{
    if (!message.is_object()) throw bidirection::MalformedMessage("a Notify message must be a JSON object");
    for (const NotifyMember& handled : kHandlers) {
        const JSON_MESSAGE* value = bidirection::member(message, handled.name);
        if (!value) continue;
        if (handled.kind == TVLNotify_SystemUpdated)
            handleMasterInfo(message);
        else
            handleRecordEvent(handled.kind, *value);
    }
}

void NotifyHandler::handleRecordEvent(ETVLNotify kind, const JSON_MESSAGE& payload)
{
    // Any payload is kept, even one that is not an object: the kind alone tells the
    // caller that a take started or ended, and the texts then answer "no data".
    // Not make_shared: the registry keeps a weak reference for every handle it ever
    // issued (so a gone notification answers "expired"), and a weak reference keeps the
    // allocation of its control block. Apart, that is a few bytes per notification;
    // together, the whole object for as long as the process lives.
    enqueue(std::shared_ptr<CTVLRecordNotify>(new CTVLRecordNotify(kind, payload)));
}

void NotifyHandler::handleMasterInfo(const JSON_MESSAGE& message)
{
    // The system object keeps the whole message, so that a later "Index" can be
    // compared with this one.
    if (system_ && system_->update(message)) enqueue(system_);
}

void NotifyHandler::enqueue(std::shared_ptr<NotifyBase> notification)
{
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(notification));
    // A host that keeps notifying a caller who does not poll must not grow memory
    // without bound: past the limit the oldest waiting notification is dropped.
    if (incoming_.size() > kMaxWaiting) incoming_.pop_front();
}

uint64_t NotifyHandler::countEvents() const
{
    std::lock_guard lock(mutex_);
    ready_.splice(ready_.end(), incoming_);
    while (ready_.size() > kMaxWaiting) ready_.pop_front();
    return ready_.size();
}

ETVLError NotifyHandler::getEvents(EVENT_CONTEXT& context)
{
    // The previous delivery's objects are dropped first, whether or not anything new is
    // waiting: an event handle lives until the next poll, not until the next
    // notification.
    delivered_.clear();
    if (ready_.empty()) return TVLError_None;

    const double now = processorSeconds();
    while (!context.full() && !ready_.empty()) {
        // Registered before anything moves: should registering fail, the notification
        // is still waiting for the next poll rather than lost.
        NotifyBase& notification = *ready_.front();
        const auto kind = static_cast<uint32_t>(notification.kind());
        const uint64_t handle = notification.registerHandle();
        delivered_.splice(delivered_.end(), ready_, ready_.begin());
        TVLEvent_t& event = context.append(TVLEvent_Notify);
        event.timestamp = now;
        std::memcpy(event.eventData.bytes, &kind, sizeof kind);
        std::memcpy(event.eventData.bytes + 8, &handle, sizeof handle);
    }
    return ready_.empty() ? TVLError_None : TVLError_MoreEvents;
}

} // namespace Tavelin
