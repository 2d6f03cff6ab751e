// The message port: an application's end of the command dialogue with the host. It
// posts each queued command's request, hands the host's "Result", "Response" and
// "Progress" messages to the command they answer, and turns what happened into events:
// a command-reply event per answered command, an error event per failed send.
//
// Threads: queuedCommand on callers' threads; the message handler and the send
// completions on the network thread; countEvents and getEvents on the polling thread.
// Locks, each over one list: pendingMutex, then replyMutex (handling a message takes both
// in that order); replyMutex, then sendErrorMutex (counting); never the other way round.
// Owned by its application, one per open; commands are held weakly, so a destroyed
// command drops out of every list the next time it is walked.
#pragma once

#include "bidirection/bidirection.h"
#include "bidirection/message_sender.h"
#include "common/event_context.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace Tavelin {

class CTVLCommand;

namespace bidirection {

class MessagePort final : public AbstractJsonHandler, public AbstractEventPoller {
public:
    class Impl;

    // Called after a failed send has been recorded (so a poll now finds its event), on
    // the thread that ran the send's completion, with none of the port's locks held.
    using Recorded = std::function<void()>;

    // `sender` is held weakly: the application owns its socket, and the port must not
    // keep the network thread alive. `onRecorded` (optional) tells those waiting for
    // events.
    explicit MessagePort(std::weak_ptr<MessageSender> sender, Recorded onRecorded = {});
    ~MessagePort() override;

    // Queues `command` for matching and posts its request. A failed send becomes an
    // error event carrying the command's handle.
    void queuedCommand(const std::shared_ptr<CTVLCommand>& command);

    // Network thread: a "Result", "Response" or "Progress" message.
    void operator()(JSON_MESSAGE& message) override;

    uint64_t countEvents() const override;
    ETVLError getEvents(EVENT_CONTEXT& context) override;

    Impl& impl() { return *impl_; }

private:
    // Shared with the send completions, which may outlive the port.
    std::shared_ptr<Impl> impl_;
};

} // namespace bidirection
} // namespace Tavelin
