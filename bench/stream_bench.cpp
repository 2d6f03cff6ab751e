// The skeleton path end to end over loopback UDP and TCP, each figure beside a plain
// receiver that reads the same bytes with recvfrom (UDP) or read (TCP) and does nothing
// else, or nothing else but read the processor-time clock once per call that returned
// data (the library must, for its events' timestamp):
// - throughput: a sender blasts frames at a fixed rate for a few seconds; frames per
//   second received and parsed, and the receiving thread's CPU time per frame, also with
//   the monotonic arrival stamp switched off (UDP); then the rate at which the plain loop
//   saturates (the sender unpaced) and both sides at it;
// - latency: one frame at a time, send to the event seen by a spinning poller (send to
//   recvfrom returning in a receiver thread blocked in recvfrom and reading the clock for
//   the baseline, and for reference without the clock and spinning), median and 99th
//   percentile; send to the event seen by a caller asleep in WaitApplicationEvent, against
//   the blocked receiver plus one thread waking another (a condition-variable ping-pong);
//   the processor time of a caller waiting on an application nobody sends to;
// - memory: the resident set after the first second of the throughput run and at its end;
// - scale (--only=scale): 64 avatars at 120 Hz with 8 trackers and the four hub kinds: a
//   poll and a full read of every avatar against the same reads of 64 one-avatar
//   applications, and a long receive run for the resident set and the receiving thread's
//   CPU per frame against one avatar at 120 Hz.
//
// The library side is an application whose receive handler is installed on a transport
// socket exactly as opening does; a wrapper around that handler counts what it parses on
// the network thread and learns that thread's CPU clock. Each UDP datagram holds one
// whole frame, so every datagram handed to the handler is one frame parsed and cached;
// over TCP the handler reads every byte it is given, so the frames are the bytes handed
// over divided by the frame's size, counted alike on both sides.
#include "bench_frame.h"
#include "table_row.h"

#include <Tavelin/Tavelin.h>

#include "application/socket.h"
#include "application/stream_receiver.h"
#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "common/arrival_stamp.h"
#include "common/event_context.h"
#include "render/tvl_render_settings.h"
#include "testkit/loopback.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace Tavelin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Transport { udp, tcp };

const char* transportName(Transport transport) { return transport == Transport::udp ? "UDP" : "TCP"; }

struct Options {
    int rounds = 3;               // alternating baseline and library runs of each kind
    double seconds = 3.0;         // length of one throughput run
    double rate = 100000;         // frames per second the sender aims at
    int latencyFrames = 10000;    // timed frames per latency run
    int pollPeriod_us = 1000;     // the throughput caller's poll period (a 1 kHz loop)
    double scaleSeconds = 60.0;   // length of the scale run's receive part
    int scaleIterations = 300;    // timed polls of the scale run's read part
    bool throughput = true;       // run the receive and memory part
    bool latency = true;          // run the latency part
    bool scale = false;           // run the scale part
    std::vector<Transport> transports{Transport::udp, Transport::tcp}; // of the receive part
};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            const std::string prefix = std::string(name) + "=";
            return arg.rfind(prefix, 0) == 0 ? argv[i] + prefix.size() : nullptr;
        };
        if (const char* v = value("--rounds")) options.rounds = std::max(1, std::atoi(v));
        else if (const char* v = value("--seconds")) options.seconds = std::max(1.5, std::atof(v));
        else if (const char* v = value("--rate")) options.rate = std::max(1000.0, std::atof(v));
        else if (const char* v = value("--frames")) options.latencyFrames = std::max(100, std::atoi(v));
        else if (const char* v = value("--poll-us")) options.pollPeriod_us = std::max(0, std::atoi(v));
        else if (const char* v = value("--scale-seconds")) options.scaleSeconds = std::max(4.0, std::atof(v));
        else if (const char* v = value("--scale-iterations")) options.scaleIterations = std::max(10, std::atoi(v));
        else if (const char* v = value("--transport")) {
            const std::string name = v;
            options.transports.clear();
            if (name != "tcp") options.transports.push_back(Transport::udp);
            if (name != "udp") options.transports.push_back(Transport::tcp);
        }
        else if (const char* v = value("--only")) {
            options.throughput = std::string(v) == "throughput";
            options.latency = std::string(v) == "latency";
            options.scale = std::string(v) == "scale";
        }
        else {
            std::fprintf(stderr, "usage: %s [--rounds=N] [--seconds=S] [--rate=FPS] [--frames=N] [--poll-us=US] "
                         "[--scale-seconds=S] [--scale-iterations=N] [--transport=udp|tcp|both] "
                         "[--only=throughput|latency|scale]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

test::Descriptor boundUdpSocket()
{
    test::Descriptor socket = test::openSocket(SOCK_DGRAM);
    const sockaddr_in address = test::loopbackAddress(0);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return socket;
}

// A connected pair of loopback TCP sockets: the end a receiver reads and the end a
// sender writes. `connect` is given the listener's port and must start connecting to it.
struct StreamPair {
    test::Descriptor reading; // empty when the connecting side is not a plain socket
    test::Descriptor writing;
};

StreamPair connectStream(const std::function<test::Descriptor(uint16_t)>& connect)
{
    test::Descriptor listener = test::openSocket(SOCK_STREAM);
    const sockaddr_in address = test::loopbackAddress(0);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    StreamPair pair;
    pair.reading = connect(listener.localPort());
    if (!listener.isReadable(2000ms)) {
        std::fprintf(stderr, "no TCP connection arrived\n");
        std::exit(1);
    }
    pair.writing = test::Descriptor(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!pair.writing) {
        std::perror("accept");
        std::exit(1);
    }
    const int on = 1;
    ::setsockopt(pair.writing.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return pair;
}

const size_t kFrameBytes = bench::skeletonFrame().size();

// The receiving side of one run: counts frames and exposes the CPU clock of the thread
// that receives them. Over TCP it also holds the end of the connection a sender writes.
class Receiver {
public:
    virtual ~Receiver() = default;
    virtual uint16_t port() const = 0;
    // The end a sender writes to over TCP; -1 for UDP.
    int streamToWrite() const { return stream_ ? stream_.get() : -1; }
    uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    // The receiving thread's CPU seconds; 0 until that thread has received something.
    double threadCpuSeconds() const { return hasClock_.load(std::memory_order_acquire) ? cpuSeconds(clock_) : 0; }

protected:
    // Called on the receiving thread for every datagram (one frame each).
    void count() { countFrames(1); }
    // Called on the receiving thread for every chunk of the stream.
    void countBytes(size_t bytes)
    {
        streamBytes_ += bytes;
        const uint64_t whole = streamBytes_ / kFrameBytes;
        countFrames(whole - streamFrames_);
        streamFrames_ = whole;
    }
    test::Descriptor stream_;

private:
    void countFrames(uint64_t n)
    {
        if (!hasClock_.load(std::memory_order_relaxed)) {
            pthread_getcpuclockid(pthread_self(), &clock_);
            hasClock_.store(true, std::memory_order_release);
        }
        frames_.fetch_add(n, std::memory_order_relaxed);
    }

    std::atomic<uint64_t> frames_{0};
    std::atomic<bool> hasClock_{false};
    clockid_t clock_{};
    uint64_t streamBytes_ = 0;  // receiving thread only
    uint64_t streamFrames_ = 0; // receiving thread only
};

// The baseline: a blocking recvfrom (UDP) or read (TCP) loop on its own thread, as cheap
// as receiving gets. `stamped`, it also reads the process's processor-time clock once per
// call that returned data, as the library must for the timestamp of its events.
class PlainReceiver final : public Receiver {
public:
    explicit PlainReceiver(Transport transport, bool stamped = false) : transport_(transport), stamped_(stamped)
    {
        if (transport == Transport::udp) {
            socket_ = boundUdpSocket();
        } else {
            StreamPair pair = connectStream([](uint16_t port) {
                test::Descriptor client = test::openSocket(SOCK_STREAM);
                const sockaddr_in to = test::loopbackAddress(port);
                if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                    std::perror("connect");
                    std::exit(1);
                }
                return client;
            });
            socket_ = std::move(pair.reading);
            stream_ = std::move(pair.writing);
        }
        // The loop wakes at least this often to see that it should stop.
        timeval timeout{0, 50000};
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        thread_ = std::thread([this] { run(); });
    }
    ~PlainReceiver() override
    {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const override { return socket_.localPort(); }

private:
    void run()
    {
        // As large as the block the library's loop lends for each datagram or read.
        std::vector<char> bytes(65536);
        while (!stop_) {
            if (transport_ == Transport::udp) {
                sockaddr_in sender{};
                socklen_t length = sizeof sender;
                const ssize_t n = ::recvfrom(socket_.get(), bytes.data(), bytes.size(), 0,
                                             reinterpret_cast<sockaddr*>(&sender), &length);
                if (n > 0) {
                    stamp();
                    count();
                }
            } else {
                const ssize_t n = ::read(socket_.get(), bytes.data(), bytes.size());
                if (n > 0) {
                    stamp();
                    countBytes(static_cast<size_t>(n));
                }
                if (n == 0) break;
            }
        }
    }

    void stamp()
    {
        if (stamped_) stamp_ = processorSeconds();
    }

    Transport transport_;
    bool stamped_;
    volatile double stamp_ = 0; // kept, so the reading is not left out
    test::Descriptor socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The caller's view of an application: the three interfaces it is used through.
struct Api {
    ITVLApplication* application = nullptr;
    ITVLAvatar* avatar = nullptr;
    ITVLJoint* joint = nullptr;

    Api()
    {
        void* out = nullptr;
        TVLGetGenericInterface("ITVLApplication_4", &out);
        application = static_cast<ITVLApplication*>(out);
        TVLGetGenericInterface("ITVLAvatar_4", &out);
        avatar = static_cast<ITVLAvatar*>(out);
        TVLGetGenericInterface("ITVLJoint_4", &out);
        joint = static_cast<ITVLJoint*>(out);
    }
};

// An application as the library makes it, with the Unity preset, and its handle; its
// receive handler for skeleton-mode data. Destroyed through the interface.
class FedApplication {
public:
    FedApplication()
    {
        application_ = std::make_shared<CTVLApplication>();
        application_->setRenderSettings(CTVLRenderSettings::create_unity3d_Render_Settings());
        handle_ = CTVLApplication::Manager::get()->adopt(application_);
    }
    FedApplication(const FedApplication&) = delete;
    FedApplication& operator=(const FedApplication&) = delete;
    ~FedApplication() { api_.application->DestroyApplication(handle_); }

    CTVLApplication::Receiver handler() { return application_->prepareReceiving(CTVLSettings::kDataModeBvh); }

    // One poll with the size protocol; the avatar handles of its avatar events.
    void poll(std::vector<uint64_t>& avatars)
    {
        avatars.clear();
        uint32_t count = 0;
        api_.application->PollApplicationNextEvent(nullptr, &count, handle_);
        if (events_.size() < count) events_.resize(count);
        if (api_.application->PollApplicationNextEvent(events_.data(), &count, handle_) != TVLError_None) return;
        for (uint32_t i = 0; i < count; ++i)
            if (events_[i].eventType == TVLEvent_AvatarUpdated) avatars.push_back(events_[i].eventData.u64[0]);
    }

    // The Hips global position of an avatar, as a caller reads it.
    bool readHips(uint64_t avatar, float* xyz)
    {
        uint64_t hips = 0;
        return api_.avatar->GetAvatarRootJoint(&hips, avatar) == TVLError_None &&
               api_.joint->GetJointGlobalPosition(&xyz[0], &xyz[1], &xyz[2], hips) == TVLError_None;
    }

    // Every joint of an avatar: local rotation, global rotation and global position, as a
    // caller reads them through the joint handles it learnt once. The failed reads.
    int readAllJoints(uint64_t avatar)
    {
        std::vector<uint64_t>& joints = joints_[avatar];
        if (joints.empty()) {
            uint32_t count = 0;
            api_.avatar->GetAvatarJoints(nullptr, &count, avatar);
            joints.resize(count);
            if (api_.avatar->GetAvatarJoints(joints.data(), &count, avatar) != TVLError_None) joints.clear();
            joints.resize(std::min<size_t>(count, joints.size()));
            if (joints.empty()) return 1;
        }
        int failures = 0;
        float value[4];
        for (uint64_t joint : joints) {
            failures += api_.joint->GetJointLocalRotation(&value[0], &value[1], &value[2], &value[3], joint) != 0;
            failures += api_.joint->GetJointGlobalRotation(&value[0], &value[1], &value[2], &value[3], joint) != 0;
            failures += api_.joint->GetJointGlobalPosition(&value[0], &value[1], &value[2], joint) != 0;
            sink_ += value[0];
        }
        return failures;
    }

private:
    Api api_;
    std::shared_ptr<CTVLApplication> application_;
    uint64_t handle_ = 0;
    std::vector<TVLEvent_t> events_;
    std::map<uint64_t, std::vector<uint64_t>> joints_; // by avatar handle
    volatile float sink_ = 0;
};

// The library: an application fed by a transport socket on its own network thread.
class LibraryReceiver final : public Receiver, public FedApplication {
public:
    explicit LibraryReceiver(Transport transport = Transport::udp)
    {
        CTVLApplication::Receiver parse = handler();
        socket_ = std::make_unique<Socket>();
        if (transport == Transport::udp) {
            socket_->setReceiver([this, parse](const zozud::Buffer& datagram) {
                parse(datagram);
                count();
            });
            socket_->openUdp("127.0.0.1", 0);
            const auto deadline = Clock::now() + 2s;
            while (socket_->localPort() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
            if (socket_->localPort() == 0) {
                std::fprintf(stderr, "the library's UDP socket never bound\n");
                std::exit(1);
            }
        } else {
            socket_->setReceiver([this, parse](const zozud::Buffer& chunk) {
                parse(chunk);
                countBytes(chunk.size());
            });
            stream_ = connectStream([this](uint16_t port) {
                          socket_->openTcp("127.0.0.1", port);
                          return test::Descriptor();
                      }).writing;
        }
    }
    ~LibraryReceiver() override
    {
        socket_.reset(); // joins the network thread, which calls into the application
    }
    uint16_t port() const override { return socket_->localPort(); }

private:
    std::unique_ptr<Socket> socket_;
};

// Sends numbered frames to a port of 127.0.0.1 (UDP), or writes them to a connection.
class Sender {
public:
    explicit Sender(uint16_t port) : socket_(test::openSocket(SOCK_DGRAM)), to_(test::loopbackAddress(port)) {}
    explicit Sender(const Receiver& receiver) : Sender(receiver.port()) { stream_ = receiver.streamToWrite(); }

    void send(uint32_t frameIndex)
    {
        bench::setFrameIndex(frame_, frameIndex);
        sendBytes(frame_);
    }

    void sendBytes(const std::vector<uint8_t>& bytes)
    {
        if (stream_ < 0) {
            ::sendto(socket_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
                     sizeof to_);
            return;
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(stream_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    // Keeps to `rate` frames per second until `seconds` have passed, sending the frames
    // that are due in small bursts and sleeping in between; a rate of 0 sends without
    // pause, as fast as the sending side can. Returns the frames sent.
    uint64_t blast(double rate, double seconds, std::atomic<uint64_t>& sent)
    {
        const auto start = Clock::now();
        uint32_t index = 0;
        for (;;) {
            const double elapsed = secondsSince(start);
            if (elapsed >= seconds) break;
            if (rate <= 0) {
                for (int i = 0; i < 64; ++i) send(++index);
                sent.fetch_add(64, std::memory_order_relaxed);
                continue;
            }
            const auto due = static_cast<uint64_t>(elapsed * rate);
            while (sent.load(std::memory_order_relaxed) < due) {
                send(++index);
                sent.fetch_add(1, std::memory_order_relaxed);
            }
            std::this_thread::sleep_for(50us);
        }
        return sent.load();
    }

private:
    test::Descriptor socket_;
    sockaddr_in to_;
    int stream_ = -1;
    std::vector<uint8_t> frame_ = bench::skeletonFrame();
};

struct ThroughputResult {
    double framesPerSecond = 0;
    double sentPerSecond = 0;
    double cpuPerFrame_us = 0;
    double rssAfterFirstSecond_MiB = 0;
    double rssAtEnd_MiB = 0;
    uint64_t events = 0;
};

// One throughput run. The counting window starts after the first second, when the
// resident set is sampled, and ends when the sender stops.
ThroughputResult throughput(Receiver& receiver, LibraryReceiver* caller, const Options& options, double rate)
{
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> events{0};
    std::thread poller;
    if (caller) {
        poller = std::thread([&] {
            std::vector<uint64_t> avatars;
            float hips[3];
            while (!stop.load()) {
                caller->poll(avatars);
                for (uint64_t avatar : avatars)
                    if (caller->readHips(avatar, hips)) events.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(options.pollPeriod_us));
            }
        });
    }
    Sender sender(receiver);
    const auto start = Clock::now();
    std::thread blaster([&] { sender.blast(rate, options.seconds, sent); });

    std::this_thread::sleep_until(start + 1s);
    const double t0 = secondsSince(start);
    const uint64_t frames0 = receiver.frames();
    const uint64_t sent0 = sent.load();
    const double cpu0 = receiver.threadCpuSeconds();
    ThroughputResult result;
    result.rssAfterFirstSecond_MiB = residentMiB();

    blaster.join();
    const double t1 = secondsSince(start);
    const uint64_t sent1 = sent.load();
    // Let the socket's queue drain, so frames sent in the window are counted in it.
    std::this_thread::sleep_for(20ms);
    const uint64_t frames1 = receiver.frames();
    const double cpu1 = receiver.threadCpuSeconds();
    result.rssAtEnd_MiB = residentMiB();
    stop = true;
    if (poller.joinable()) poller.join();

    const double window = t1 - t0;
    result.framesPerSecond = static_cast<double>(frames1 - frames0) / window;
    result.sentPerSecond = static_cast<double>(sent1 - sent0) / window;
    result.cpuPerFrame_us = frames1 > frames0 ? (cpu1 - cpu0) * 1e6 / static_cast<double>(frames1 - frames0) : 0;
    result.events = events.load();
    return result;
}

// What a piece of the network thread's work costs it (the monotonic arrival stamp, the
// receive counts): one UDP receive run at the configured rate, with the work switched on
// and off by turns every 100 ms, the receiving thread's CPU per frame of each slice paired
// with that of the next. Switching within one run keeps the socket, the thread and the
// machine's load alike on both sides, which separate runs do not: such work is a few tens
// of nanoseconds a receive call, smaller than the drift between two runs. Which side comes first alternates from pair to
// pair (and starts differently from round to round), so a trend favours neither.
struct SwitchCost {
    std::vector<double> ratios; // with / without, one per pair of slices
    double with_us = 0;         // CPU per frame over all slices with the work switched on
    double without_us = 0;      // and with it off
};

SwitchCost switchCost(const Options& options, int round, void (*switchOn)(bool))
{
    LibraryReceiver receiver;
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        std::vector<uint64_t> avatars;
        float hips[3];
        while (!stop.load()) {
            receiver.poll(avatars);
            for (uint64_t avatar : avatars) receiver.readHips(avatar, hips);
            std::this_thread::sleep_for(std::chrono::microseconds(options.pollPeriod_us));
        }
    });
    Sender sender(receiver);
    const auto start = Clock::now();
    std::thread blaster([&] { sender.blast(options.rate, options.seconds, sent); });

    constexpr auto kSlice = 100ms;
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    auto sliceStart = start + 500ms; // the receiver settles first
    std::this_thread::sleep_until(sliceStart);
    SwitchCost result;
    double cpu[2] = {0, 0}; // without, with
    uint64_t frames[2] = {0, 0};
    for (int pair = 0; sliceStart + 2 * kSlice <= end; ++pair) {
        double perFrame[2] = {0, 0};
        const bool withFirst = (pair + round) % 2 == 0;
        for (const bool with : {withFirst, !withFirst}) {
            switchOn(with);
            const uint64_t frames0 = receiver.frames();
            const double cpu0 = receiver.threadCpuSeconds();
            sliceStart += kSlice;
            std::this_thread::sleep_until(sliceStart);
            const uint64_t n = receiver.frames() - frames0;
            const double seconds = receiver.threadCpuSeconds() - cpu0;
            perFrame[with] = n ? seconds * 1e6 / static_cast<double>(n) : 0;
            cpu[with] += seconds;
            frames[with] += n;
        }
        if (perFrame[0] > 0 && perFrame[1] > 0) result.ratios.push_back(perFrame[1] / perFrame[0]);
    }
    switchOn(true);
    blaster.join();
    stop = true;
    poller.join();
    if (frames[1]) result.with_us = cpu[1] * 1e6 / static_cast<double>(frames[1]);
    if (frames[0]) result.without_us = cpu[0] * 1e6 / static_cast<double>(frames[0]);
    return result;
}

struct LatencyResult {
    double median_us = 0;
    double p99_us = 0;
    int lost = 0;
};

LatencyResult summarise(std::vector<double> samples, int lost)
{
    LatencyResult result;
    result.lost = lost;
    if (samples.empty()) return result;
    std::sort(samples.begin(), samples.end());
    result.median_us = samples[samples.size() / 2];
    result.p99_us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    return result;
}

// Each wait is bounded: a frame that never shows counts as lost.
constexpr auto kFrameTimeout = 200ms;
constexpr int kWarmUpFrames = 200;

LatencyResult libraryLatency(const Options& options)
{
    LibraryReceiver library;
    Sender sender(library.port());
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(options.latencyFrames));
    std::vector<uint64_t> avatars;
    int lost = 0;
    for (int i = 0; i < kWarmUpFrames + options.latencyFrames; ++i) {
        const auto sentAt = Clock::now();
        sender.send(static_cast<uint32_t>(i + 1));
        bool seen = false;
        while (!seen && Clock::now() - sentAt < kFrameTimeout) {
            library.poll(avatars);
            seen = !avatars.empty();
        }
        const double elapsed_us = std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count();
        if (i < kWarmUpFrames) continue;
        if (seen)
            samples.push_back(elapsed_us);
        else
            ++lost;
    }
    return summarise(std::move(samples), lost);
}

// How the baseline receiver waits for a datagram.
enum class PlainWait {
    spinning, // never sleeps in the kernel
    blocked,  // the system wakes it for every datagram, as it wakes the library's loop
    stamped,  // blocked, and reads the processor-time clock once per wake, as the library must
};

// The baseline receiver runs on its own thread, as the library's network thread does,
// and reports when recvfrom returned (after the clock reading, when it takes one).
LatencyResult plainLatency(const Options& options, PlainWait wait)
{
    const bool spinning = wait == PlainWait::spinning;
    const test::Descriptor receiver = boundUdpSocket();
    Sender sender(receiver.localPort());
    std::atomic<int64_t> receivedAt_ns{0}; // steady clock; 0 until the datagram is in
    std::atomic<bool> stop{false};
    volatile double stamp = 0;
    std::thread thread([&] {
        std::vector<char> bytes(65536);
        timeval timeout{0, 50000};
        ::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        while (!stop.load(std::memory_order_relaxed)) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (::recvfrom(receiver.get(), bytes.data(), bytes.size(), spinning ? MSG_DONTWAIT : 0,
                           reinterpret_cast<sockaddr*>(&from), &length) > 0) {
                if (wait == PlainWait::stamped) stamp = processorSeconds();
                receivedAt_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
            }
        }
    });

    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(options.latencyFrames));
    int lost = 0;
    for (int i = 0; i < kWarmUpFrames + options.latencyFrames; ++i) {
        receivedAt_ns.store(0);
        const auto sentAt = Clock::now();
        sender.send(static_cast<uint32_t>(i + 1));
        int64_t at = 0;
        while ((at = receivedAt_ns.load(std::memory_order_acquire)) == 0 && Clock::now() - sentAt < kFrameTimeout) {
        }
        if (i < kWarmUpFrames) continue;
        if (at != 0)
            samples.push_back(static_cast<double>(at - sentAt.time_since_epoch().count()) / 1000.0);
        else
            ++lost;
    }
    stop = true;
    thread.join();
    return summarise(std::move(samples), lost);
}

// --- A caller that sleeps until its application has something, instead of polling ---

// An application opened through the public interfaces on an ephemeral UDP port of
// 127.0.0.1, with the Unity preset, as a caller opens one; its waits and polls go through
// the public interfaces too.
class OpenedApplication {
public:
    OpenedApplication()
    {
        void* out = nullptr;
        TVLGetGenericInterface("ITVLSettings_1", &out);
        settingsApi_ = static_cast<ITVLSettings*>(out);
        TVLGetGenericInterface("ITVLRenderSettings_1", &out);
        auto* render = static_cast<ITVLRenderSettings*>(out);
        TVLGetGenericInterface("ITVLApplicationWait_1", &out);
        wait_ = static_cast<ITVLApplicationWait*>(out);
        uint64_t unity = 0;
        // Port 0 is an incomplete setting (5) but opens: the system picks the port.
        if (api_.application->CreateApplication(&handle_) != TVLError_None ||
            settingsApi_->CreateSettings(&settings_) != TVLError_None ||
            settingsApi_->SetSettingsUDPEx("127.0.0.1", 0, settings_) != TVLError_None ||
            render->GetPreDefRenderSettings(TVLPreDefinedRenderSettings_Unity3D, &unity) != TVLError_None ||
            api_.application->SetApplicationRenderSettings(unity, handle_) != TVLError_None ||
            api_.application->SetApplicationSettings(settings_, handle_) == TVLError_UnknownHandle ||
            api_.application->OpenApplication(handle_) != TVLError_None ||
            CTVLApplication::Manager::get()->resolve(handle_, object_) != TVLError_None) {
            std::fprintf(stderr, "the application did not open\n");
            std::exit(1);
        }
        const auto deadline = Clock::now() + 2s;
        while (object_->localPort() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        if (object_->localPort() == 0) {
            std::fprintf(stderr, "the application's UDP port never bound\n");
            std::exit(1);
        }
    }
    OpenedApplication(const OpenedApplication&) = delete;
    OpenedApplication& operator=(const OpenedApplication&) = delete;
    ~OpenedApplication()
    {
        object_.reset();
        api_.application->DestroyApplication(handle_);
        settingsApi_->DestroySettings(settings_);
    }

    uint16_t port() const { return object_->localPort(); }
    // The threads inside a wait on it now.
    uint64_t waiters() const { return object_->waiters(); }

    bool wait(uint32_t timeoutMs)
    {
        bool pending = false;
        return wait_->WaitApplicationEvent(&pending, timeoutMs, handle_) == TVLError_None && pending;
    }

    // One poll with the size protocol; whether it delivered an avatar update.
    bool poll()
    {
        uint32_t count = 0;
        api_.application->PollApplicationNextEvent(nullptr, &count, handle_);
        if (events_.size() < count) events_.resize(count);
        if (api_.application->PollApplicationNextEvent(events_.data(), &count, handle_) != TVLError_None) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (events_[i].eventType == TVLEvent_AvatarUpdated) return true;
        return false;
    }

private:
    Api api_;
    ITVLSettings* settingsApi_ = nullptr;
    ITVLApplicationWait* wait_ = nullptr;
    uint64_t handle_ = 0;
    uint64_t settings_ = 0;
    std::shared_ptr<CTVLApplication> object_; // for the bound port and the waiter count
    std::vector<TVLEvent_t> events_;
};

// Send to event seen by a caller thread that loops: wait (at most 200 ms), then poll. The
// sending thread sends only once the caller is inside its wait, and then sleeps until the
// caller has reported, so the network thread and the caller have the two cores to
// themselves, as the blocked receiver has beside the spinning sender: what is measured is
// the system waking the network thread, the library's work, and the network thread waking
// the caller.
LatencyResult waitingLatency(const Options& options)
{
    OpenedApplication application;
    Sender sender(application.port());
    std::mutex mutex;
    std::condition_variable seen;
    int64_t seenAt_ns = 0; // steady clock; 0 until the caller has seen the frame (guarded by mutex)
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            application.wait(200);
            if (!application.poll()) continue;
            const int64_t now = Clock::now().time_since_epoch().count();
            {
                std::lock_guard lock(mutex);
                seenAt_ns = now;
            }
            seen.notify_one();
        }
    });

    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(options.latencyFrames));
    int lost = 0;
    for (int i = 0; i < kWarmUpFrames + options.latencyFrames; ++i) {
        const auto deadline = Clock::now() + kFrameTimeout;
        while (application.waiters() == 0 && Clock::now() < deadline) std::this_thread::yield();
        std::unique_lock lock(mutex);
        seenAt_ns = 0;
        const auto sentAt = Clock::now();
        sender.send(static_cast<uint32_t>(i + 1));
        const bool shown = seen.wait_until(lock, sentAt + kFrameTimeout, [&] { return seenAt_ns != 0; });
        if (i < kWarmUpFrames) continue;
        if (shown)
            samples.push_back(static_cast<double>(seenAt_ns - sentAt.time_since_epoch().count()) / 1000.0);
        else
            ++lost;
    }
    stop = true;
    caller.join();
    return summarise(std::move(samples), lost);
}

// One thread waking another: two threads hand a turn back and forth through a mutex and a
// condition variable, as the network thread wakes a waiting caller. Each round trip is
// two wake-ups of a sleeping thread; one wake-up is half of it. The median and 99th
// percentile over `options.latencyFrames` round trips, in microseconds.
LatencyResult wakeLatency(const Options& options)
{
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0; // 1: the partner's move; 0: the timing thread's (guarded by mutex)
    bool stop = false;
    // Each side notifies after unlocking, as the application's doorbell does, so the
    // woken thread does not wake only to wait for the mutex.
    std::thread partner([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return turn == 1 || stop; });
                if (stop) return;
                turn = 0;
            }
            changed.notify_all();
        }
    });
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(options.latencyFrames));
    int lost = 0;
    for (int i = 0; i < kWarmUpFrames + options.latencyFrames; ++i) {
        const auto start = Clock::now();
        {
            std::lock_guard lock(mutex);
            turn = 1;
        }
        changed.notify_all();
        std::unique_lock lock(mutex);
        const bool back = changed.wait_until(lock, start + kFrameTimeout, [&] { return turn == 0; });
        const double oneWay_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 2;
        if (i < kWarmUpFrames) continue;
        if (back)
            samples.push_back(oneWay_us);
        else
            ++lost;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    partner.join();
    return summarise(std::move(samples), lost);
}

// The processor time of a thread that calls `waitOnce` (a wait of 200 ms that nothing
// ends early) for `seconds`, in milliseconds per second of waiting.
double waitingCpu_msPerSecond(double seconds, const std::function<void()>& waitOnce)
{
    double result = 0;
    std::thread caller([&] {
        clockid_t clock{};
        pthread_getcpuclockid(pthread_self(), &clock);
        const auto start = Clock::now();
        const double cpu0 = cpuSeconds(clock);
        while (secondsSince(start) < seconds) waitOnce();
        result = (cpuSeconds(clock) - cpu0) * 1000 / secondsSince(start);
    });
    caller.join();
    return result;
}

// A caller waiting on an application nobody sends to, beside a thread in a bare
// condition-variable wait with the same timeout: what any sleeping thread costs on this
// machine (its timer firing, the thread being woken and put back to sleep).
std::pair<double, double> idleWaitCpu_msPerSecond(double seconds)
{
    std::mutex mutex;
    std::condition_variable never;
    const double bare = waitingCpu_msPerSecond(seconds, [&] {
        std::unique_lock lock(mutex);
        never.wait_for(lock, 200ms);
    });
    OpenedApplication application;
    application.wait(0); // what only the first call does is not the waiting's cost
    const double library = waitingCpu_msPerSecond(seconds, [&] { application.wait(200); });
    return {library, bare};
}

template <class Get>
bench::Spread spreadOver(const std::vector<ThroughputResult>& runs, Get get)
{
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(get(run));
    return bench::spreadOf(values);
}

template <class Get>
bench::Spread spreadOver(const std::vector<LatencyResult>& runs, Get get)
{
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(get(run));
    return bench::spreadOf(values);
}

// Both sides of one kind of throughput run, round by round.
struct ThroughputPairs {
    std::vector<ThroughputResult> plain, library;
    std::vector<double> rateRatios, cpuRatios;

    void add(const ThroughputResult& plainRun, const ThroughputResult& libraryRun)
    {
        plain.push_back(plainRun);
        library.push_back(libraryRun);
        rateRatios.push_back(libraryRun.framesPerSecond / plainRun.framesPerSecond);
        cpuRatios.push_back(libraryRun.cpuPerFrame_us / plainRun.cpuPerFrame_us);
    }
};

// Every throughput figure of one transport.
struct TransportRuns {
    ThroughputPairs atRate;       // at the configured rate
    ThroughputPairs againstStamped; // the same library runs beside the plain loop that reads the clock
    std::vector<SwitchCost> stampCost;      // UDP: the monotonic arrival stamp
    std::vector<SwitchCost> statisticsCost; // UDP: the receive counts
    std::vector<double> saturation; // the plain loop's frames/s with the sender unpaced
    ThroughputPairs atSaturation; // both sides with the sender paced at that rate
};

bench::Spread framesOf(const std::vector<ThroughputResult>& runs)
{
    return spreadOver(runs, [](auto& r) { return r.framesPerSecond; });
}

void printThroughput(const Options& options, Transport transport, const TransportRuns& runs,
                     const std::vector<double>& rssGrowth)
{
    const std::string name = transportName(transport);
    const char* plainCall = transport == Transport::udp ? "recvfrom" : "read";
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.0f", options.rate);
    bench::printRatioRow(name + " receive at " + rate + " frames/s: frames/s received+parsed (vs plain " +
                             plainCall + " loop)",
                         bench::describe(framesOf(runs.atRate.library), "/s", 0),
                         bench::describe(framesOf(runs.atRate.plain), "/s", 0), bench::spreadOf(runs.atRate.rateRatios),
                         0.9, true);
    const auto cpu = [](const std::vector<ThroughputResult>& results) {
        return bench::describe(spreadOver(results, [](auto& r) { return r.cpuPerFrame_us; }), "us", 2);
    };
    // The library must read the processor-time clock for its events' timestamp; the plain
    // loop that does too is the baseline, the bare loop is beside it for reference.
    bench::printRow(name + " receive at " + rate + " frames/s: receiving thread CPU per frame (vs bare " + plainCall +
                        " loop)",
                    cpu(runs.atRate.library), cpu(runs.atRate.plain),
                    bench::describe(bench::spreadOf(runs.atRate.cpuRatios), "x", 2), "(reported)", "-");
    bench::printRatioRow(name + " receive at " + rate +
                             " frames/s: receiving thread CPU per frame / plain loop with one processor-time "
                             "reading per wake",
                         cpu(runs.againstStamped.library), cpu(runs.againstStamped.plain),
                         bench::spreadOf(runs.againstStamped.cpuRatios), 1.0);
    const auto printSwitchCost = [&](const std::vector<SwitchCost>& costs, const std::string& what) {
        if (costs.empty()) return;
        std::vector<double> ratios, with, without;
        for (const SwitchCost& run : costs) {
            ratios.insert(ratios.end(), run.ratios.begin(), run.ratios.end());
            with.push_back(run.with_us);
            without.push_back(run.without_us);
        }
        bench::printRatioRow(name + " receive: receiving thread CPU per frame with " + what + " / without (" +
                                 std::to_string(ratios.size()) + " pairs of 100 ms slices)",
                             bench::describe(bench::spreadOf(with), "us", 2),
                             bench::describe(bench::spreadOf(without), "us", 2), bench::spreadOf(ratios), 1.02);
    };
    printSwitchCost(runs.stampCost, "the monotonic arrival stamp");
    printSwitchCost(runs.statisticsCost, "the receive counts (ITVLApplicationStatistics)");
    bench::printRow("  " + name + ": the plain " + plainCall + " loop's saturation rate (sender unpaced)", "-",
                    bench::describe(bench::spreadOf(runs.saturation), "/s", 0), "-", "(found)", "-");
    bench::printRatioRow(name + " receive at the plain loop's saturation rate: frames/s received+parsed",
                         bench::describe(framesOf(runs.atSaturation.library), "/s", 0),
                         bench::describe(framesOf(runs.atSaturation.plain), "/s", 0),
                         bench::spreadOf(runs.atSaturation.rateRatios), 1.0, true);

    if (transport != Transport::udp) return;
    const bench::Spread growth = bench::spreadOf(rssGrowth);
    double worst = 0;
    for (double g : rssGrowth) worst = std::max(worst, std::abs(g));
    auto residentSet = [](const std::vector<ThroughputResult>& results) {
        return bench::describe(spreadOver(results, [](auto& r) { return r.rssAfterFirstSecond_MiB; }), "MiB", 2) +
               " -> " + bench::describe(spreadOver(results, [](auto& r) { return r.rssAtEnd_MiB; }), "MiB", 2);
    };
    bench::printRow("resident set of the process, after 1 s -> at end of the UDP receive run",
                    residentSet(runs.atRate.library), residentSet(runs.atRate.plain),
                    "growth " + bench::describe(growth, "MiB", 2), "|growth| < 2 MiB", worst < 2.0 ? "pass" : "FAIL");
}

// Every latency figure, round by round.
struct LatencyRuns {
    std::vector<LatencyResult> spinning, blocked, stamped; // the plain receivers
    std::vector<LatencyResult> polling;                    // the library, a spinning poller
    std::vector<LatencyResult> waiting;                    // the library, a caller waiting in WaitApplicationEvent
    std::vector<LatencyResult> wake;                       // one thread wake-up (condition-variable ping-pong)
    double idleCpu_msPerSecond = -1;                       // a waiting caller's CPU with nothing arriving
    double bareIdleCpu_msPerSecond = 0;                    // a bare condition-variable wait's
    double idleSeconds = 0;
};

void printLatency(const Options& options, const LatencyRuns& runs)
{
    std::vector<double> addedOverBlocked, addedOverStamped, p99Ratios, stampedP99Ratios, addedOverSpinning;
    std::vector<double> waitingRatios, waitingOverPolling, blockedPlusWake, blockedPlusWakeP99;
    int lost = 0, waitingLost = 0;
    for (size_t i = 0; i < runs.polling.size(); ++i) {
        const LatencyResult& library = runs.polling[i];
        addedOverBlocked.push_back(library.median_us - runs.blocked[i].median_us);
        addedOverStamped.push_back(library.median_us - runs.stamped[i].median_us);
        p99Ratios.push_back(library.p99_us / runs.blocked[i].p99_us);
        stampedP99Ratios.push_back(library.p99_us / runs.stamped[i].p99_us);
        addedOverSpinning.push_back(library.median_us - runs.spinning[i].median_us);
        lost += library.lost + runs.blocked[i].lost + runs.stamped[i].lost + runs.spinning[i].lost;

        const double baseline = runs.stamped[i].median_us + runs.wake[i].median_us;
        blockedPlusWake.push_back(baseline);
        blockedPlusWakeP99.push_back(runs.stamped[i].p99_us + runs.wake[i].p99_us);
        waitingRatios.push_back(runs.waiting[i].median_us / baseline);
        waitingOverPolling.push_back(runs.waiting[i].median_us / library.median_us);
        waitingLost += runs.waiting[i].lost + runs.wake[i].lost + runs.stamped[i].lost;
    }
    const auto median = [](const std::vector<LatencyResult>& results) {
        return bench::describe(spreadOver(results, [](auto& r) { return r.median_us; }), "us", 1);
    };
    const auto p99 = [](const std::vector<LatencyResult>& results) {
        return bench::describe(spreadOver(results, [](auto& r) { return r.p99_us; }), "us", 1);
    };
    const auto lostNote = [](int frames) { return frames == 0 ? "" : " (" + std::to_string(frames) + " frames lost)"; };
    char frames[32];
    std::snprintf(frames, sizeof frames, "%d", options.latencyFrames);

    // The receive loop and the events' processor-time stamp are the library's; the plain
    // receiver that also reads that clock once per wake is the baseline. A latency is the
    // sum of the system's part (the loopback path, waking the receiving thread), which the
    // baseline has too and which varies from machine to machine, and the library's own
    // work (parsing, storing, the poll), which the baseline lacks: the library's side can
    // only be longer, so the target bounds what it adds rather than a ratio, which would
    // fail by construction and say more about the machine's wake-up time than the library.
    const bench::Spread added = bench::spreadOf(addedOverStamped);
    bench::printRow(std::string("latency median over ") + frames +
                        " frames: send->event / a blocked receiver that reads the processor clock per wake",
                    median(runs.polling), median(runs.stamped), "+" + bench::describe(added, "us", 1),
                    "added <= 2 us", (added.median <= 2.0 && lost == 0 ? "pass" : "FAIL") + lostNote(lost));
    const bench::Spread stampedP99 = bench::spreadOf(stampedP99Ratios);
    bench::printRow("latency p99: send->event / the blocked receiver that reads the processor clock per wake",
                    p99(runs.polling), p99(runs.stamped), bench::describe(stampedP99, "x", 2), "<= 1.20",
                    (stampedP99.median <= 1.2 && lost == 0 ? "pass" : "FAIL") + lostNote(lost));
    bench::printRow("  latency median: send->event / send->recvfrom return in a receiver blocked in recvfrom",
                    median(runs.polling), median(runs.blocked),
                    "+" + bench::describe(bench::spreadOf(addedOverBlocked), "us", 1), "(reported)", "-");
    bench::printRow("  latency p99: send->event / the blocked receiver", p99(runs.polling), p99(runs.blocked),
                    bench::describe(bench::spreadOf(p99Ratios), "x", 2), "(reported)", "-");
    bench::printRow("  latency median against a spinning receiver (never sleeps in the kernel)",
                    median(runs.polling), median(runs.spinning),
                    "+" + bench::describe(bench::spreadOf(addedOverSpinning), "us", 1), "(reported)", "-");
    bench::printRow("  latency p99 against the spinning receiver", p99(runs.polling), p99(runs.spinning), "-",
                    "(reported)", "-");

    // A waiting caller is woken twice per frame: the network thread by the system, then
    // the caller by the network thread.
    const bench::Spread waitingRatio = bench::spreadOf(waitingRatios);
    bench::printRow("latency median: send->event of a caller waiting in WaitApplicationEvent / the blocked receiver "
                    "+ one thread wake-up (condition-variable ping-pong)",
                    median(runs.waiting),
                    bench::describe(bench::spreadOf(blockedPlusWake), "us", 1) + " (" + median(runs.stamped) + " + " +
                        median(runs.wake) + ")",
                    bench::describe(waitingRatio, "x", 2), "<= 1.00",
                    (waitingRatio.count == 0         ? "no data"
                     : waitingRatio.median <= 1.0 && waitingLost == 0 ? "pass"
                                                                      : "FAIL") +
                        lostNote(waitingLost));
    bench::printRow("  latency p99: send->event of the waiting caller / the blocked receiver's p99 + one "
                    "wake-up's p99",
                    p99(runs.waiting), bench::describe(bench::spreadOf(blockedPlusWakeP99), "us", 1), "-",
                    "(reported)", "-");
    bench::printRow("  latency median: the waiting caller / the spinning poller", median(runs.waiting),
                    median(runs.polling), bench::describe(bench::spreadOf(waitingOverPolling), "x", 2),
                    "(reported)", "-");
    bench::printRow("  one thread wake-up: half a condition-variable ping-pong round trip, median / p99",
                    median(runs.wake), p99(runs.wake), "-", "(reported)", "-");

    if (runs.idleCpu_msPerSecond < 0) return;
    char cpu[64], bare[64], ratio[32];
    std::snprintf(cpu, sizeof cpu, "%.3f ms/s over %.0f s", runs.idleCpu_msPerSecond, runs.idleSeconds);
    std::snprintf(bare, sizeof bare, "%.3f ms/s (bare cv wait)", runs.bareIdleCpu_msPerSecond);
    std::snprintf(ratio, sizeof ratio, "%.2f x",
                  runs.bareIdleCpu_msPerSecond > 0 ? runs.idleCpu_msPerSecond / runs.bareIdleCpu_msPerSecond : 0.0);
    bench::printRow("caller CPU while waiting with nothing arriving (WaitApplicationEvent, 200 ms timeout)", cpu,
                    bare, ratio, "<= 1 ms/s", runs.idleCpu_msPerSecond <= 1.0 ? "pass" : "FAIL");
}

// --- Scale: many sources in one application ---

constexpr int kScaleAvatars = 64;
constexpr double kScaleHz = 120;
constexpr int kScaleTrackers = 8;

std::vector<uint8_t> avatarFrame(uint32_t avatarIndex)
{
    std::vector<uint8_t> frame = bench::skeletonFrame();
    test::frame_builder_detail::put32(frame, 10, avatarIndex);
    test::frame_builder_detail::putName(frame, 14, "Avatar" + std::to_string(avatarIndex));
    return frame;
}

std::vector<uint8_t> trackerFrame(double time)
{
    test::TrackerFrame frame;
    frame.timeCode = time;
    for (int32_t device = 1; device <= kScaleTrackers; ++device)
        frame.records.push_back({device, {10.0f * device, 150.0f, -20.0f}, {5.0f * device, -30.0f, 12.5f}});
    return frame.bytes();
}

// One frame carrying all four hub kinds, four items each.
std::vector<uint8_t> hubFrame(uint64_t timestamp)
{
    test::HubFrame frame;
    frame.timestamp = timestamp;
    const std::pair<uint8_t, size_t> kinds[] = {
        {test::kHubImu, 10}, {test::kHubRigidBody, 11}, {test::kHubMarker, 3}, {test::kHubPwr, 7}};
    for (const auto& [type, floats] : kinds) {
        test::HubSection section;
        section.type = type;
        for (uint32_t id = 1; id <= 4; ++id) {
            test::HubItem item;
            item.id = id;
            for (size_t k = 0; k < floats; ++k) item.values.push_back(0.25f * static_cast<float>(k + id));
            section.items.push_back(item);
        }
        frame.sections.push_back(section);
    }
    return frame.bytes();
}

// The datagrams of one 120 Hz tick: every avatar's frame, then (with `extras`) the
// trackers' frame and the hub frame.
class ScaleTick {
public:
    ScaleTick(int avatars, bool extras)
    {
        for (int i = 0; i < avatars; ++i) frames_.push_back(avatarFrame(static_cast<uint32_t>(i)));
        avatars_ = frames_.size();
        if (extras) {
            frames_.push_back(trackerFrame(0));
            frames_.push_back(hubFrame(0));
        }
    }
    // The datagrams of tick `tick`, numbered so that no frame repeats an earlier one.
    const std::vector<std::vector<uint8_t>>& at(uint32_t tick)
    {
        for (size_t i = 0; i < avatars_; ++i) bench::setFrameIndex(frames_[i], tick + 1);
        if (frames_.size() > avatars_) {
            frames_[avatars_] = trackerFrame(tick + 1.0);
            frames_[avatars_ + 1] = hubFrame(tick + 1);
        }
        return frames_;
    }

private:
    std::vector<std::vector<uint8_t>> frames_;
    size_t avatars_ = 0;
};

zozud::Buffer received(const std::vector<uint8_t>& bytes)
{
    return zozud::Buffer(std::string(bytes.begin(), bytes.end()));
}

double nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// One poll and a full read of every avatar of an application holding 64 avatars, 8
// trackers and the four hub kinds, against the sum of the same poll and read in 64
// applications of one avatar each. Every timed poll follows a fresh frame of every
// source, handed to the receive handler untimed. The ratio of each iteration.
struct PollReadResult {
    std::vector<double> ratios, together_us, separate_us;
    int failures = 0;
};

PollReadResult scalePollAndRead(const Options& options)
{
    PollReadResult result;
    FedApplication together;
    const CTVLApplication::Receiver feedTogether = together.handler();
    std::vector<std::unique_ptr<FedApplication>> separate;
    std::vector<CTVLApplication::Receiver> feedSeparate;
    for (int i = 0; i < kScaleAvatars; ++i) {
        separate.push_back(std::make_unique<FedApplication>());
        feedSeparate.push_back(separate.back()->handler());
    }
    ScaleTick tick(kScaleAvatars, true);
    std::vector<uint64_t> avatars;
    constexpr int kWarmUp = 20;
    for (int iteration = 0; iteration < kWarmUp + options.scaleIterations; ++iteration) {
        const auto& frames = tick.at(static_cast<uint32_t>(iteration));
        std::vector<zozud::Buffer> buffers;
        for (const auto& frame : frames) buffers.push_back(received(frame));

        for (const auto& buffer : buffers) feedTogether(buffer);
        const auto start = Clock::now();
        together.poll(avatars);
        for (uint64_t avatar : avatars) result.failures += together.readAllJoints(avatar);
        const double togetherNs = nanosecondsSince(start);
        if (avatars.size() != kScaleAvatars) ++result.failures;

        double separateNs = 0;
        for (int i = 0; i < kScaleAvatars; ++i) {
            feedSeparate[static_cast<size_t>(i)](buffers[static_cast<size_t>(i)]);
            FedApplication& one = *separate[static_cast<size_t>(i)];
            const auto startOne = Clock::now();
            one.poll(avatars);
            for (uint64_t avatar : avatars) result.failures += one.readAllJoints(avatar);
            separateNs += nanosecondsSince(startOne);
            if (avatars.size() != 1) ++result.failures;
        }
        if (iteration < kWarmUp) {
            result.failures = 0;
            continue;
        }
        result.ratios.push_back(togetherNs / separateNs);
        result.together_us.push_back(togetherNs / 1000);
        result.separate_us.push_back(separateNs / 1000);
    }
    return result;
}

// A receive run at 120 Hz over loopback UDP: `avatars` avatars (and, with `extras`, the
// trackers and the hub), a caller polling at 1 kHz and reading every joint of every
// updated avatar. Counted after a warm-up of two seconds.
struct ScaleReceiveResult {
    double cpuPerDatagram_us = 0;
    double rssAfterWarmUp_MiB = 0;
    double rssAtEnd_MiB = 0;
    uint64_t datagrams = 0;
    int failures = 0;
};

ScaleReceiveResult scaleReceive(int avatarCount, bool extras, double seconds)
{
    LibraryReceiver receiver;
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        Sender to(receiver);
        ScaleTick tick(avatarCount, extras);
        const auto start = Clock::now();
        for (uint32_t n = 0; !stop.load(); ++n) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(n / kScaleHz)));
            for (const auto& frame : tick.at(n)) to.sendBytes(frame);
        }
    });
    ScaleReceiveResult result;
    std::vector<uint64_t> avatars;
    const auto start = Clock::now();
    const auto warmUp = start + 2s;
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    bool counting = false;
    uint64_t datagrams0 = 0;
    double cpu0 = 0;
    while (Clock::now() < end) {
        receiver.poll(avatars);
        for (uint64_t avatar : avatars) result.failures += receiver.readAllJoints(avatar);
        if (!counting && Clock::now() >= warmUp) {
            counting = true;
            datagrams0 = receiver.frames();
            cpu0 = receiver.threadCpuSeconds();
            result.rssAfterWarmUp_MiB = residentMiB();
        }
        std::this_thread::sleep_for(1ms);
    }
    const uint64_t datagrams1 = receiver.frames();
    const double cpu1 = receiver.threadCpuSeconds();
    result.rssAtEnd_MiB = residentMiB();
    stop = true;
    sender.join();
    result.datagrams = datagrams1 - datagrams0;
    if (result.datagrams > 0) result.cpuPerDatagram_us = (cpu1 - cpu0) * 1e6 / static_cast<double>(result.datagrams);
    return result;
}

void scale(const Options& options)
{
    const PollReadResult pollRead = scalePollAndRead(options);
    std::fprintf(stderr, "scale poll+read: together %.1f us, separately %.1f us (medians), %d failed reads\n",
                 bench::spreadOf(pollRead.together_us).median, bench::spreadOf(pollRead.separate_us).median,
                 pollRead.failures);
    const bench::Spread ratio = bench::spreadOf(pollRead.ratios);
    bench::printRow("scale: one poll + every joint of 64 avatars (with 8 trackers, 4 hub kinds) / the sum of 64 "
                    "one-avatar polls + reads",
                    bench::describe(bench::spreadOf(pollRead.together_us), "us", 1),
                    bench::describe(bench::spreadOf(pollRead.separate_us), "us", 1), bench::describe(ratio, "x", 2),
                    "<= 1.20",
                    pollRead.failures ? std::to_string(pollRead.failures) + " failed reads"
                    : ratio.median <= 1.2 ? "pass" : "FAIL");

    // The one-avatar reference is shorter: its figure settles within seconds.
    const ScaleReceiveResult one = scaleReceive(1, false, std::min(options.scaleSeconds, 10.0));
    const ScaleReceiveResult many = scaleReceive(kScaleAvatars, true, options.scaleSeconds);
    std::fprintf(stderr,
                 "scale receive: one avatar %llu datagrams, %.2f us CPU each; 64 avatars + extras %llu datagrams, "
                 "%.2f us CPU each, RSS %.2f -> %.2f MiB, %d failed reads\n",
                 static_cast<unsigned long long>(one.datagrams), one.cpuPerDatagram_us,
                 static_cast<unsigned long long>(many.datagrams), many.cpuPerDatagram_us, many.rssAfterWarmUp_MiB,
                 many.rssAtEnd_MiB, many.failures + one.failures);
    char text[64];
    const double cpuRatio = one.cpuPerDatagram_us > 0 ? many.cpuPerDatagram_us / one.cpuPerDatagram_us : 0;
    std::snprintf(text, sizeof text, "%.2f x", cpuRatio);
    bench::printRow("scale: receiving thread CPU per datagram, 64 avatars + 8 trackers + hub at 120 Hz / one avatar "
                    "at 120 Hz",
                    bench::describe(bench::spreadOf({many.cpuPerDatagram_us}), "us", 2),
                    bench::describe(bench::spreadOf({one.cpuPerDatagram_us}), "us", 2), text, "<= 1.00",
                    many.datagrams == 0 || one.datagrams == 0 ? "no data" : cpuRatio <= 1.0 ? "pass" : "FAIL");
    const double growth = many.rssAtEnd_MiB - many.rssAfterWarmUp_MiB;
    std::snprintf(text, sizeof text, "growth %.2f MiB", growth);
    char measurement[128];
    std::snprintf(measurement, sizeof measurement,
                  "scale: resident set over a %.0f s run of 64 avatars, after 2 s -> at end", options.scaleSeconds);
    char library[64];
    std::snprintf(library, sizeof library, "%.2f -> %.2f MiB", many.rssAfterWarmUp_MiB, many.rssAtEnd_MiB);
    bench::printRow(measurement, library, "-", text, "growth < 1 MiB",
                    many.failures ? std::to_string(many.failures) + " failed reads"
                    : std::abs(growth) < 1.0 ? "pass" : "FAIL");
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);

    // Throughput and memory: baseline and library runs alternate, so both sides of each
    // ratio see the same machine load.
    std::map<Transport, TransportRuns> runs;
    std::vector<double> rssGrowth;
    for (int round = 0; options.throughput && round < options.rounds; ++round) {
        for (Transport transport : options.transports) {
            TransportRuns& kind = runs[transport];
            auto runPlain = [&](double rate, bool stamped = false) {
                PlainReceiver receiver(transport, stamped);
                return throughput(receiver, nullptr, options, rate);
            };
            auto runLibrary = [&](double rate) {
                LibraryReceiver receiver(transport);
                return throughput(receiver, &receiver, options, rate);
            };
            const ThroughputResult plain = runPlain(options.rate);
            const ThroughputResult stampedPlain = runPlain(options.rate, true);
            const ThroughputResult library = runLibrary(options.rate);
            kind.atRate.add(plain, library);
            kind.againstStamped.add(stampedPlain, library);
            if (transport == Transport::udp) {
                kind.stampCost.push_back(switchCost(options, round, setMonotonicStamps));
                kind.statisticsCost.push_back(switchCost(options, round, ReceiveCounters::setCounting));
                for (const auto& [what, cost] : {std::pair{"the monotonic stamp", &kind.stampCost.back()},
                                                 std::pair{"the receive counts", &kind.statisticsCost.back()}})
                    std::fprintf(stderr,
                                 "UDP cost round %d: %.3f us CPU/frame with %s, %.3f without, median ratio of %zu "
                                 "pairs %.4f\n",
                                 round + 1, cost->with_us, what, cost->without_us, cost->ratios.size(),
                                 bench::spreadOf(cost->ratios).median);
            }
            if (transport == Transport::udp)
                rssGrowth.push_back(library.rssAtEnd_MiB - library.rssAfterFirstSecond_MiB);

            const double saturation = runPlain(0).framesPerSecond;
            kind.saturation.push_back(saturation);
            const ThroughputResult plainSaturated = runPlain(saturation);
            const ThroughputResult librarySaturated = runLibrary(saturation);
            kind.atSaturation.add(plainSaturated, librarySaturated);
            std::fprintf(stderr,
                         "%s throughput round %d: sent %.0f/s; plain %.0f frames/s, %.2f us CPU/frame (%.2f with "
                         "the clock read); library %.0f frames/s, %.2f us CPU/frame, %llu events read; RSS %.2f -> "
                         "%.2f MiB; plain saturates at %.0f/s; at that rate plain %.0f/s, library %.0f/s (%.2f / "
                         "%.2f us CPU/frame)\n",
                         transportName(transport), round + 1, library.sentPerSecond, plain.framesPerSecond,
                         plain.cpuPerFrame_us, stampedPlain.cpuPerFrame_us, library.framesPerSecond,
                         library.cpuPerFrame_us,
                         static_cast<unsigned long long>(library.events), library.rssAfterFirstSecond_MiB,
                         library.rssAtEnd_MiB, saturation, plainSaturated.framesPerSecond,
                         librarySaturated.framesPerSecond, plainSaturated.cpuPerFrame_us,
                         librarySaturated.cpuPerFrame_us);
        }
    }

    // Latency, alternating the same way.
    LatencyRuns latencies;
    for (int round = 0; options.latency && round < options.rounds; ++round) {
        const LatencyResult spinning = plainLatency(options, PlainWait::spinning);
        const LatencyResult blocked = plainLatency(options, PlainWait::blocked);
        const LatencyResult stamped = plainLatency(options, PlainWait::stamped);
        const LatencyResult library = libraryLatency(options);
        const LatencyResult wake = wakeLatency(options);
        const LatencyResult waiting = waitingLatency(options);
        std::fprintf(stderr,
                     "latency round %d (median / p99 us, lost): spinning plain %.1f / %.1f, %d; blocked plain %.1f / "
                     "%.1f, %d; blocked plain reading the clock %.1f / %.1f, %d; library polling %.1f / %.1f, %d; "
                     "one wake-up %.1f / %.1f, %d; library waiting %.1f / %.1f, %d\n",
                     round + 1, spinning.median_us, spinning.p99_us, spinning.lost, blocked.median_us, blocked.p99_us,
                     blocked.lost, stamped.median_us, stamped.p99_us, stamped.lost, library.median_us, library.p99_us,
                     library.lost, wake.median_us, wake.p99_us, wake.lost, waiting.median_us, waiting.p99_us,
                     waiting.lost);
        latencies.spinning.push_back(spinning);
        latencies.blocked.push_back(blocked);
        latencies.stamped.push_back(stamped);
        latencies.polling.push_back(library);
        latencies.wake.push_back(wake);
        latencies.waiting.push_back(waiting);
    }
    if (options.latency) {
        // One second of waiting in the short run, two in the full one.
        latencies.idleSeconds = std::clamp(options.seconds - 1, 1.0, 2.0);
        std::tie(latencies.idleCpu_msPerSecond, latencies.bareIdleCpu_msPerSecond) =
            idleWaitCpu_msPerSecond(latencies.idleSeconds);
        std::fprintf(stderr,
                     "idle waiting caller: %.3f ms CPU per second over %.1f s (a bare condition-variable wait "
                     "%.3f)\n",
                     latencies.idleCpu_msPerSecond, latencies.idleSeconds, latencies.bareIdleCpu_msPerSecond);
    }

    if (options.throughput)
        for (Transport transport : options.transports) printThroughput(options, transport, runs[transport], rssGrowth);
    if (options.latency) printLatency(options, latencies);
    if (options.scale) scale(options);
    return 0;
}
