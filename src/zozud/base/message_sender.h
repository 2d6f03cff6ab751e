// Where the library's outgoing bytes go: a sender of whole messages with a completion,
// as the layers below the application see its socket. Any thread may post.
#pragma once

#include <Tavelin/TVLTypes.h>

#include "zozud/base/buffer.h"

#include <functional>

namespace zozud {

class MessageSender {
public:
    // The outcome of one posted message: TVLError_None once handed to the system,
    // otherwise the failure (no destination, not connected, send or write failed).
    using Completion = std::function<void(ETVLError)>;

    // Queues one whole message; `completion` runs once with the outcome, on the network
    // thread (or at once on the caller's when nothing can be sent).
    virtual void postMessage(zozud::Buffer message, Completion completion) = 0;

protected:
    ~MessageSender() = default;
};

} // namespace zozud
