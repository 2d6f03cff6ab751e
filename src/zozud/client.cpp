// The client engine: heartbeats, the handshake reply, server packets and the reset.
#include "zozud/client.h"

#include "zozud/address.h"

#include <system_error>

namespace zozud::protocol {

namespace {
constexpr int kResetCopies = 3; // a lost reset would leave the server waiting for the loss timeout
}

// Both handles are initialised on the loop here; `open()` then binds and starts them, so this must
// run first, and the loop pointer is what `nowMs()` reads.
void Client::init(uv::Loop& loop)
{
    loop_ = &loop;
    udp_.init(loop);
    heartbeat_.init(loop);
}

void Client::open(const CLIENT_CONNECT_PARAMS& params)
{
    // A client opens at most once: a second `open()` or an `open()` after `close()` throws.
    if (isOpen_ || isClosed_) throw std::system_error(std::make_error_code(std::errc::already_connected));
    const auto server = ipv4Endpoint(params.server_address, sizeof params.server_address, params.server_port);
    const auto local = ipv4Endpoint(params.local_address, sizeof params.local_address, 0);
    // The wrapper returns a taken port as UV_EADDRINUSE without throwing, and it is reported here
    // as address_in_use; other bind failures are thrown by the wrapper.
    if (udp_.bind(local, 0) != 0) throw std::system_error(std::make_error_code(std::errc::address_in_use));
    server_ = server;
    // A zero or negative interval becomes 1 ms, since a repeat of 0 would make the timer tick only
    // once.
    heartbeatIntervalMs_ = params.heartbeat_interval_ms > 0 ? params.heartbeat_interval_ms : 1;
    lossTimeoutMs_ = params.loss_timeout_ms;
    udp_.startRecv([this](const Buffer& datagram, const uv::Udp::endpoint&, int) { serverDataRecv(datagram); });
    // A timeout of 0 sends the first heartbeat on the loop's next pass, then one every interval.
    heartbeat_.start([this](uv::Timer&) { onTick(); }, 0, heartbeatIntervalMs_);
    isOpen_ = true;
}

uint64_t Client::nowMs() const { return uv_now(loop_->get()); }

void Client::onTick()
{
    // The heartbeat carries the current frame number, and the counter then advances, as
    // `package()` also advances it.
    send(create_client_heartbeat(counter_.current()));
    counter_.generateFrameNumber();
    // A loss timeout of 0 disables loss detection; e.g. last heard at 1000 ms, now 1600 ms,
    // timeout 500 ms gives 600 > 500, so the client reports the connection lost.
    if (isConnected_ && lossTimeoutMs_ > 0 && nowMs() - lastHeardMs_ > lossTimeoutMs_) {
        isConnected_ = false;
        if (callbacks_.lost) callbacks_.lost();
    }
}

bool Client::send(const Buffer& datagram)
{
    if (!isOpen_ || isClosed_) return false;
    try {
        uv::Udp::Send request;
        request.addTarget(server_).addData(datagram);
        // Without a sent callback, a datagram that libuv accepts produces no completion.
        udp_.send(std::move(request), nullptr);
        return true;
    } catch (const uv::Error&) {
        return false; // logged by the wrapper; the next heartbeat tries again
    }
}

Buffer Client::package(const void* data, std::size_t length)
{
    return create_unversal_data_packet(counter_.generateFrameNumber(), data, length);
}

void Client::serverDataRecv(const Buffer& datagram)
{
    if (isClosed_ || datagram.size() < 1) return;
    const uint8_t flags = static_cast<uint8_t>(datagram.data()[0]);
    if (!(flags & kFlagServer)) return;
    if ((flags & kFlagHandshake) == kFlagHandshake) {
        if (const auto parsed = read_server_handshake(datagram)) handshake(*parsed);
        return;
    }
    // Every frame-number width and the two-byte tag are read; flags outside the
    // protocol's meaning the packet is not one of ours.
    if ((flags & ~kFlagFormatMask) != kFlagServer) return;
    const auto header = read_packet_header(datagram);
    if (!header) return;
    handleNormalPacket(datagram, *header);
}

void Client::handshake(const ServerHandshake& parsed)
{
    // A handshake refreshes liveness and stores the server info but does not connect; the first
    // server heartbeat reports `connected` with this stored info.
    lastHeardMs_ = nowMs();
    serverInfo_ = parsed.info;
    send(create_client_handshake_reply(counter_.current(), info_));
}

void Client::handleNormalPacket(const Buffer& datagram, const PacketHeader& header)
{
    // Every well-formed server packet refreshes liveness, including ones with unknown tags.
    lastHeardMs_ = nowMs();
    switch (header.tag) {
    case kTagServerHeartbeat:
        if (!isConnected_) {
            isConnected_ = true;
            if (callbacks_.connected) callbacks_.connected(serverInfo_);
        }
        break;
    case kTagReset:
        if (isConnected_) {
            isConnected_ = false;
            if (callbacks_.disconnected) callbacks_.disconnected();
        }
        break;
    case kTagData:
        if (callbacks_.messageArrived) callbacks_.messageArrived(datagram);
        break;
    default: break;
    }
}

void Client::close()
{
    if (isClosed_) return;
    isClosed_ = true;
    isConnected_ = false;
    // The timer is closed first so no heartbeat follows the reset.
    heartbeat_.close();
    // A client that was never opened has no server to reset, so the socket is closed at once.
    if (!isOpen_) {
        udp_.close();
        return;
    }
    isOpen_ = false;
    try {
        udp_.stopRecv();
        for (int i = 0; i < kResetCopies; ++i) {
            uv::Udp::Send request;
            request.addTarget(server_).addData(create_reset(false));
            // The handle is closed from a completion callback rather than here, so closing waits
            // until a reset has completed; further `close()` calls on the Udp are harmless.
            udp_.send(std::move(request), [this](uv::Udp::Send, int) { udp_.close(); });
        }
    } catch (const uv::Error&) {
        udp_.close(); // logged by the wrapper; sends already issued are cancelled
    }
}

} // namespace zozud::protocol
