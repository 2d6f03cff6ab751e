#include "net.h"

#include "common/ipv4_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tavelin_cli {
namespace {

sockaddr_in address(const std::string& host, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The host must be a dotted IPv4 address; names are refused here.
    const auto bytes = Tavelin::parseIpv4(host, Tavelin::Ipv4LeadingZeros::Refused);
    if (!bytes) throw SocketError("not an IPv4 address: " + host);
    std::memcpy(&a.sin_addr, bytes->data(), bytes->size());
    return a;
}

[[noreturn]] void fail(const std::string& what, int fd)
{
    // errno is read into the message before close, which could change it.
    const std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw SocketError(what + ": " + reason);
}

} // namespace

std::optional<Endpoint> parseEndpoint(const std::string& text, bool allowZero)
{
    // The last colon is the separator, so everything before it is the host.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    Endpoint endpoint;
    endpoint.host = text.substr(0, colon);
    if (endpoint.host == "localhost") endpoint.host = "127.0.0.1";
    const std::string port = text.substr(colon + 1);
    // At most five characters, all digits, so strtoul cannot overflow and signs or spaces are
    // refused. "99999" passes this check and then fails value > 65535.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
    // Port 0 is accepted only when the caller asks for it; binding to it lets the system choose a
    // port.
    if (value > 65535 || (value == 0 && !allowZero)) return std::nullopt;
    if (!Tavelin::parseIpv4(endpoint.host, Tavelin::Ipv4LeadingZeros::Refused)) return std::nullopt;
    endpoint.port = static_cast<uint16_t>(value);
    return endpoint;
}

int bindUdp(const std::string& host, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("UDP socket", -1);
    // Frames come in bursts (one per avatar and tick); a larger buffer rides them out.
    const int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const sockaddr_in a = address(host, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        fail("binding UDP " + host + ":" + std::to_string(port), fd);
    return fd;
}

int connectTcp(const Endpoint& to, int timeoutMs)
{
    // Non-blocking, so connect can be bounded by timeoutMs; the returned descriptor stays
    // non-blocking.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail("TCP socket", -1);
    const sockaddr_in a = address(to.host, to.port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // EINPROGRESS means the handshake is under way. poll waits for writability, and any
        // outcome other than one ready descriptor is reported as ETIMEDOUT.
        if (errno != EINPROGRESS) fail("connecting to " + to.text(), fd);
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, timeoutMs) != 1) {
            errno = ETIMEDOUT;
            fail("connecting to " + to.text(), fd);
        }
        // Writability alone does not mean the connection succeeded; SO_ERROR gives the handshake's
        // outcome.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            errno = error;
            fail("connecting to " + to.text(), fd);
        }
    }
    return fd;
}

int listenTcp(const std::string& host, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("TCP socket", -1);
    // SO_REUSEADDR lets the listener bind a port that still has connections in TIME_WAIT; the
    // backlog is 4.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = address(host, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
        fail("listening on TCP " + host + ":" + std::to_string(port), fd);
    return fd;
}

uint16_t localPort(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // Returns 0 when the lookup fails. After binding to port 0, this reports the port the system
    // chose.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
}

bool sendAll(int fd, const uint8_t* bytes, size_t length, int timeoutMs)
{
    // One deadline covers the whole buffer, not each send call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. MSG_DONTWAIT
        // keeps each send from blocking, so the deadline holds even on a blocking socket.
        const ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A zero return, EAGAIN or EWOULDBLOCK falls through to waiting for writability until the
        // deadline.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, POLLOUT, 0};
        ::poll(&entry, 1, static_cast<int>(left.count()));
    }
    return true;
}

bool udpPortTaken(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in a = address("0.0.0.0", port);
    // Only EADDRINUSE counts as taken; any other bind failure, like a failed socket call, gives
    // false.
    const bool taken = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

} // namespace tavelin_cli
