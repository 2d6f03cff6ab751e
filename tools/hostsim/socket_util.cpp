// Address parsing and socket helpers.
#include "socket_util.h"

#include "common/ipv4_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hostsim {

std::optional<Endpoint> parseEndpoint(const std::string& text, const char* defaultHost)
{
    const size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? (defaultHost ? defaultHost : "") : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host == "localhost") host = "127.0.0.1";
    if (!Tavelin::parseIpv4(host, Tavelin::Ipv4LeadingZeros::Refused)) return std::nullopt;
    // The port must be one to five digits, and its value must be at most 65535. "70000" passes the
    // length check but fails the range check, while "0" is accepted.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
    if (value > 65535) return std::nullopt;
    return Endpoint{host, static_cast<uint16_t>(value)};
}

sockaddr_in toAddress(const Endpoint& endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    // If the host does not parse, sin_addr stays all zero bytes. Endpoints from parseEndpoint have
    // already passed this same check.
    if (const auto bytes = Tavelin::parseIpv4(endpoint.host, Tavelin::Ipv4LeadingZeros::Refused))
        std::memcpy(&address.sin_addr, bytes->data(), bytes->size());
    return address;
}

Endpoint localEndpoint(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // If getsockname fails, a default Endpoint is returned.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return Endpoint{text, ntohs(address.sin_port)};
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    // The current flags are read first so that setting O_NONBLOCK keeps them.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Call this straight after the failing call, before anything else can change errno.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace hostsim
