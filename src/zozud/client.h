// The session protocol's client engine: handshake, heartbeats, loss of the server,
// reset, and datagrams to and from one server, on one event loop.
#pragma once

#include "zozud/base/buffer.h"
#include "zozud/base/uv_wrapper.h"
#include "zozud/connect_params.h"
#include "zozud/packet.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace zozud::protocol {

// Loop thread only; owned by whoever runs the loop (a facade or a test). Opening binds an
// ephemeral port, sends a heartbeat at once and then every heartbeat interval, and
// answers each server handshake with the client's info. The first server heartbeat after
// that reports the connection; a server reset, or silence for the loss timeout, ends it.
// Heartbeats go on after either, so a server that comes back is connected again.
class Client {
public:
    struct Callbacks {
        std::function<void(const std::string& server_info)> connected;
        std::function<void()> disconnected; // the server sent its reset
        std::function<void()> lost;         // nothing from the server for the loss timeout
        std::function<void(const Buffer& datagram)> messageArrived; // a whole data packet
    };

    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

    void init(uv::Loop& loop);
    // Throws std::system_error: std::errc::invalid_argument for an address that is not a
    // dotted IPv4 text, std::errc::address_in_use when the local address is taken;
    // zozud::uv::Error for other socket failures. After a failure, `close` still closes
    // whatever was made.
    void open(const CLIENT_CONNECT_PARAMS& params);
    bool isOpen() const { return isOpen_; }
    bool isConnected() const { return isConnected_; }
    // The bound local address (after a successful `open`).
    uv::Udp::endpoint localEndpoint() const { return udp_.localEndpoint(); }

    // Used by the next handshake reply; cut to 255 bytes.
    void setInfo(std::string info) { info_ = limit_info(std::move(info)); }
    const std::string& getInfo() const { return info_; }
    // The info text of the last server handshake.
    const std::string& serverInfo() const { return serverInfo_; }

    // One datagram, the buffer as it is, to the server. False when not open or refused.
    bool send(const Buffer& datagram);
    // A data packet holding `data` whole, with the next frame number.
    Buffer package(const void* data, std::size_t length);
    uint64_t generateFrameNumber() { return counter_.generateFrameNumber(); }

    // Stops heartbeats and receiving and sends the reset three times; the socket closes
    // when the first has gone. Closes at once when never opened. A second call does
    // nothing.
    void close();

private:
    void onTick();
    void serverDataRecv(const Buffer& datagram);
    void handshake(const ServerHandshake& handshake);
    void handleNormalPacket(const Buffer& datagram, const PacketHeader& header);
    uint64_t nowMs() const;

    uv::Loop* loop_ = nullptr;
    uv::Udp udp_;
    uv::Timer heartbeat_;
    Callbacks callbacks_;
    uv::Udp::endpoint server_;
    std::string info_;
    std::string serverInfo_;
    FrameCounter counter_;
    uint32_t heartbeatIntervalMs_ = 1000;
    uint32_t lossTimeoutMs_ = 5000;
    uint64_t lastHeardMs_ = 0;
    bool isOpen_ = false;
    bool isConnected_ = false;
    bool isClosed_ = false;
};

} // namespace zozud::protocol
