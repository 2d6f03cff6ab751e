// `tavelin record`: the host's bytes, as received, into a recording file. It listens on
// the UDP port or connects to the TCP host itself, with plain sockets: the library
// decodes what it receives and keeps no raw bytes to hand out.
#include "commands.h"
#include "recording.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace tavelin_cli {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t epochMicroseconds()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

std::string byteText(uint64_t bytes)
{
    char text[32];
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 10ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

// A host names its tracker devices only when a client asks, as the library asks: on
// tracker frames, until the list has come. The recorder asks the same way, so that a
// recording's trackers keep their names when it is decoded or replayed. The request and
// the reply travel as JSON messages in the stream's envelope; the reply is recorded
// like every other byte.
class DeviceListAsker {
public:
    // Called with every chunk received; true when the host should be asked now.
    bool shouldAsk(const uint8_t* bytes, size_t size, Clock::time_point now)
    {
        if (answered_) return false;
        if (contains(bytes, size, "\"devices\"")) {
            answered_ = true;
            return false;
        }
        static const char kTrackerFrame[] = {'\xFF', '\xAA'};
        if (!contains(bytes, size, std::string(kTrackerFrame, sizeof kTrackerFrame))) return false;
        if (asked_ && now - lastAsked_ < std::chrono::seconds(1)) return false;
        asked_ = true;
        lastAsked_ = now;
        return true;
    }

    // The request: {"MessageReceiver":1,"MessageType":1} in the message envelope.
    static std::vector<uint8_t> request()
    {
        const std::string text = R"({"MessageReceiver":1,"MessageType":1})";
        std::vector<uint8_t> frame = {0xDF, 0xD4, 74, 0};
        const auto length = static_cast<uint32_t>(text.size());
        for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<uint8_t>(length >> shift));
        frame.insert(frame.end(), text.begin(), text.end());
        frame.insert(frame.end(), {0xDF, 0xE4});
        return frame;
    }

private:
    static bool contains(const uint8_t* bytes, size_t size, const std::string& what)
    {
        const auto* begin = reinterpret_cast<const char*>(bytes);
        return std::search(begin, begin + size, what.begin(), what.end()) != begin + size;
    }

    bool answered_ = false;
    bool asked_ = false;
    Clock::time_point lastAsked_{};
};

} // namespace

int runRecord(const RecordOptions& options)
{
    const Connection& connection = options.connection;
    int fd = -1;
    try {
        if (connection.udp) {
            fd = bindUdp(connection.udpHost, connection.udpPort);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
        } else {
            fd = connectTcp(connection.tcp, 5000);
        }
    } catch (const SocketError& error) {
        std::cerr << "tavelin record: " << error.what() << '\n';
        return 1;
    }

    RecordingHeader header;
    header.transport = connection.udp ? RecordedTransport::Udp : RecordedTransport::Tcp;
    header.startMicroseconds = epochMicroseconds();
    header.flags = options.calc ? kRecordingFlagCalc : 0;
    std::optional<RecordingWriter> writer;
    try {
        writer.emplace(options.file, header);
    } catch (const RecordingError& error) {
        std::cerr << "tavelin record: " << error.what() << '\n';
        ::close(fd);
        return 1;
    }

    // Scripts and tests wait for this line: it says the socket is ready.
    if (connection.udp)
        std::printf("listening on udp %s:%u, recording to %s\n", connection.udpHost.c_str(), localPort(fd),
                    options.file.c_str());
    else
        std::printf("connected to tcp %s, recording to %s\n", connection.tcp.text().c_str(), options.file.c_str());
    std::fflush(stdout);

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const char* unit = connection.udp ? "datagrams" : "reads";
    const auto started = Clock::now();
    const auto end = options.durationSeconds
                         ? started + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(*options.durationSeconds))
                         : Clock::time_point::max();
    auto nextReport = started + std::chrono::seconds(1);
    uint64_t chunks = 0, bytes = 0, chunksAtReport = 0, bytesAtReport = 0;
    std::vector<uint8_t> buffer(65536);
    DeviceListAsker devices;
    int status = 0;
    bool peerClosed = false;

    const auto report = [&](bool last) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        char line[160];
        std::snprintf(line, sizeof line, "%7.1f s  %llu %s  %s  %.1f %s/s  %s/s", elapsed,
                      static_cast<unsigned long long>(chunks), unit, byteText(bytes).c_str(),
                      static_cast<double>(chunks - chunksAtReport), unit, byteText(bytes - bytesAtReport).c_str());
        // On a terminal the line is rewritten in place; in a log each report is a line.
        std::fprintf(stderr, terminal ? (last ? "\r%s\n" : "\r%s") : "%s\n", line);
        std::fflush(stderr);
        chunksAtReport = chunks;
        bytesAtReport = bytes;
    };

    // Takes what is waiting on the socket, without blocking, at most `limit` chunks so
    // that a flood cannot keep the loop from its clock; true when the socket is empty.
    const auto takeWaiting = [&](int limit) {
        for (int taken = 0; taken < limit; ++taken) {
            // Over UDP the kernel stamps each datagram as it arrives, so the recorded
            // times stay true even when this process reads late (a busy machine, or
            // the frames waiting at Ctrl-C).
            iovec part{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
            sockaddr_in sender{};
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
                // A UDP error (an ICMP report) is not the end of the stream.
                if (connection.udp) return true;
                std::cerr << "\ntavelin record: reading from the host: " << std::strerror(errno) << '\n';
                status = 1;
                peerClosed = true;
                return true;
            }
            if (n == 0 && !connection.udp) {
                peerClosed = true;
                return true;
            }
            uint64_t at = epochMicroseconds();
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                    timeval stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    at = static_cast<uint64_t>(stamp.tv_sec) * 1000000u + static_cast<uint64_t>(stamp.tv_usec);
                }
            }
            try {
                writer->write(at > header.startMicroseconds ? at - header.startMicroseconds : 0, buffer.data(),
                              static_cast<size_t>(n));
            } catch (const RecordingError& error) {
                std::cerr << "\ntavelin record: " << error.what() << '\n';
                status = 1;
                peerClosed = true;
                return true;
            }
            if (n > 0) {
                ++chunks;
                bytes += static_cast<uint64_t>(n);
            }
            // Over UDP the request goes where the frames come from; a lost request is
            // made again a second later.
            if (n > 0 && !options.calc && devices.shouldAsk(buffer.data(), static_cast<size_t>(n), Clock::now())) {
                const std::vector<uint8_t> frame = DeviceListAsker::request();
                if (connection.udp)
                    ::sendto(fd, frame.data(), frame.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&sender),
                             message.msg_namelen);
                else
                    ::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
        }
        return false;
    };

    while (!stopRequested && !peerClosed) {
        const auto now = Clock::now();
        if (now >= end) break;
        if (now >= nextReport) {
            report(false);
            nextReport += std::chrono::seconds(1);
        }
        auto wait = std::min(nextReport, end) - now;
        const int waitMs = static_cast<int>(
            std::clamp<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1, 1, 100));
        pollfd entry{fd, POLLIN, 0};
        // A signal interrupts the wait (no SA_RESTART), so Ctrl-C is noticed at once.
        if (::poll(&entry, 1, waitMs) <= 0) continue;
        takeWaiting(1024);
    }
    // What the kernel already holds was received before the stop: keep it too (within a
    // second, should the host go on flooding the port).
    const auto drainEnd = Clock::now() + std::chrono::seconds(1);
    while (!peerClosed && !takeWaiting(1024) && Clock::now() < drainEnd) {
    }
    ::close(fd);
    writer->close();
    report(true);
    std::cerr << "tavelin record: " << chunks << ' ' << unit << ", " << byteText(bytes) << " in " << options.file
              << (peerClosed && status == 0 ? " (the host closed the connection)" : "") << '\n';
    return status;
}

} // namespace tavelin_cli
