// The session protocol's server engine: sessions per client endpoint, the handshake,
// heartbeats to connected clients, expiry of silent sessions, data to and from clients,
// and the resets that tell every client the server is closing.
#pragma once

#include "zozud/base/buffer.h"
#include "zozud/base/uv_wrapper.h"
#include "zozud/connect_params.h"
#include "zozud/packet.h"

#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zozud {

namespace boostex {

// Hashes a udp endpoint by its IPv4 address (as a 32-bit integer) and port; other
// address families hash by port alone. Keys compare by address and port.
struct hash {
    std::size_t operator()(const boost::asio::ip::udp::endpoint& endpoint) const noexcept;
};

} // namespace boostex

namespace protocol {

// Loop thread only; owned by its server's session map and shared by the RemoteClient
// references handed out for it, which may outlive it in the map (`isLive` then reads
// false). A session exists only for an endpoint that sent a client heartbeat; it is
// pending until the client's handshake reply, then connected.
template <class Host>
class SessionT {
public:
    SessionT(Host& host, const boost::asio::ip::udp::endpoint& endpoint, uint64_t connection_id)
        : host_(&host), endpoint_(endpoint), connectionId_(connection_id)
    {
    }

    const boost::asio::ip::udp::endpoint& endpoint() const { return endpoint_; }
    uint64_t connectionId() const { return connectionId_; }
    const std::string& info() const { return info_; }
    bool isConnected() const { return isConnected_; }
    // Whether the server still keeps this session (not reset, expired or closed).
    bool isLive() const { return host_ != nullptr; }

private:
    friend Host;

    Host* host_;
    boost::asio::ip::udp::endpoint endpoint_;
    uint64_t connectionId_;
    std::string info_;
    bool isConnected_ = false;
    uint64_t lastHeardMs_ = 0;
};

class Server;
using Session = SessionT<Server>;

// Loop thread only (like its session); a value held by anyone. A shared reference to one
// session, as the server's owner sees it.
class RemoteClient {
public:
    RemoteClient() = default;
    explicit RemoteClient(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    boost::asio::ip::udp::endpoint getEndpoint() const { return session_->endpoint(); }
    uint64_t getConnectionId() const { return session_->connectionId(); }
    const std::string& info() const { return session_->info(); }
    // The session's identity: equal for references to the same session.
    uint64_t tag() const { return session_->connectionId(); }
    bool isLive() const { return session_ && session_->isLive(); }
    explicit operator bool() const { return session_ != nullptr; }

private:
    friend class Server;
    std::shared_ptr<Session> session_;
};

// Loop thread only; owned by whoever runs the loop (a facade or a test).
class Server {
public:
    using endpoint = boost::asio::ip::udp::endpoint;

    // Callbacks towards the owner, on the loop thread.
    struct tDelegate {
        std::function<void(const RemoteClient&)> noitifySessionConnected;
        std::function<void(const RemoteClient&)> noitifySessionDisconnected; // it sent its reset
        std::function<void(const RemoteClient&)> notifySessionLost; // connected, then silent for the loss timeout
        // The session is gone from the server (reset, expired, or the server closed):
        // after this no callback names it again.
        std::function<void(const RemoteClient&)> notifySessionRemoved;
        std::function<void(const Buffer& datagram, const RemoteClient&)> notifyMessageArrived;
    };

    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void setDelegate(tDelegate delegate) { delegate_ = std::move(delegate); }

    void init(uv::Loop& loop);
    // Binds the command socket and the second socket and starts receiving. Throws
    // std::system_error: std::errc::invalid_argument for an address that is not a dotted
    // IPv4 text, std::errc::address_in_use for a port that is taken; zozud::uv::Error for
    // other socket failures. After a failure, `close` still closes whatever was made.
    void open(const SERVER_CONNECT_PARAMS& params);
    bool isOpen() const { return isOpen_; }
    endpoint localEndpoint() const { return command_.localEndpoint(); }
    endpoint secondEndpoint() const { return second_.localEndpoint(); }

    // Used by the next handshake; cut to 255 bytes.
    void setInfo(std::string info) { info_ = limit_info(std::move(info)); }
    const std::string& getInfo() const { return info_; }

    // Each sends one datagram per target from the command socket, the buffers as they
    // are; false when not open. A target the system refuses does not stop the others.
    bool send(const Buffer& datagram, const RemoteClient& client);
    bool send(const Buffer& datagram); // every connected session
    bool send(const std::vector<Buffer>& pieces);
    bool send(const std::vector<Buffer>& pieces, const endpoint& target);

    // A data packet holding `data` whole, with the next frame number and the server flag.
    Buffer package(const void* data, std::size_t length);
    uint64_t generateFrameNumber() { return counter_.generateFrameNumber(); }
    FrameCounter& frameCounter() { return counter_; }

    std::size_t sessionCount() const { return sessions_.size(); }
    std::size_t connectedCount() const { return connected_.size(); }
    std::vector<RemoteClient> connectedClients() const;

    // Stops heartbeats and receiving; with connected sessions, sends the reset to each
    // three times from the second socket and closes both sockets once that is done,
    // otherwise closes them at once. A second call does nothing.
    void close();

private:
    void command_port_uv_udp_recv_cb(const Buffer& datagram, const endpoint& sender);
    void handleConnectionMessage(const std::shared_ptr<Session>& session, const Buffer& datagram,
                                 const PacketHeader& header);
    void sendHandshakeMessage(const Session& session);
    void connect(const std::shared_ptr<Session>& session);
    void handleHeartbitTimer();
    void expireSilentSessions();
    // Takes the session out of the map (and the connected list) and reports it removed.
    void remove(const std::shared_ptr<Session>& session);
    bool sendTo(uv::Udp& socket, const std::vector<Buffer>& pieces, const endpoint& target);
    void closeSockets();
    uint64_t nowMs() const;

    uv::Loop* loop_ = nullptr;
    uv::Udp command_;
    uv::Udp second_;
    uv::Timer heartbeat_;
    uv::Timer expiry_;
    tDelegate delegate_;
    std::unordered_map<endpoint, std::shared_ptr<Session>, boostex::hash> sessions_;
    std::list<std::shared_ptr<Session>> connected_; // in order of connection
    std::string info_;
    FrameCounter counter_;
    uint64_t nextConnectionId_ = 1;
    uint32_t heartbeatIntervalMs_ = 1000;
    uint32_t lossTimeoutMs_ = 5000;
    std::size_t maxSessions_ = 1024;
    bool isHeartbeatRunning_ = false;
    bool isOpen_ = false;
    bool closing_ = false;
    bool isClosed_ = false;
};

} // namespace protocol
} // namespace zozud
