// Plain IPv4 sockets for the parts of the inspector that handle raw bytes: recording
// what a host sends, and feeding a recording to the library over loopback.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavelin_cli {

// A socket that cannot be made, bound, connected; what() says which and why.
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Endpoint {
    std::string host; // dotted IPv4
    uint16_t port = 0;
    std::string text() const { return host + ":" + std::to_string(port); }
};

// "HOST:PORT" with a dotted IPv4 host ("localhost" is 127.0.0.1); `allowZero` accepts
// port 0.
std::optional<Endpoint> parseEndpoint(const std::string& text, bool allowZero = false);

// A UDP socket bound to host:port (port 0: any free one). Throws SocketError.
int bindUdp(const std::string& host, uint16_t port);
// A TCP connection to `to`, waiting at most `timeoutMs`. Throws SocketError.
int connectTcp(const Endpoint& to, int timeoutMs);
// A TCP socket listening on host:port (port 0: any free one). Throws SocketError.
int listenTcp(const std::string& host, uint16_t port);
// The local port of a socket.
uint16_t localPort(int fd);
// Sends all of `bytes` on a connected stream socket, waiting at most `timeoutMs`.
bool sendAll(int fd, const uint8_t* bytes, size_t length, int timeoutMs);
// Whether some socket holds UDP port `port` on any address: a probe bind fails then.
bool udpPortTaken(uint16_t port);

} // namespace tavelin_cli
