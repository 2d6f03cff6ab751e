// The two seams of the stand-in host: sources put frames on the stream at each tick,
// listeners get every JSON message a client sends. A new kind of traffic (command
// replies, notifications, trackers, hub data) is one more source, and one more
// listener when it answers the client.
#pragma once

#include "stream_clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

// Where a source puts its frames: one datagram each over UDP, appended to the byte
// stream over TCP.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void send(const std::vector<uint8_t>& frame) = 0;
};

class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Sends what is due at this tick; called once per tick, in order.
    virtual void emit(const StreamTick& tick, FrameSink& sink) = 0;
};

class MessageListener {
public:
    virtual ~MessageListener() = default;
    // The JSON text of one message, as received (not validated).
    virtual void onMessage(const std::string& json) = 0;
};

} // namespace hostsim
