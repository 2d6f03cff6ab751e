// The soak's stand-in host: one thread that streams a mix of frames at a set rate over
// UDP or TCP, with garbage bytes between frames, and right after a sample of the runs of
// garbage a numbered notification (an "audit" message), so that the client can count
// exactly the valid frames that a run of garbage made it lose. Counters are read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace soak {

enum class Transport { Udp, Tcp };

// What the stream carries. A skeleton-mode application reads skeleton, tracker and hub
// frames; a calc-mode application reads calc frames; both read JSON messages.
enum class StreamKind { Skeleton, Calc };

struct HostCounters {
    std::atomic<uint64_t> frames{0};  // frames of every kind, audits included
    std::atomic<uint64_t> audits{0};  // audit notifications, each right after a garbage run
    std::atomic<uint64_t> bytes{0};   // every byte written, garbage included
    std::atomic<uint64_t> garbage{0}; // garbage bytes
    std::atomic<uint64_t> cpu_ns{0};  // CPU time of the sending thread, so the client's own can be told apart
};

// Made and stopped by the soak's main thread; the sending thread is its own.
class SoakHost {
public:
    // UDP: sends to 127.0.0.1:`udpPort`. TCP: listens on 127.0.0.1 (port() tells where)
    // and streams to the first client that connects.
    SoakHost(Transport transport, StreamKind kind, uint16_t udpPort, double framesPerSecond, double garbageShare,
             uint32_t seed);
    ~SoakHost();
    SoakHost(const SoakHost&) = delete;
    SoakHost& operator=(const SoakHost&) = delete;

    uint16_t port() const { return port_; }
    void start();
    // Stops sending and closes the socket; the counters keep their values.
    void stop();

    const HostCounters& counters() const { return counters_; }

private:
    void run();
    // Appends the next frame of the mix to `out` (and garbage plus an audit, when due).
    void appendNext(std::string& out);
    bool write(const std::string& bytes);

    Transport transport_;
    StreamKind kind_;
    double framesPerSecond_;
    double garbageShare_;
    std::mt19937 random_;
    int socket_ = -1;     // UDP socket, or the TCP listener
    int connection_ = -1; // the accepted TCP client
    uint16_t port_ = 0;
    uint16_t udpPort_ = 0;
    std::vector<std::string> templates_; // one per slot of the mix
    uint64_t sequence_ = 0;
    uint64_t nextAudit_ = 0; // the frame number from which the next garbage run gets an audit
    uint64_t auditNumber_ = 0;
    // What the batch being built holds, added to the counters once it is written.
    uint64_t batchFrames_ = 0, batchAudits_ = 0, batchGarbage_ = 0;
    double garbageCredit_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
    HostCounters counters_;
};

} // namespace soak
