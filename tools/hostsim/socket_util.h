// Thin helpers over POSIX sockets shared by the two transports: an owning descriptor,
// IPv4 address conversion and error text.
#pragma once

#include "transport.h"

#include <netinet/in.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace hostsim {

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }

    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

sockaddr_in toAddress(const Endpoint& endpoint);
Endpoint localEndpoint(int fd);
bool setNonBlocking(int fd);
// "what: system error text" for the current errno.
std::string systemError(const std::string& what);

} // namespace hostsim
