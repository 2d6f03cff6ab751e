// UDP: one datagram per frame to the client's address. Datagrams that the client is
// not there to receive are lost, as they would be from a real host; the first line
// tells the local port, where the client's messages are read.
#include "socket_util.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>

namespace hostsim {
namespace {

class UdpTransport : public Transport {
public:
    UdpTransport(const Endpoint& client, const Endpoint& local) : client_(client), clientAddress_(toAddress(client))
    {
        socket_ = Socket(::socket(AF_INET, SOCK_DGRAM, 0));
        if (socket_.get() < 0) throw TransportError(systemError("cannot create a UDP socket"));
        const sockaddr_in address = toAddress(local);
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw TransportError(systemError("cannot bind UDP " + local.text()));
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

    void service(std::chrono::milliseconds timeout, const MessageReader::Handler& onMessage) override
    {
        pollfd entry{socket_.get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return;
        uint8_t buffer[65536];
        // Bounded: a flood of datagrams must not starve the frame clock.
        for (int i = 0; i < 64; ++i) {
            const ssize_t size = ::recv(socket_.get(), buffer, sizeof buffer, 0);
            if (size < 0) return; // EAGAIN, or an error a later datagram may not have
            reader_.append(buffer, static_cast<size_t>(size), onMessage);
        }
    }

    void flush(std::chrono::milliseconds) override {}

private:
    Endpoint client_;
    sockaddr_in clientAddress_;
    Endpoint local_;
    Socket socket_;
    MessageReader reader_;
    bool warned_ = false;
};

} // namespace

std::unique_ptr<Transport> openUdpTransport(const Endpoint& client, const Endpoint& local)
{
    return std::make_unique<UdpTransport>(client, local);
}

} // namespace hostsim
