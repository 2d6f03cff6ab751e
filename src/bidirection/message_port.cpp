// The message port's lists and the events it makes of them.
#include "bidirection/message_port.h"

#include "bidirection/tvl_command.h"
#include "common/debug.h"

#include <algorithm>

namespace Tavelin::bidirection {

// Pending commands wait for host messages, while replies and send errors wait for a poll; each
// list has its own mutex, so the network thread and the poller block each other only on the list
// they both touch.
class MessagePort::Impl {
public:
    // There is at most one per live command at a time, because handleMessage overwrites the kind
    // and time of an existing entry instead of adding another.
    struct Reply {
        std::weak_ptr<CTVLCommand> command;
        double time;
        ETVLReplay kind;
    };
    struct SendError {
        ETVLError error;
        std::weak_ptr<CTVLCommand> command;
        double time;
    };

    Impl(std::weak_ptr<MessageSender> sender, Recorded onRecorded)
        : sender_(std::move(sender)), onRecorded_(std::move(onRecorded))
    {
    }

    void queuedCommand(const std::shared_ptr<CTVLCommand>& command, const std::shared_ptr<Impl>& self);
    void handleMessage(const JSON_MESSAGE& message);
    uint64_t countEvents() const;
    ETVLError getEvents(EVENT_CONTEXT& context);

private:
    ETVLError getErrorEvents(EVENT_CONTEXT& context);
    void recordSendError(ETVLError error, std::weak_ptr<CTVLCommand> command);

    // Takes the oldest records that fit the free room of `context` out of `records`;
    // true when some were left behind.
    template <class Record>
    static bool takeFitting(std::list<Record>& records, std::list<Record>& taken, const EVENT_CONTEXT& context);

    std::weak_ptr<MessageSender> sender_;
    const Recorded onRecorded_;
    mutable std::mutex pendingMutex_; // guards pending_
    // The list is walked in insertion order, so the oldest pending command that accepts a message
    // gets it; entries leave only when their command has expired.
    std::list<std::weak_ptr<CTVLCommand>> pending_;
    mutable std::mutex replyMutex_; // guards replies_
    std::list<Reply> replies_;
    mutable std::mutex sendErrorMutex_; // guards sendErrors_
    std::list<SendError> sendErrors_;
};

namespace {

// Not a reply kind: what handleJson leaves when a command does not take a message.
constexpr auto kNoReply = static_cast<ETVLReplay>(-1);

} // namespace

void MessagePort::Impl::queuedCommand(const std::shared_ptr<CTVLCommand>& command, const std::shared_ptr<Impl>& self)
{
    {
        std::lock_guard lock(pendingMutex_);
        // The command is added before the request is posted, so an answer arriving on the network
        // thread right after the send already finds it.
        pending_.push_back(command);
    }
    // The completion may run after the port is gone (a reopen replaces it while the old
    // socket still finishes a send): it holds the port weakly too.
    std::weak_ptr<Impl> port = self;
    std::weak_ptr<CTVLCommand> weakCommand = command;
    auto completion = [port, weakCommand](ETVLError result) {
        if (result == TVLError_None) return;
        if (auto live = port.lock()) live->recordSendError(result, weakCommand);
    };
    std::shared_ptr<MessageSender> sender = sender_.lock();
    // With the socket gone, the completion runs at once on the caller's thread and records
    // TVLError_NoDestination as an error event.
    if (!sender) return completion(TVLError_NoDestination);
    postJson(*sender, command->internal()->json(), std::move(completion));
}

void MessagePort::Impl::recordSendError(ETVLError error, std::weak_ptr<CTVLCommand> command)
{
    {
        std::lock_guard lock(sendErrorMutex_);
        sendErrors_.push_back({error, std::move(command), processorSeconds()});
    }
    // The callback runs after the lock is released, so it may count or poll the port without
    // deadlocking on sendErrorMutex_.
    if (onRecorded_) onRecorded_();
}

void MessagePort::Impl::handleMessage(const JSON_MESSAGE& message)
{
    // The lock is held for the whole walk, handleJson included, so queuedCommand waits while a
    // message is matched; replyMutex_ is taken inside it, in the documented order.
    std::lock_guard pendingLock(pendingMutex_);
    for (auto entry = pending_.begin(); entry != pending_.end();) {
        std::shared_ptr<CTVLCommand> command = entry->lock();
        if (!command) {
            entry = pending_.erase(entry);
            continue;
        }
        // The first accepting command wins; later pending commands are not offered the same
        // message.
        if (!command->internal()->canHandle(message)) {
            ++entry;
            continue;
        }
        // The command stays pending: progress and then the result find it again.
        std::lock_guard replyLock(replyMutex_);
        ETVLReplay kind = kNoReply;
        command->internal()->handleJson(message, &kind);
        // The message still counts as taken: nothing is logged and no other command is tried.
        if (kind == kNoReply) return; // an answer this command does not take
        const double now = processorSeconds();
        auto waiting = std::find_if(replies_.begin(), replies_.end(),
                                    [&](const Reply& reply) { return reply.command.lock() == command; });
        // One event per command and poll, carrying its latest reply.
        if (waiting != replies_.end()) {
            // If two replies arrive before a poll, say a progress and then a result, they leave
            // one event carrying the second one's kind and time.
            waiting->kind = kind;
            waiting->time = now;
        } else {
            replies_.push_back({command, now, kind});
        }
        return;
    }
    // This is reached when no live pending command accepts the message, including when none are
    // pending.
    debug::logger().error("The message has not been processed.");
}

uint64_t MessagePort::Impl::countEvents() const
{
    std::lock_guard replyLock(replyMutex_);
    std::lock_guard errorLock(sendErrorMutex_);
    // Entries of destroyed commands are counted too, though getEvents drops them without an event,
    // so this may exceed what a poll delivers.
    return replies_.size() + sendErrors_.size();
}

template <class Record>
bool MessagePort::Impl::takeFitting(std::list<Record>& records, std::list<Record>& taken,
                                    const EVENT_CONTEXT& context)
{
    // For example, capacity 8 with 5 written leaves room 3; with 10 records, 3 move to `taken`, 7
    // stay, and the result is true.
    const uint64_t room = context.capacity - context.written;
    auto end = records.begin();
    std::advance(end, static_cast<std::ptrdiff_t>(std::min<uint64_t>(room, records.size())));
    // splice moves list nodes without copying, so the lock is held only for the move; the events
    // are built after it is released.
    taken.splice(taken.end(), records, records.begin(), end);
    return !records.empty();
}

ETVLError MessagePort::Impl::getEvents(EVENT_CONTEXT& context)
{
    std::list<Reply> taken;
    bool left;
    {
        std::lock_guard lock(replyMutex_);
        // With no room left, send errors are still consulted, so any that are waiting make the
        // answer TVLError_MoreEvents.
        if (context.full()) return replies_.empty() ? getErrorEvents(context) : TVLError_MoreEvents;
        left = takeFitting(replies_, taken, context);
    }
    for (const Reply& reply : taken) {
        // Replies of commands destroyed since are dropped without an event.
        std::shared_ptr<CTVLCommand> command = reply.command.lock();
        if (!command) continue;
        TVLEvent_t& event = context.append(TVLEvent_CommandReply);
        event.timestamp = reply.time;
        event.eventData.u64[0] = command->handle();
        event.eventData.u32[2] = static_cast<uint32_t>(reply.kind);
    }
    // Replies drain before send errors: while replies remain, this poll adds no error events.
    if (left) return TVLError_MoreEvents;
    return getErrorEvents(context);
}

ETVLError MessagePort::Impl::getErrorEvents(EVENT_CONTEXT& context)
{
    std::list<SendError> taken;
    bool left;
    {
        std::lock_guard lock(sendErrorMutex_);
        if (context.full()) return sendErrors_.empty() ? TVLError_None : TVLError_MoreEvents;
        left = takeFitting(sendErrors_, taken, context);
    }
    for (const SendError& failure : taken) {
        std::shared_ptr<CTVLCommand> command = failure.command.lock();
        if (!command) continue;
        TVLEvent_t& event = context.append(TVLEvent_Error);
        event.timestamp = failure.time;
        event.eventData.u32[0] = static_cast<uint32_t>(failure.error);
        // The error event puts the code first and the handle in u64[1], unlike the reply event,
        // which starts with the handle.
        event.eventData.u64[1] = command->handle();
    }
    return left ? TVLError_MoreEvents : TVLError_None;
}

MessagePort::MessagePort(std::weak_ptr<MessageSender> sender, Recorded onRecorded)
    : impl_(std::make_shared<Impl>(std::move(sender), std::move(onRecorded)))
{
}

MessagePort::~MessagePort() = default;

// impl_ is passed as `self` so that the send completion can hold the Impl weakly.
void MessagePort::queuedCommand(const std::shared_ptr<CTVLCommand>& command) { impl_->queuedCommand(command, impl_); }

void MessagePort::operator()(JSON_MESSAGE& message) { impl_->handleMessage(message); }

uint64_t MessagePort::countEvents() const { return impl_->countEvents(); }

ETVLError MessagePort::getEvents(EVENT_CONTEXT& context) { return impl_->getEvents(context); }

} // namespace Tavelin::bidirection
