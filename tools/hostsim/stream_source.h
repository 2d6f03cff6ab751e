// The two seams of the stand-in host: sources put frames on the stream at each tick,
// listeners get every JSON message a client sends. A new kind of traffic (command
// replies, notifications, trackers, hub data) is one more source, and one more
// listener when it answers the client.
#pragma once

#include "stream_clock.h"

#include <chrono>
#include <cstdint>
#include <optional>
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

// One client as the transport knows it: a TCP connection, or the address UDP datagrams
// came from. Ids are never reused within a run, so an answer meant for a client that
// has gone cannot reach a newcomer.
using PeerId = uint64_t;

// Where a listener's answers go: to one client only, unlike the stream.
class PeerSink {
public:
    virtual ~PeerSink() = default;
    // A peer that has gone is not an error: the frame is dropped.
    virtual void sendTo(PeerId peer, const std::vector<uint8_t>& frame) = 0;
};

class MessageListener {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~MessageListener() = default;
    // A client connected (TCP) or sent its first datagram (UDP).
    virtual void onPeerJoined(PeerId, PeerSink&) {}
    // A client disconnected (TCP), or was forgotten to make room for others (UDP).
    virtual void onPeerLeft(PeerId) {}
    // The JSON text of one message, as received (not validated).
    virtual void onMessage(PeerId peer, const std::string& json, PeerSink& replies) = 0;
    // Sends the answers that have fallen due by now; returns when the next one will,
    // or none. The run loop wakes up for it even when the stream is slow or idle.
    virtual std::optional<Clock::time_point> sendDue(PeerSink&) { return std::nullopt; }
};

} // namespace hostsim
