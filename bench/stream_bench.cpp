// The skeleton path end to end over loopback UDP, each figure beside a plain receiver
// that reads the same datagrams with recvfrom and does nothing else:
// - throughput: a sender blasts frames at a fixed rate for a few seconds; frames per
//   second received and parsed, and the receiving thread's CPU time per frame;
// - latency: one frame at a time, send to the event seen by a spinning poller (send to
//   recvfrom returning in a spinning receiver thread for the baseline, and for reference
//   in a receiver thread blocked in recvfrom), median and 99th percentile;
// - memory: the resident set after the first second of the throughput run and at its end.
//
// The library side is an application whose receive handler is installed on a transport
// socket exactly as opening does; a wrapper around that handler counts the datagrams it
// parses on the network thread and learns that thread's CPU clock. Each datagram holds
// one whole frame, so every datagram handed to the handler is one frame parsed and cached.
#include "bench_frame.h"
#include "table_row.h"

#include <Tavelin/Tavelin.h>

#include "application/socket.h"
#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "render/tvl_render_settings.h"
#include "support/loopback.h"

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
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Tavelin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    int rounds = 3;               // alternating baseline and library runs of each kind
    double seconds = 3.0;         // length of one throughput run
    double rate = 100000;         // frames per second the sender aims at
    int latencyFrames = 10000;    // timed frames per latency run
    int pollPeriod_us = 1000;     // the throughput caller's poll period (a 1 kHz loop)
    bool throughput = true;       // run the receive and memory part
    bool latency = true;          // run the latency part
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
        else if (const char* v = value("--only")) {
            options.throughput = std::string(v) == "throughput";
            options.latency = std::string(v) == "latency";
        }
        else {
            std::fprintf(stderr, "usage: %s [--rounds=N] [--seconds=S] [--rate=FPS] [--frames=N] [--poll-us=US] "
                         "[--only=throughput|latency]\n",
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

// The receiving side of one run: counts frames and exposes the CPU clock of the thread
// that receives them.
class Receiver {
public:
    virtual ~Receiver() = default;
    virtual uint16_t port() const = 0;
    uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    // The receiving thread's CPU seconds; 0 until that thread has received something.
    double threadCpuSeconds() const { return hasClock_.load(std::memory_order_acquire) ? cpuSeconds(clock_) : 0; }

protected:
    // Called on the receiving thread for every frame.
    void count()
    {
        if (!hasClock_.load(std::memory_order_relaxed)) {
            pthread_getcpuclockid(pthread_self(), &clock_);
            hasClock_.store(true, std::memory_order_release);
        }
        frames_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> frames_{0};
    std::atomic<bool> hasClock_{false};
    clockid_t clock_{};
};

// The baseline: a blocking recvfrom loop on its own thread, as cheap as receiving gets.
class PlainReceiver final : public Receiver {
public:
    PlainReceiver() : socket_(boundUdpSocket())
    {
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
        // As large as the block the library's loop lends for each datagram.
        std::vector<char> bytes(65536);
        while (!stop_) {
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t n = ::recvfrom(socket_.get(), bytes.data(), bytes.size(), 0,
                                         reinterpret_cast<sockaddr*>(&sender), &length);
            if (n > 0) count();
        }
    }

    test::Descriptor socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The library: an application fed by a transport socket on its own network thread.
class LibraryReceiver final : public Receiver {
public:
    LibraryReceiver()
    {
        void* out = nullptr;
        TVLGetGenericInterface("ITVLApplication_4", &out);
        api_.application = static_cast<ITVLApplication*>(out);
        TVLGetGenericInterface("ITVLAvatar_4", &out);
        api_.avatar = static_cast<ITVLAvatar*>(out);
        TVLGetGenericInterface("ITVLJoint_4", &out);
        api_.joint = static_cast<ITVLJoint*>(out);

        application_ = std::make_shared<CTVLApplication>();
        application_->setRenderSettings(CTVLRenderSettings::create_unity3d_Render_Settings());
        handle_ = CTVLApplication::Manager::get()->adopt(application_);

        CTVLApplication::Receiver handler = application_->prepareReceiving(CTVLSettings::kDataModeBvh);
        socket_ = std::make_unique<Socket>();
        socket_->setReceiver([this, handler](const zozud::Buffer& datagram) {
            handler(datagram);
            count();
        });
        socket_->openUdp("127.0.0.1", 0);
        const auto deadline = Clock::now() + 2s;
        while (socket_->localPort() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        if (socket_->localPort() == 0) {
            std::fprintf(stderr, "the library's UDP socket never bound\n");
            std::exit(1);
        }
    }
    ~LibraryReceiver() override
    {
        socket_.reset(); // joins the network thread, which calls into the application
        api_.application->DestroyApplication(handle_);
    }
    uint16_t port() const override { return socket_->localPort(); }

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

private:
    struct {
        ITVLApplication* application = nullptr;
        ITVLAvatar* avatar = nullptr;
        ITVLJoint* joint = nullptr;
    } api_;
    std::shared_ptr<CTVLApplication> application_;
    uint64_t handle_ = 0;
    std::unique_ptr<Socket> socket_;
    std::vector<TVLEvent_t> events_;
};

// Sends numbered frames to a port of 127.0.0.1.
class Sender {
public:
    explicit Sender(uint16_t port) : socket_(test::openSocket(SOCK_DGRAM)), to_(test::loopbackAddress(port)) {}

    void send(uint32_t frameIndex)
    {
        bench::setFrameIndex(frame_, frameIndex);
        ::sendto(socket_.get(), frame_.data(), frame_.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

    // Keeps to `rate` frames per second until `seconds` have passed, sending the frames
    // that are due in small bursts and sleeping in between. Returns the frames sent.
    uint64_t blast(double rate, double seconds, std::atomic<uint64_t>& sent)
    {
        const auto start = Clock::now();
        uint32_t index = 0;
        for (;;) {
            const double elapsed = secondsSince(start);
            if (elapsed >= seconds) break;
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
ThroughputResult throughput(Receiver& receiver, LibraryReceiver* caller, const Options& options)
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
    Sender sender(receiver.port());
    const auto start = Clock::now();
    std::thread blaster([&] { sender.blast(options.rate, options.seconds, sent); });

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

// The baseline receiver runs on its own thread, as the library's network thread does,
// and reports when recvfrom returned. Spinning, it never sleeps in the kernel; blocked,
// the system has to wake it for every datagram, as it wakes the library's loop.
LatencyResult plainLatency(const Options& options, bool spinning)
{
    const test::Descriptor receiver = boundUdpSocket();
    Sender sender(receiver.localPort());
    std::atomic<int64_t> receivedAt_ns{0}; // steady clock; 0 until the datagram is in
    std::atomic<bool> stop{false};
    std::thread thread([&] {
        std::vector<char> bytes(65536);
        timeval timeout{0, 50000};
        ::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        while (!stop.load(std::memory_order_relaxed)) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (::recvfrom(receiver.get(), bytes.data(), bytes.size(), spinning ? MSG_DONTWAIT : 0,
                           reinterpret_cast<sockaddr*>(&from), &length) > 0)
                receivedAt_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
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

void printThroughput(const Options& options, const std::vector<ThroughputResult>& plainRuns,
                     const std::vector<ThroughputResult>& libraryRuns, const std::vector<double>& rateRatios,
                     const std::vector<double>& cpuRatios, const std::vector<double>& rssGrowth)
{
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.0f", options.rate);
    bench::printRatioRow(std::string("UDP receive at ") + rate + " frames/s: frames/s received+parsed",
                         bench::describe(spreadOver(libraryRuns, [](auto& r) { return r.framesPerSecond; }), "/s", 0),
                         bench::describe(spreadOver(plainRuns, [](auto& r) { return r.framesPerSecond; }), "/s", 0),
                         bench::spreadOf(rateRatios), 0.9, true);
    bench::printRatioRow("UDP receive: receiving thread CPU per frame",
                         bench::describe(spreadOver(libraryRuns, [](auto& r) { return r.cpuPerFrame_us; }), "us", 2),
                         bench::describe(spreadOver(plainRuns, [](auto& r) { return r.cpuPerFrame_us; }), "us", 2),
                         bench::spreadOf(cpuRatios), 2.0);

    const bench::Spread growth = bench::spreadOf(rssGrowth);
    double worst = 0;
    for (double g : rssGrowth) worst = std::max(worst, std::abs(g));
    auto residentSet = [](const std::vector<ThroughputResult>& runs) {
        return bench::describe(spreadOver(runs, [](auto& r) { return r.rssAfterFirstSecond_MiB; }), "MiB", 2) +
               " -> " + bench::describe(spreadOver(runs, [](auto& r) { return r.rssAtEnd_MiB; }), "MiB", 2);
    };
    bench::printRow("resident set of the process, after 1 s -> at end of the receive run", residentSet(libraryRuns),
                    residentSet(plainRuns), "growth " + bench::describe(growth, "MiB", 2), "|growth| < 2 MiB",
                    worst < 2.0 ? "pass" : "FAIL");
}

void printLatency(const Options& options, const std::vector<LatencyResult>& plainLatencies,
                  const std::vector<LatencyResult>& blockedLatencies,
                  const std::vector<LatencyResult>& libraryLatencies, const std::vector<double>& addedMedians,
                  const std::vector<double>& addedOverBlocked)
{
    const bench::Spread added = bench::spreadOf(addedMedians);
    int lost = 0;
    for (const auto& run : libraryLatencies) lost += run.lost;
    for (const auto& run : plainLatencies) lost += run.lost;
    char frames[32];
    std::snprintf(frames, sizeof frames, "%d", options.latencyFrames);
    bench::printRow(std::string("latency median over ") + frames + " frames: send->event / send->recvfrom",
                    bench::describe(spreadOver(libraryLatencies, [](auto& r) { return r.median_us; }), "us", 1),
                    bench::describe(spreadOver(plainLatencies, [](auto& r) { return r.median_us; }), "us", 1),
                    "+" + bench::describe(added, "us", 1), "added <= 20 us",
                    added.median <= 20.0 && lost == 0 ? "pass" : "FAIL");
    bench::printRow("latency p99",
                    bench::describe(spreadOver(libraryLatencies, [](auto& r) { return r.p99_us; }), "us", 1),
                    bench::describe(spreadOver(plainLatencies, [](auto& r) { return r.p99_us; }), "us", 1), "-",
                    "(reported)", lost == 0 ? "-" : std::to_string(lost) + " frames lost");
    bench::printRow("  latency median against a plain receiver blocked in recvfrom (the system's wake-up)",
                    bench::describe(spreadOver(libraryLatencies, [](auto& r) { return r.median_us; }), "us", 1),
                    bench::describe(spreadOver(blockedLatencies, [](auto& r) { return r.median_us; }), "us", 1),
                    "+" + bench::describe(bench::spreadOf(addedOverBlocked), "us", 1), "(reported)", "-");
    bench::printRow("  latency p99 against the blocked receiver",
                    bench::describe(spreadOver(libraryLatencies, [](auto& r) { return r.p99_us; }), "us", 1),
                    bench::describe(spreadOver(blockedLatencies, [](auto& r) { return r.p99_us; }), "us", 1), "-",
                    "(reported)", "-");
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);

    // Throughput and memory: baseline and library runs alternate, so both sides of each
    // ratio see the same machine load.
    std::vector<ThroughputResult> plainRuns, libraryRuns;
    std::vector<double> rateRatios, cpuRatios, rssGrowth;
    for (int round = 0; options.throughput && round < options.rounds; ++round) {
        ThroughputResult plain;
        {
            PlainReceiver receiver;
            plain = throughput(receiver, nullptr, options);
        }
        ThroughputResult library;
        {
            LibraryReceiver receiver;
            library = throughput(receiver, &receiver, options);
        }
        std::fprintf(stderr,
                     "throughput round %d: sent %.0f/s; plain %.0f frames/s, %.2f us CPU/frame; library %.0f "
                     "frames/s, %.2f us CPU/frame, %llu events read; RSS %.2f -> %.2f MiB\n",
                     round + 1, library.sentPerSecond, plain.framesPerSecond, plain.cpuPerFrame_us,
                     library.framesPerSecond, library.cpuPerFrame_us, static_cast<unsigned long long>(library.events),
                     library.rssAfterFirstSecond_MiB, library.rssAtEnd_MiB);
        plainRuns.push_back(plain);
        libraryRuns.push_back(library);
        rateRatios.push_back(library.framesPerSecond / plain.framesPerSecond);
        cpuRatios.push_back(library.cpuPerFrame_us / plain.cpuPerFrame_us);
        rssGrowth.push_back(library.rssAtEnd_MiB - library.rssAfterFirstSecond_MiB);
    }

    // Latency, alternating the same way.
    std::vector<LatencyResult> plainLatencies, blockedLatencies, libraryLatencies;
    std::vector<double> addedMedians, addedOverBlocked;
    for (int round = 0; options.latency && round < options.rounds; ++round) {
        const LatencyResult plain = plainLatency(options, true);
        const LatencyResult blocked = plainLatency(options, false);
        const LatencyResult library = libraryLatency(options);
        std::fprintf(stderr,
                     "latency round %d: spinning plain median %.1f us, p99 %.1f us, lost %d; blocked plain median "
                     "%.1f us, p99 %.1f us, lost %d; library median %.1f us, p99 %.1f us, lost %d\n",
                     round + 1, plain.median_us, plain.p99_us, plain.lost, blocked.median_us, blocked.p99_us,
                     blocked.lost, library.median_us, library.p99_us, library.lost);
        plainLatencies.push_back(plain);
        blockedLatencies.push_back(blocked);
        libraryLatencies.push_back(library);
        addedMedians.push_back(library.median_us - plain.median_us);
        addedOverBlocked.push_back(library.median_us - blocked.median_us);
    }

    if (options.throughput) printThroughput(options, plainRuns, libraryRuns, rateRatios, cpuRatios, rssGrowth);
    if (options.latency) printLatency(options, plainLatencies, blockedLatencies, libraryLatencies, addedMedians,
                                      addedOverBlocked);
    return 0;
}
