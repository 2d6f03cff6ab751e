// Plain blocking sockets on 127.0.0.1 for tests: a datagram peer, a stream listener and
// its connections, each with bounded receives. They use the system's sockets directly,
// not the library's event loop, so a fault in the loop wrappers cannot hide on both
// sides. Every socket binds port 0 (or a port a test got that way). Header-only; each
// object belongs to the thread that uses it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Tavelin::test {

inline sockaddr_in loopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Owns one socket descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    uint16_t localPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
        return ntohs(address.sin_port);
    }

    // Whether the descriptor becomes readable within the timeout.
    bool isReadable(std::chrono::milliseconds timeout) const
    {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
    }

private:
    int fd_ = -1;
};

inline Descriptor openSocket(int type)
{
    Descriptor socketFd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!socketFd) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    return socketFd;
}

// A datagram socket bound to 127.0.0.1.
class UdpPeer {
public:
    explicit UdpPeer(uint16_t port = 0) : socket_(openSocket(SOCK_DGRAM))
    {
        const sockaddr_in address = loopbackAddress(port);
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
        }
    }

    uint16_t port() const { return socket_.localPort(); }

    void sendTo(uint16_t port, const std::string& bytes) const
    {
        const sockaddr_in address = loopbackAddress(port);
        const ssize_t sent = ::sendto(socket_.get(), bytes.data(), bytes.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("sendto failed");
    }

    // The next datagram, or nothing if none arrives within the timeout.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(2)) const
    {
        if (!socket_.isReadable(timeout)) return std::nullopt;
        char bytes[65536];
        const ssize_t n = ::recv(socket_.get(), bytes, sizeof bytes, 0);
        if (n < 0) return std::nullopt;
        return std::string(bytes, static_cast<std::size_t>(n));
    }

    // The next datagram and the port it came from, or nothing within the timeout.
    std::optional<std::pair<std::string, uint16_t>> receiveWithSender(
        std::chrono::milliseconds timeout = std::chrono::seconds(2)) const
    {
        if (!socket_.isReadable(timeout)) return std::nullopt;
        char bytes[65536];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n =
            ::recvfrom(socket_.get(), bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) return std::nullopt;
        return std::make_pair(std::string(bytes, static_cast<std::size_t>(n)), ntohs(sender.sin_port));
    }

private:
    Descriptor socket_;
};

// One accepted or connected stream.
class TcpConnection {
public:
    explicit TcpConnection(Descriptor socket) : socket_(std::move(socket)) {}

    void send(const std::string& bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(socket_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads until `count` bytes have arrived, the peer closes, or the timeout passes.
    std::string receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(2)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string bytes;
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !socket_.isReadable(left)) break;
            char chunk[4096];
            const ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, 0);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    void close() { socket_.reset(); }

private:
    Descriptor socket_;
};

// A stream connected to `port` on 127.0.0.1.
inline TcpConnection connectToLoopback(uint16_t port)
{
    Descriptor socket = openSocket(SOCK_STREAM);
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    return TcpConnection(std::move(socket));
}

// A listening stream socket on 127.0.0.1. Address reuse is on so that a test can listen
// again on a port it has just stopped listening on, as a restarted host would.
class TcpListener {
public:
    explicit TcpListener(uint16_t port = 0) : socket_(openSocket(SOCK_STREAM))
    {
        const int on = 1;
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopbackAddress(port);
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_.get(), 8) != 0) {
            throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
        }
    }

    uint16_t port() const { return socket_.localPort(); }

    std::optional<TcpConnection> accept(std::chrono::milliseconds timeout = std::chrono::seconds(2)) const
    {
        if (!socket_.isReadable(timeout)) return std::nullopt;
        Descriptor accepted(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted) return std::nullopt;
        return TcpConnection(std::move(accepted));
    }

    void close() { socket_.reset(); }

private:
    Descriptor socket_;
};

// A port on 127.0.0.1 on which nothing listens right now: the system picked it for a
// listener that is closed again at once.
inline uint16_t closedTcpPort()
{
    TcpListener probe;
    return probe.port();
}

} // namespace Tavelin::test
