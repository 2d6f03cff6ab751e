// Feeding a recording to the library over loopback: an application on a free loopback
// UDP port with a socket sending to it, or a loopback TCP server the application
// connects to.
#include "feed.h"

#include "commands.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <thread>

namespace tavelin_cli {

using Clock = std::chrono::steady_clock;

Feed::~Feed()
{
    if (fd >= 0) ::close(fd);
    if (listener >= 0) ::close(listener);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline || stopRequested) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace {

// An application receiving UDP on a free loopback port, and a socket sending to it.
bool openUdpFeed(const Api& api, const Source& base, Feed& feed)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port the system just handed out and took back is free unless another
        // program grabs it in between; then the library reports 15 and we try again.
        uint16_t port = 0;
        try {
            const int probe = bindUdp("127.0.0.1", 0);
            port = localPort(probe);
            ::close(probe);
        } catch (const SocketError& error) {
            std::cerr << "tavelin: " << error.what() << '\n';
            return false;
        }
        Source source = base;
        source.udp = true;
        source.port = port;
        feed.application = openApplication(api, source);
        if (!feed.application) return false;
        // The library binds on its own thread; datagrams sent before that are lost.
        bool failed = false;
        const bool bound = waitUntil(
            [&] {
                pollAll(api, feed.application, [&](const TVLEvent_t& event) { failed |= event.eventType == TVLEvent_Error; });
                return failed || udpPortTaken(port);
            },
            std::chrono::seconds(5));
        if (bound && !failed) {
            try {
                feed.fd = bindUdp("127.0.0.1", 0);
            } catch (const SocketError& error) {
                std::cerr << "tavelin: " << error.what() << '\n';
                return false;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            feed.send = [fd = feed.fd, to](const Chunk& chunk) {
                return ::sendto(fd, chunk.bytes.data(), chunk.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                                sizeof to) == static_cast<ssize_t>(chunk.bytes.size());
            };
            return true;
        }
        closeApplication(api, feed.application);
        feed.application = 0;
    }
    std::cerr << "tavelin: no loopback UDP port could be used\n";
    return false;
}

// A server on a free loopback port, and an application connected to it.
bool openTcpFeed(const Api& api, const Source& base, Feed& feed)
{
    try {
        feed.listener = listenTcp("127.0.0.1", 0);
    } catch (const SocketError& error) {
        std::cerr << "tavelin: " << error.what() << '\n';
        return false;
    }
    Source source = base;
    source.udp = false;
    source.host = "127.0.0.1";
    source.port = localPort(feed.listener);
    feed.application = openApplication(api, source);
    if (!feed.application) return false;
    pollfd entry{feed.listener, POLLIN, 0};
    if (::poll(&entry, 1, 5000) != 1 || (feed.fd = ::accept4(feed.listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
        std::cerr << "tavelin: the library did not connect to the loopback server\n";
        return false;
    }
    feed.send = [fd = feed.fd](const Chunk& chunk) {
        // What the library sends (its requests) is of no interest here; read it away so
        // that its socket buffer never fills.
        char discard[4096];
        while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
        return sendAll(fd, chunk.bytes.data(), chunk.bytes.size(), 5000);
    };
    return true;
}

} // namespace

bool openFeed(const Api& api, const Source& source, RecordedTransport transport, Feed& feed)
{
    return transport == RecordedTransport::Udp ? openUdpFeed(api, source, feed) : openTcpFeed(api, source, feed);
}

} // namespace tavelin_cli
