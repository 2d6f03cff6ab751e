// How the library's JSON messages leave: the application's socket, as the remote control
// channel sees it from below. Implemented by the socket; any thread may post.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "bidirection/bidirection.h"
#include "zozud/base/buffer.h"

#include <functional>

namespace Tavelin::bidirection {

class MessageSender {
public:
    // The outcome of one posted message: TVLError_None once handed to the system,
    // otherwise the failure (no destination, not connected, send or write failed).
    using Completion = std::function<void(ETVLError)>;

    // Queues one whole frame; `completion` runs once with the outcome, on the network
    // thread (or at once on the caller's when nothing can be sent).
    virtual void postMessage(zozud::Buffer message, Completion completion) = 0;

protected:
    ~MessageSender() = default;
};

// Serialises `message` compactly and posts it as one frame on port 74.
void postJson(MessageSender& sender, const JSON_MESSAGE& message, MessageSender::Completion completion);

} // namespace Tavelin::bidirection
