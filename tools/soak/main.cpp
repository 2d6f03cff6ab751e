// tavelin-soak: the library under a long, fast, dirty stream. A stand-in host streams a
// mix of frames (skeletons of 8 avatars, trackers and hub frames to one application,
// calc frames to another, JSON replies to both) at a set rate, first over UDP and then
// over TCP, with a share of garbage bytes between frames; this thread polls both
// applications as fast as it can and reads every notification. Every interval it prints
// the frames sent and delivered, the valid frames lost after garbage, resident memory,
// the CPU the library and the poller use, and the poll latency. It fails (exit 1) when a
// valid frame is lost after garbage over TCP, when resident memory drifts by 2 MiB or
// more after the first interval, or when nothing at all is delivered.
#include <Tavelin/Tavelin.h>

#include "soak_host.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace Tavelin;

// rate covers both streams together, 90 % skeleton and 10 % calc; seconds is split evenly between
// the UDP and the TCP phase.
struct Options {
    double seconds = 600;
    double rate = 100000; // frames per second, both streams together
    double interval = 60;
    double garbage = 0.01; // share of the stream's bytes
};

[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr,
                 "tavelin-soak: %s\nusage: tavelin-soak [--seconds S] [--rate FRAMES_PER_SECOND] [--interval S] "
                 "[--garbage SHARE]\n",
                 message);
    std::exit(2);
}

// Every option takes a value, read as a double that must be wholly numeric and above zero (NaN
// fails too). --garbage must also be below 1, or it falls through to the last branch, so
// "--garbage 1" is reported as an unknown option.
Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) usage(("missing value for " + name).c_str());
        char* end = nullptr;
        const double value = std::strtod(argv[++i], &end);
        if (!end || *end != '\0' || !(value > 0)) usage(("bad value for " + name).c_str());
        if (name == "--seconds")
            options.seconds = value;
        else if (name == "--rate")
            options.rate = value;
        else if (name == "--interval")
            options.interval = value;
        else if (name == "--garbage" && value < 1)
            options.garbage = value;
        else
            usage(("unknown option " + name).c_str());
    }
    return options;
}

// A missing or null interface ends the process with status 1, so a caller never gets a null
// pointer.
template <class T>
T* lookup(const char* name)
{
    void* out = nullptr;
    if (TVLGetGenericInterface(name, &out) != TVLError_None || !out) {
        std::fprintf(stderr, "tavelin-soak: no interface %s\n", name);
        std::exit(1);
    }
    return static_cast<T*>(out);
}

// VmRSS is given in kB, so dividing by 1024 gives MiB; strtod skips the spaces after the label.
// Without that line the result is 0.
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// User plus system time of the whole process, all threads, the host threads included; main
// subtracts their share.
double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A UDP port of 127.0.0.1 that nothing holds right now.
uint16_t freeUdpPort()
{
    // Binding port 0 lets the kernel choose; the socket is closed again so the library can bind
    // that port.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Members are looked up in declaration order when an Api is built, so a missing interface ends the
// run before any output.
struct Api {
    ITVLApplication* application = lookup<ITVLApplication>("ITVLApplication_4");
    ITVLSettings* settings = lookup<ITVLSettings>("ITVLSettings_1");
    ITVLRecordNotify* records = lookup<ITVLRecordNotify>("ITVLRecordNotify_1");
};

// One application, the host that streams to it, and what the poller saw of it.
struct Stream {
    std::unique_ptr<soak::SoakHost> host;
    uint64_t application = 0;
    uint64_t settings = 0;
    uint64_t delivered = 0;      // update events of every kind
    uint64_t errors = 0;         // error events
    // Indexed by the number in a take name "audit-N". It grows by 1024 beyond the highest number
    // seen, and each number is counted once, so repeated notifications do not raise
    // auditsReceived.
    std::vector<bool> audits;    // audit notifications received, by number
    uint64_t auditsReceived = 0;
};

// Poll latencies in a fixed histogram (one bucket per microsecond up to 10 ms, and the
// largest kept apart), so that measuring takes no memory that grows with the run.
struct Latency {
    // Bucket kBuckets-1 collects every poll of 9999 µs or more; largest keeps the exact maximum.
    static constexpr size_t kBuckets = 10000;
    std::vector<uint64_t> counts = std::vector<uint64_t>(kBuckets, 0);
    uint64_t total = 0;
    uint64_t largest = 0;

    void add(Clock::duration d)
    {
        const auto micros = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        ++counts[std::min<uint64_t>(micros, kBuckets - 1)];
        largest = std::max(largest, micros);
        ++total;
    }
    // The smallest latency at or below which a share `p` of the polls fall; the largest
    // for 1.
    uint64_t percentile(double p) const
    {
        // Walks the cumulative counts up to the first bucket that holds more than p·total polls.
        // E.g. with 1000 polls and p 0.99, wanted is 990 and the result is the bucket of the 991st
        // fastest poll; a poll in the last bucket reads as 9999.
        if (total == 0) return 0;
        if (p >= 1) return largest;
        const auto wanted = static_cast<uint64_t>(p * static_cast<double>(total));
        uint64_t seen = 0;
        for (size_t micros = 0; micros < kBuckets; ++micros) {
            seen += counts[micros];
            if (seen > wanted) return micros;
        }
        return largest;
    }
    void clear()
    {
        std::fill(counts.begin(), counts.end(), 0);
        total = largest = 0;
    }
};

void poll(const Api& api, Stream& stream, Latency& latency)
{
    // Kept between calls, so once it has grown, polling allocates nothing, which keeps the loop
    // out of the resident-memory figure.
    static std::vector<TVLEvent_t> events;
    const Clock::time_point begin = Clock::now();
    uint32_t count = 0;
    // Asked first without an array to learn the count, then again into an array of that size; the
    // loop uses the count the second call leaves.
    api.application->PollApplicationNextEvent(nullptr, &count, stream.application);
    events.resize(count);
    if (count > 0) api.application->PollApplicationNextEvent(events.data(), &count, stream.application);
    latency.add(Clock::now() - begin);
    for (uint32_t i = 0; i < count; ++i) {
        const TVLEvent_t& event = events[i];
        if (event.eventType == TVLEvent_Error) {
            ++stream.errors;
            continue;
        }
        ++stream.delivered;
        // Only record-started notifications carry audit numbers, in their take names; every other
        // non-error event is only counted.
        if (event.eventType != TVLEvent_Notify || event.eventData.u32[0] != TVLNotify_RecordStarted) continue;
        const char* name = nullptr;
        if (api.records->RecordNotifyGetTakeName(&name, event.eventData.u64[1]) != TVLError_None || !name) continue;
        if (std::strncmp(name, "audit-", 6) != 0) continue;
        const size_t number = std::strtoull(name + 6, nullptr, 10);
        if (number >= stream.audits.size()) stream.audits.resize(number + 1024);
        if (!stream.audits[number]) {
            stream.audits[number] = true;
            ++stream.auditsReceived;
        }
    }
}

// Settings are complete before the application takes them. For UDP the port is chosen first,
// because both the settings and the host need it; for TCP the host is built first, because its
// port goes into the settings. The host starts only after the application has opened, and a failed
// open ends the run with status 1.
Stream openStream(const Api& api, soak::Transport transport, soak::StreamKind kind, double rate, double garbage,
                  uint32_t seed)
{
    Stream stream;
    api.application->CreateApplication(&stream.application);
    api.settings->CreateSettings(&stream.settings);
    if (kind == soak::StreamKind::Calc) api.settings->SetSettingsCalcData(stream.settings);
    uint16_t udpPort = 0;
    if (transport == soak::Transport::Udp) {
        udpPort = freeUdpPort();
        api.settings->SetSettingsUDPEx("127.0.0.1", udpPort, stream.settings);
    }
    stream.host = std::make_unique<soak::SoakHost>(transport, kind, udpPort, rate, garbage, seed);
    if (transport == soak::Transport::Tcp) api.settings->SetSettingsTCP("127.0.0.1", stream.host->port(), stream.settings);
    api.application->SetApplicationSettings(stream.settings, stream.application);
    if (api.application->OpenApplication(stream.application) != TVLError_None) {
        std::fprintf(stderr, "tavelin-soak: the application did not open\n");
        std::exit(1);
    }
    stream.host->start();
    return stream;
}

// The host is not stopped here; it goes away with its Stream when the phase's vector does.
void closeStream(const Api& api, Stream& stream)
{
    api.application->DestroyApplication(stream.application);
    api.settings->DestroySettings(stream.settings);
}

struct Totals {
    uint64_t sent = 0, delivered = 0, auditsSent = 0, auditsReceived = 0;
};

// Host counters are read from atomics and count from the stream's start, so the interval figures
// are differences between two calls.
Totals totals(const std::vector<Stream>& streams)
{
    Totals t;
    for (const Stream& s : streams) {
        t.sent += s.host->counters().frames.load();
        t.delivered += s.delivered;
        t.auditsSent += s.host->counters().audits.load();
        t.auditsReceived += s.auditsReceived;
    }
    return t;
}

// cpu_ns is in nanoseconds; the sum is subtracted from the process CPU to leave the library and
// the poller.
double hostCpuSeconds(const std::vector<Stream>& streams)
{
    double seconds = 0;
    for (const Stream& s : streams) seconds += static_cast<double>(s.host->counters().cpu_ns.load()) * 1e-9;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const Api api;
    std::printf("tavelin-soak: %.0f s at %.0f frames/s, %.1f %% garbage bytes, UDP then TCP\n", options.seconds,
                options.rate, options.garbage * 100);
    std::printf("%-5s %7s %12s %12s %10s %9s %9s %6s %8s %8s %8s %8s\n", "phase", "time s", "sent", "delivered",
                "audits", "lost", "RSS MiB", "CPU %", "p50 us", "p99 us", "p99.9 us", "max us");

    bool failed = false;
    // -1 marks that the first interval's RSS has not been taken yet; every later interval, in
    // either phase, feeds maxLaterRss.
    double firstIntervalRss = -1, maxLaterRss = 0;
    uint64_t everDelivered = 0;
    const Clock::time_point runBegin = Clock::now();
    // Increased for each stream, so the four streams get seeds 1 to 4.
    uint32_t seed = 1;
    for (const soak::Transport transport : {soak::Transport::Udp, soak::Transport::Tcp}) {
        const char* phase = transport == soak::Transport::Udp ? "UDP" : "TCP";
        std::vector<Stream> streams;
        // With the default rate of 100000, this gives 90000 skeleton frames/s and the calc stream
        // 10000.
        streams.push_back(openStream(api, transport, soak::StreamKind::Skeleton, options.rate * 0.9,
                                     options.garbage, seed++));
        streams.push_back(openStream(api, transport, soak::StreamKind::Calc, options.rate * 0.1, options.garbage,
                                     seed++));
        const Clock::time_point phaseBegin = Clock::now();
        const auto phaseLength = std::chrono::duration<double>(options.seconds / 2);
        Clock::time_point intervalBegin = phaseBegin;
        Totals before = totals(streams);
        // CPU of the library and poller alone; the host threads are in the same process and would
        // otherwise be counted.
        double cpuBefore = processCpuSeconds() - hostCpuSeconds(streams);
        Latency latency;
        for (;;) {
            for (Stream& stream : streams) poll(api, stream, latency);
            const Clock::time_point now = Clock::now();
            const bool phaseOver = now - phaseBegin >= phaseLength;
            // Reports only at the end of an interval or a phase; the rest of the time the loop
            // just polls.
            if (now - intervalBegin < std::chrono::duration<double>(options.interval) && !phaseOver) continue;

            if (phaseOver) {
                // The host stops; what is on its way is still read, until every audit
                // message sent has arrived or five seconds have passed.
                for (Stream& stream : streams) stream.host->stop();
                const Clock::time_point drain = Clock::now();
                while (Clock::now() - drain < std::chrono::seconds(5)) {
                    for (Stream& stream : streams) poll(api, stream, latency);
                    const Totals t = totals(streams);
                    if (t.auditsReceived == t.auditsSent) break;
                }
            }
            const Totals after = totals(streams);
            // For the last interval of a phase this includes the drain, which also feeds the CPU
            // share.
            const double wall = std::chrono::duration<double>(Clock::now() - intervalBegin).count();
            const double cpuNow = processCpuSeconds() - hostCpuSeconds(streams);
            const double rss = residentMiB();
            if (firstIntervalRss < 0)
                firstIntervalRss = rss;
            else
                maxLaterRss = std::max(maxLaterRss, rss);
            // Counted over the whole phase, not the interval, because audits sent late in one
            // interval may arrive in the next.
            const uint64_t lost = after.auditsSent - after.auditsReceived;
            // CPU % is the CPU time used in the interval over the wall time, so a value above 100
            // means more than one core's worth.
            std::printf("%-5s %7.0f %12llu %12llu %10llu %9llu %9.1f %6.0f %8llu %8llu %8llu %8llu\n", phase,
                        std::chrono::duration<double>(Clock::now() - runBegin).count(),
                        static_cast<unsigned long long>(after.sent - before.sent),
                        static_cast<unsigned long long>(after.delivered - before.delivered),
                        static_cast<unsigned long long>(after.auditsSent),
                        static_cast<unsigned long long>(lost), rss, 100 * (cpuNow - cpuBefore) / wall,
                        static_cast<unsigned long long>(latency.percentile(0.5)),
                        static_cast<unsigned long long>(latency.percentile(0.99)),
                        static_cast<unsigned long long>(latency.percentile(0.999)),
                        static_cast<unsigned long long>(latency.percentile(1.0)));
            std::fflush(stdout);
            everDelivered += after.delivered - before.delivered;
            before = after;
            cpuBefore = cpuNow;
            // Cleared so that each line's percentiles cover only its own interval.
            latency.clear();
            intervalBegin = Clock::now();
            if (!phaseOver) continue;

            uint64_t errors = 0;
            for (const Stream& stream : streams) errors += stream.errors;
            std::printf("%-5s done: %llu frames sent, %llu delivered, %llu valid frames after garbage, %llu lost, "
                        "%llu error events\n",
                        phase, static_cast<unsigned long long>(after.sent),
                        static_cast<unsigned long long>(after.delivered),
                        static_cast<unsigned long long>(after.auditsSent), static_cast<unsigned long long>(lost),
                        static_cast<unsigned long long>(errors));
            // Loss over UDP is only reported; only TCP loss fails the run.
            if (transport == soak::Transport::Tcp && lost > 0) {
                std::printf("FAIL: %llu valid frames lost after garbage over TCP\n",
                            static_cast<unsigned long long>(lost));
                failed = true;
            }
            break;
        }
        // Both applications and settings are destroyed before the next phase opens its own.
        for (Stream& stream : streams) closeStream(api, stream);
    }
    // With only one interval in the whole run there is nothing to compare, and the drift is 0.
    // E.g. a first RSS of 50.0 MiB and a later peak of 51.5 gives 1.5 and passes, while 52.0 gives
    // 2.0 and fails.
    const double drift = maxLaterRss > 0 ? maxLaterRss - firstIntervalRss : 0;
    std::printf("RSS drift after the first interval: %.2f MiB (limit 2)\n", drift);
    if (drift >= 2) {
        std::printf("FAIL: resident memory grew by %.2f MiB\n", drift);
        failed = true;
    }
    // Summed over both phases, so the run fails only when neither phase delivered anything.
    if (everDelivered == 0) {
        std::printf("FAIL: nothing was delivered\n");
        failed = true;
    }
    return failed ? 1 : 0;
}
