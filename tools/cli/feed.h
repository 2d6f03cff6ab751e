// The library reads only from sockets, so a recording reaches it over loopback: a UDP
// recording as one datagram per chunk to an application receiving on a free loopback
// port, a TCP recording written chunk by chunk to an application connected to a small
// server in this process. Used by `tavelin dump` and `tavelin view --replay`.
#pragma once

#include "library.h"
#include "recording.h"

#include <chrono>
#include <functional>

namespace tavelin_cli {

// The loopback path into an application: `send` puts one chunk on it. Owned by the
// caller's thread; closes its sockets when destroyed (the application is the caller's to
// close).
struct Feed {
    uint64_t application = 0;
    int fd = -1;
    int listener = -1;
    std::function<bool(const Chunk&)> send;

    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed();
};

// Opens an application with `source`'s preset and calc flag on a loopback path of the
// recording's transport. False with a message on standard error when it cannot; an
// application already opened is then left in `feed.application`.
bool openFeed(const Api& api, const Source& source, RecordedTransport transport, Feed& feed);

// Waits until `condition` holds, checking every millisecond; false at the deadline or
// when a stop was requested.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace tavelin_cli
