// TCP: a server that clients connect to; every frame goes to every connected client.
// Writes never block the frame clock: each client has a queue of unsent bytes, and a
// client that lets it grow past a few seconds of frames is disconnected rather than
// being sent a stream with holes in it. Answers to one client share its queue, so they
// keep their order with the frames around them.
#include "socket_util.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>
#include <list>
#include <utility>

namespace hostsim {
namespace {

// This is the 8 MiB cap on one client's unsent bytes. A frame that would push `pending` past it is
// not queued at all, and the client is closed instead.
constexpr size_t kMaxPendingBytes = 8u << 20;

// `closed` only marks a client for removal. Clients leave `clients_` in `removeClosed` alone, so
// the loops in `service` and `send` never erase while they iterate. `reader` keeps the bytes of a
// message that is only partly received.
struct Client {
    PeerId id = 0;
    Socket socket;
    Endpoint peer;
    std::vector<uint8_t> pending;
    MessageReader reader;
    bool closed = false;
};

class TcpTransport : public Transport {
public:
    explicit TcpTransport(const Endpoint& local)
    {
        // Every setup failure throws TransportError, except SO_REUSEADDR, whose result is ignored.
        // The listener is non-blocking so that `accept` can drain it until no connection is left.
        listener_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
        if (listener_.get() < 0) throw TransportError(systemError("cannot create a TCP socket"));
        const int yes = 1;
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in address = toAddress(local);
        if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw TransportError(systemError("cannot bind TCP " + local.text()));
        if (::listen(listener_.get(), 8) != 0)
            throw TransportError(systemError("cannot listen on TCP " + local.text()));
        if (!setNonBlocking(listener_.get())) throw TransportError(systemError("cannot configure the TCP socket"));
        // The endpoint is read back from the socket, so a bind to port 0 reports the port the
        // system picked.
        local_ = localEndpoint(listener_.get());
    }

    std::string readyLine() const override { return "listening on tcp " + local_.text(); }

    bool hasClient() const override { return !clients_.empty(); }

    void send(const std::vector<uint8_t>& frame) override
    {
        // A client that fails or overflows here is only marked closed. `removeClosed` then moves
        // its id to `departed_`, and the next `service` reports it.
        for (Client& client : clients_) queue(client, frame);
        removeClosed();
    }

    // Called from inside `service` too (a listener answering a message), so it only
    // marks a failed client closed; `service` and `send` remove it.
    void sendTo(PeerId peer, const std::vector<uint8_t>& frame) override
    {
        // An id that is not in the list matches nothing, so the frame is dropped without an error.
        for (Client& client : clients_)
            if (client.id == peer) {
                queue(client, frame);
                return;
            }
    }

    void service(std::chrono::milliseconds timeout, PeerEvents& events) override
    {
        // Departures recorded by `send` are reported first, so each onPeerLeft comes before
        // anything this call delivers.
        reportDeparted(events);
        const auto onMessage = [&events](PeerId peer) {
            return [&events, peer](const std::string& json) { events.onMessage(peer, json); };
        };
        // Entry 0 is the listener, and entry i + 1 is the i-th client in list order. The loop
        // below walks the list in the same order. New clients are added only after that loop, so
        // the indices still line up.
        std::vector<pollfd> entries{{listener_.get(), POLLIN, 0}};
        for (const Client& client : clients_)
            entries.push_back(
                {client.socket.get(), static_cast<short>(POLLIN | (client.pending.empty() ? 0 : POLLOUT)), 0});
        // On a timeout, a poll error or EINTR, the call returns with nothing read or written.
        if (::poll(entries.data(), entries.size(), static_cast<int>(timeout.count())) <= 0) return;

        size_t i = 1;
        for (Client& client : clients_) {
            const short revents = entries[i++].revents;
            // POLLHUP and POLLERR also go to `read`, where recv returns 0 or an error and the
            // client is marked closed.
            if (revents & (POLLIN | POLLHUP | POLLERR)) read(client, onMessage(client.id));
            if (!client.closed && (revents & POLLOUT)) write(client);
        }
        // Removal and reporting come after every read, so a client's onPeerLeft follows its last
        // messages of this call.
        removeClosed();
        reportDeparted(events);
        // Accepting comes last. New clients are therefore first polled on the next call.
        if (entries[0].revents & POLLIN) accept(events);
    }

    void flush(std::chrono::milliseconds timeout) override
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::vector<pollfd> entries;
            for (const Client& client : clients_)
                if (!client.pending.empty()) entries.push_back({client.socket.get(), POLLOUT, 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The loop ends when no client has bytes pending or the deadline has passed. If poll
            // was interrupted, the loop just tries again.
            if (entries.empty() || left.count() <= 0) return;
            if (::poll(entries.data(), entries.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) return;
            // `write` runs on every client, not only the ready ones. A client with nothing pending
            // is left unchanged.
            for (Client& client : clients_) write(client);
            removeClosed();
        }
    }

private:
    void accept(PeerEvents& events)
    {
        for (;;) {
            Socket socket(::accept(listener_.get(), nullptr, nullptr));
            // accept fails once no connection is waiting, and that ends the loop.
            if (socket.get() < 0) return;
            // A connection whose socket cannot be made non-blocking is dropped and is never
            // reported as joined.
            if (!setNonBlocking(socket.get())) continue;
            const int yes = 1;
            ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            Client client;
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            ::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&peer), &length);
            char text[16] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            client.peer = Endpoint{text, ntohs(peer.sin_port)};
            client.socket = std::move(socket);
            client.id = nextId_++;
            std::cerr << "tavelin-hostsim: client " << client.peer.text() << " connected\n";
            clients_.push_back(std::move(client));
            events.onPeerJoined(clients_.back().id);
        }
    }

    void read(Client& client, const MessageReader::Handler& onMessage)
    {
        // `read` drains the socket until recv would block. A return of 0 (an orderly close) or any
        // other error marks the client closed.
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t size = ::recv(client.socket.get(), buffer, sizeof buffer, 0);
            if (size > 0) {
                client.reader.append(buffer, static_cast<size_t>(size), onMessage);
                continue;
            }
            if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            std::cerr << "tavelin-hostsim: client " << client.peer.text() << " disconnected\n";
            client.closed = true;
            return;
        }
    }

    void queue(Client& client, const std::vector<uint8_t>& frame)
    {
        if (client.closed) return;
        // For example, 8,388,000 bytes pending plus a 1,000-byte frame exceeds 8,388,608, so the
        // client is disconnected.
        if (client.pending.size() + frame.size() > kMaxPendingBytes) {
            std::cerr << "tavelin-hostsim: " << client.peer.text() << " does not keep up, disconnecting it\n";
            client.closed = true;
            return;
        }
        client.pending.insert(client.pending.end(), frame.begin(), frame.end());
        // `queue` tries to write at once, so a client that keeps up rarely has bytes waiting for
        // the next poll.
        write(client);
    }

    void write(Client& client)
    {
        size_t offset = 0;
        while (offset < client.pending.size()) {
            // MSG_NOSIGNAL makes a write to a vanished peer fail with an error instead of raising
            // SIGPIPE.
            const ssize_t sent = ::send(client.socket.get(), client.pending.data() + offset,
                                        client.pending.size() - offset, MSG_NOSIGNAL);
            if (sent > 0) {
                offset += static_cast<size_t>(sent);
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            std::cerr << "tavelin-hostsim: client " << client.peer.text() << " disconnected\n";
            client.closed = true;
            break;
        }
        // The sent prefix is erased once, after the loop. Bytes sent before a failure are erased
        // too.
        client.pending.erase(client.pending.begin(), client.pending.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void removeClosed()
    {
        clients_.remove_if([this](const Client& client) {
            // Each removed id is recorded here so it can be reported later as departed.
            if (client.closed) departed_.push_back(client.id);
            return client.closed;
        });
    }

    void reportDeparted(PeerEvents& events)
    {
        // `departed_` is emptied before the callbacks run, so no id is reported twice.
        const std::vector<PeerId> departed = std::exchange(departed_, {});
        for (const PeerId peer : departed) events.onPeerLeft(peer);
    }

    Socket listener_;
    Endpoint local_;
    std::list<Client> clients_;
    // Ids count up from 1 and are never reused within the transport.
    PeerId nextId_ = 1;
    // Removed outside `service` (by `send`), still to be reported.
    std::vector<PeerId> departed_;
};

} // namespace

std::unique_ptr<Transport> openTcpTransport(const Endpoint& local) { return std::make_unique<TcpTransport>(local); }

} // namespace hostsim
