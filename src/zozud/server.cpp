// The server engine: sessions, handshake, heartbeats, expiry, sends and the closing resets.
#include "zozud/server.h"

#include "zozud/address.h"

#include <algorithm>
#include <system_error>

namespace zozud {

std::size_t boostex::hash::operator()(const boost::asio::ip::udp::endpoint& endpoint) const noexcept
{
    const auto address = endpoint.address();
    const std::size_t port = endpoint.port();
    if (!address.is_v4()) return port;
    return (std::size_t{address.to_v4().to_uint()} << 16) ^ port;
}

namespace protocol {

namespace {
constexpr int kResetRounds = 3; // each connected session is sent the reset this many times
}

void Server::init(uv::Loop& loop)
{
    loop_ = &loop;
    command_.init(loop);
    second_.init(loop);
    heartbeat_.init(loop);
    expiry_.init(loop);
}

void Server::open(const SERVER_CONNECT_PARAMS& params)
{
    if (isOpen_ || isClosed_) throw std::system_error(std::make_error_code(std::errc::already_connected));
    const auto command = ipv4Endpoint(params.local_address, sizeof params.local_address, params.command_port);
    const auto second = ipv4Endpoint(params.local_address, sizeof params.local_address, params.second_port);
    if (command_.bind(command, 0) != 0 || second_.bind(second, 0) != 0)
        throw std::system_error(std::make_error_code(std::errc::address_in_use));
    heartbeatIntervalMs_ = params.heartbeat_interval_ms > 0 ? params.heartbeat_interval_ms : 1;
    lossTimeoutMs_ = params.loss_timeout_ms;
    maxSessions_ = params.max_sessions;
    command_.startRecv(
        [this](const Buffer& datagram, const endpoint& sender, int) { command_port_uv_udp_recv_cb(datagram, sender); });
    // Silent sessions are looked for as often as heartbeats go out, whether or not any
    // session is connected: half-made ones expire too.
    if (lossTimeoutMs_ > 0)
        expiry_.start([this](uv::Timer&) { expireSilentSessions(); }, heartbeatIntervalMs_, heartbeatIntervalMs_);
    isOpen_ = true;
}

uint64_t Server::nowMs() const { return uv_now(loop_->get()); }

void Server::command_port_uv_udp_recv_cb(const Buffer& datagram, const endpoint& sender)
{
    if (!isOpen_ || closing_) return;
    const auto header = read_packet_header(datagram);
    // Only client packets: any width code and tag form, nothing else in the flags.
    if (!header || (header->flags & ~kFlagFormatMask) != 0) return;
    const auto found = sessions_.find(sender);
    if (found == sessions_.end()) {
        // Only a heartbeat opens a session, so garbage from an endpoint leaves nothing
        // behind and that endpoint can still connect properly later.
        if (header->tag != kTagClientHeartbeat || sessions_.size() >= maxSessions_) return;
        auto session = std::make_shared<Session>(*this, sender, nextConnectionId_++);
        session->lastHeardMs_ = nowMs();
        sessions_.emplace(sender, session);
        sendHandshakeMessage(*session);
        return;
    }
    const std::shared_ptr<Session> session = found->second;
    session->lastHeardMs_ = nowMs();
    handleConnectionMessage(session, datagram, *header);
}

void Server::handleConnectionMessage(const std::shared_ptr<Session>& session, const Buffer& datagram,
                                     const PacketHeader& header)
{
    switch (header.tag) {
    case kTagData:
        if (delegate_.notifyMessageArrived) delegate_.notifyMessageArrived(datagram, RemoteClient(session));
        break;
    case kTagReset: {
        const bool wasConnected = session->isConnected_;
        if (wasConnected && delegate_.noitifySessionDisconnected)
            delegate_.noitifySessionDisconnected(RemoteClient(session));
        // Forgotten at once: the reset's repeats are then ignored, and a new client on the
        // same endpoint starts with a fresh handshake.
        remove(session);
        break;
    }
    case kTagClientHandshake: {
        const auto info = read_client_handshake_reply(datagram, header);
        if (!info) return;
        session->info_ = limit_info(*info);
        connect(session);
        break;
    }
    case kTagClientHeartbeat:
        // The handshake (or the reply) was lost: the client keeps sending heartbeats,
        // and each gets the handshake again until the reply arrives.
        if (!session->isConnected_) sendHandshakeMessage(*session);
        break;
    default: break;
    }
}

void Server::sendHandshakeMessage(const Session& session)
{
    sendTo(command_, {create_server_handshake(session.connectionId(), info_)}, session.endpoint());
}

void Server::connect(const std::shared_ptr<Session>& session)
{
    if (!isHeartbeatRunning_ || connected_.empty()) {
        // The first connected session starts the heartbeats, the first of them at once.
        heartbeat_.start([this](uv::Timer&) { handleHeartbitTimer(); }, 0, heartbeatIntervalMs_);
        isHeartbeatRunning_ = true;
    } else {
        // A later one gets a heartbeat at once, with the current frame number.
        sendTo(command_, {create_server_heartbeat(counter_.current())}, session->endpoint());
    }
    if (session->isConnected_) return; // a repeated reply: connected already
    session->isConnected_ = true;
    connected_.push_back(session);
    if (delegate_.noitifySessionConnected) delegate_.noitifySessionConnected(RemoteClient(session));
}

void Server::handleHeartbitTimer()
{
    const Buffer heartbeat = create_server_heartbeat(counter_.generateFrameNumber());
    for (const auto& session : connected_) sendTo(command_, {heartbeat}, session->endpoint());
}

void Server::expireSilentSessions()
{
    const uint64_t now = nowMs();
    std::vector<std::shared_ptr<Session>> silent;
    for (const auto& entry : sessions_) {
        if (now - entry.second->lastHeardMs_ > lossTimeoutMs_) silent.push_back(entry.second);
    }
    for (const auto& session : silent) {
        if (session->isConnected_ && delegate_.notifySessionLost) delegate_.notifySessionLost(RemoteClient(session));
        remove(session);
    }
}

void Server::remove(const std::shared_ptr<Session>& session)
{
    if (!session->isLive()) return;
    if (session->isConnected_) {
        connected_.remove(session);
        session->isConnected_ = false;
    }
    sessions_.erase(session->endpoint());
    session->host_ = nullptr;
    if (delegate_.notifySessionRemoved) delegate_.notifySessionRemoved(RemoteClient(session));
}

bool Server::sendTo(uv::Udp& socket, const std::vector<Buffer>& pieces, const endpoint& target)
{
    try {
        uv::Udp::Send request;
        request.addTarget(target);
        for (const Buffer& piece : pieces) request.addData(piece);
        socket.send(std::move(request), nullptr);
        return true;
    } catch (const uv::Error&) {
        return false; // logged by the wrapper
    }
}

bool Server::send(const Buffer& datagram, const RemoteClient& client)
{
    if (!isOpen_ || closing_ || !client.isLive()) return false;
    return sendTo(command_, {datagram}, client.getEndpoint());
}

bool Server::send(const Buffer& datagram) { return send(std::vector<Buffer>{datagram}); }

bool Server::send(const std::vector<Buffer>& pieces)
{
    if (!isOpen_ || closing_) return false;
    bool isEverySent = true;
    for (const auto& session : connected_) isEverySent = sendTo(command_, pieces, session->endpoint()) && isEverySent;
    return isEverySent;
}

bool Server::send(const std::vector<Buffer>& pieces, const endpoint& target)
{
    if (!isOpen_ || closing_) return false;
    return sendTo(command_, pieces, target);
}

Buffer Server::package(const void* data, std::size_t length)
{
    return create_unversal_data_packet(counter_.generateFrameNumber(), data, length, kFlagServer);
}

std::vector<RemoteClient> Server::connectedClients() const
{
    std::vector<RemoteClient> clients;
    for (const auto& session : connected_) clients.emplace_back(session);
    return clients;
}

void Server::close()
{
    if (isClosed_) return;
    isClosed_ = true;
    heartbeat_.close();
    expiry_.close();
    std::vector<endpoint> targets;
    for (const auto& session : connected_) targets.push_back(session->endpoint());
    // Every session ends with the server; the owner hears of each once.
    std::vector<std::shared_ptr<Session>> all;
    for (const auto& entry : sessions_) all.push_back(entry.second);
    for (const auto& session : all) remove(session);
    if (!isOpen_ || targets.empty()) {
        closeSockets();
        return;
    }
    isOpen_ = false;
    closing_ = true;
    try {
        command_.stopRecv();
        uv::Udp::Send request;
        for (int round = 0; round < kResetRounds; ++round) {
            for (const endpoint& target : targets) request.addTarget(target);
        }
        request.addData(create_reset(true));
        second_.send(std::move(request), [this](uv::Udp::Send, int) { closeSockets(); });
    } catch (const uv::Error&) {
        closeSockets(); // logged by the wrapper; resets already issued are cancelled
    }
}

void Server::closeSockets()
{
    isOpen_ = false;
    command_.close();
    second_.close();
}

} // namespace protocol
} // namespace zozud
