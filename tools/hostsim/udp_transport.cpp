// UDP: one datagram per frame to the client's address. Datagrams that the client is
// not there to receive are lost, as they would be from a real host; the first line
// tells the local port, where the client's messages are read. Every address that
// sends to that port is a peer of its own, answered at that address; the stream still
// goes to the one client named on the command line.
#include "socket_util.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>
#include <list>

namespace hostsim {
namespace {

// Peers are remembered to tell a new one from a known one and to keep the bytes of
// each apart. Anyone can send from any port, so the list is bounded: the peer heard
// from least recently is forgotten first (and greeted again should it come back).
constexpr size_t kMaxPeers = 64;

struct Peer {
    PeerId id = 0;
    sockaddr_in address{};
    MessageReader reader;
};

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

class UdpTransport : public Transport {
public:
    UdpTransport(const Endpoint& client, const Endpoint& local, bool anyPortWhenTaken)
        : client_(client), clientAddress_(toAddress(client))
    {
        socket_ = Socket(::socket(AF_INET, SOCK_DGRAM, 0));
        if (socket_.get() < 0) throw TransportError(systemError("cannot create a UDP socket"));
        sockaddr_in address = toAddress(local);
        int bound = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (bound != 0 && errno == EADDRINUSE && anyPortWhenTaken) {
            address.sin_port = 0;
            bound = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        if (bound != 0) throw TransportError(systemError("cannot bind UDP " + local.text()));
        if (!setNonBlocking(socket_.get())) throw TransportError(systemError("cannot configure the UDP socket"));
        local_ = localEndpoint(socket_.get());
    }

    std::string readyLine() const override
    {
        return "listening on udp " + local_.text() + ", sending to " + client_.text();
    }

    bool hasClient() const override { return true; }

    void send(const std::vector<uint8_t>& frame) override
    {
        const ssize_t sent = ::sendto(socket_.get(), frame.data(), frame.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&clientAddress_), sizeof clientAddress_);
        // A refused datagram (nobody listens yet) or a full send buffer loses this frame
        // only; say so once, not sixty times a second.
        if (sent < 0 && !warned_) {
            std::cerr << "tavelin-hostsim: " << systemError("sending to " + client_.text())
                      << " (frames are dropped)\n";
            warned_ = true;
        }
    }

    // A lost answer is what UDP allows; the client asks again if it must.
    void sendTo(PeerId peer, const std::vector<uint8_t>& frame) override
    {
        for (const Peer& known : peers_)
            if (known.id == peer) {
                ::sendto(socket_.get(), frame.data(), frame.size(), 0,
                         reinterpret_cast<const sockaddr*>(&known.address), sizeof known.address);
                return;
            }
    }

    void service(std::chrono::milliseconds timeout, PeerEvents& events) override
    {
        pollfd entry{socket_.get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return;
        uint8_t buffer[65536];
        // Bounded: a flood of datagrams must not starve the frame clock.
        for (int i = 0; i < 64; ++i) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                ::recvfrom(socket_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 0) return; // EAGAIN, or an error a later datagram may not have
            Peer& peer = peerAt(from, events);
            const PeerId id = peer.id;
            peer.reader.append(buffer, static_cast<size_t>(size),
                               [&events, id](const std::string& json) { events.onMessage(id, json); });
        }
    }

    void flush(std::chrono::milliseconds) override {}

private:
    // The peer at `address`, moved to the front of the list; a new one is reported.
    Peer& peerAt(const sockaddr_in& address, PeerEvents& events)
    {
        for (auto it = peers_.begin(); it != peers_.end(); ++it)
            if (sameAddress(it->address, address)) {
                peers_.splice(peers_.begin(), peers_, it);
                return peers_.front();
            }
        if (peers_.size() == kMaxPeers) {
            const PeerId forgotten = peers_.back().id;
            peers_.pop_back();
            events.onPeerLeft(forgotten);
        }
        Peer peer;
        peer.id = nextId_++;
        peer.address = address;
        peers_.push_front(std::move(peer));
        events.onPeerJoined(peers_.front().id);
        return peers_.front();
    }

    Endpoint client_;
    sockaddr_in clientAddress_;
    Endpoint local_;
    Socket socket_;
    std::list<Peer> peers_; // most recently heard from first
    PeerId nextId_ = 1;
    bool warned_ = false;
};

} // namespace

std::unique_ptr<Transport> openUdpTransport(const Endpoint& client, const Endpoint& local, bool anyPortWhenTaken)
{
    return std::make_unique<UdpTransport>(client, local, anyPortWhenTaken);
}

} // namespace hostsim
