// How frames leave the stand-in host and client messages come in: UDP datagrams to one
// client, or a TCP server that clients connect to. Answers to a client go back the way
// its messages came.
#pragma once

#include "message_frame.h"
#include "stream_source.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace hostsim {

struct Endpoint {
    std::string host; // dotted IPv4
    uint16_t port = 0;

    std::string text() const { return host + ":" + std::to_string(port); }
};

// "HOST:PORT", or "PORT" alone when `defaultHost` is given. "localhost" is 127.0.0.1.
std::optional<Endpoint> parseEndpoint(const std::string& text, const char* defaultHost = nullptr);

// A socket could not be made, bound or listened on; what() says which and why.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the transport reports about its clients while it is serviced.
class PeerEvents {
public:
    virtual ~PeerEvents() = default;
    virtual void onPeerJoined(PeerId peer) = 0;
    virtual void onPeerLeft(PeerId peer) = 0;
    virtual void onMessage(PeerId peer, const std::string& json) = 0;
};

// Frames from sources go to every client (`send`); answers go to one (`sendTo`).
class Transport : public FrameSink, public PeerSink {
public:
    // The first line the host prints: where it listens (with the port the system
    // picked) and, for UDP, where it sends.
    virtual std::string readyLine() const = 0;
    // Whether sent frames reach anybody; a TCP server waits for its first client.
    virtual bool hasClient() const = 0;
    // Waits up to `timeout` for socket activity: accepts clients, reads their bytes and
    // hands every whole JSON message to `events`, writes what is pending. Clients that
    // joined or left since the last call are reported here too, before their messages
    // and after their last ones. `events` may call `sendTo` meanwhile.
    virtual void service(std::chrono::milliseconds timeout, PeerEvents& events) = 0;
    // Writes what is still pending, waiting at most `timeout`; called before exit.
    virtual void flush(std::chrono::milliseconds timeout) = 0;
};

// Sends to `client` from a socket bound to `local` (port 0: any free port); with
// `anyPortWhenTaken`, from any free port of local's address when local's port is taken.
std::unique_ptr<Transport> openUdpTransport(const Endpoint& client, const Endpoint& local, bool anyPortWhenTaken);
// Listens on `local` (port 0: any free port) and streams to every connected client.
std::unique_ptr<Transport> openTcpTransport(const Endpoint& local);

} // namespace hostsim
