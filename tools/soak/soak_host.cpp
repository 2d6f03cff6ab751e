// The soak host's frame mix, pacing and sockets.
#include "soak_host.h"

#include "testkit/frame_builder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <stdexcept>

namespace soak {
namespace {

using namespace Tavelin::test;

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// One JSON message in its envelope: DF D4, port 74, length, the text, DF E4.
std::string jsonFrame(const std::string& body)
{
    std::string frame = {'\xDF', '\xD4', '\x4A', '\x00'};
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>(body.size() >> (8 * i)));
    return frame + body + "\xDF\xE4";
}

std::string skeleton(uint32_t avatar)
{
    BvhFrame frame;
    frame.avatarIndex = avatar;
    frame.avatarName = "Soak" + std::to_string(avatar);
    frame.motion = indexedMotion(motionFloatCount(59, true));
    frame.rigidBodies = {{1, 15, 0, {1, 2, 3}, {0, 0, 0, 1}}};
    return text(frame.bytes());
}

std::string trackers()
{
    TrackerFrame frame;
    frame.timeCode = 1234.5;
    frame.records = {{1, {10, 20, 30}, {0, 90, 0}}, {2, {1, 2, 3}, {4, 5, 6}}};
    return text(frame.bytes());
}

std::string hub()
{
    HubFrame frame;
    frame.timestamp = 42;
    HubItem imu{1, std::vector<float>(10, 0.5f), 0};
    HubItem marker{4, {1, 2, 3}, 0};
    frame.sections = {{kHubImu, 2, 1, 0x9E9E, {}, {imu}}, {kHubMarker, 2, 1, 0x9E9E, {}, {marker}}};
    return text(frame.bytes());
}

std::string calc(uint32_t avatar)
{
    CalcFrame frame;
    frame.avatarIndex = avatar;
    frame.blocks.resize(59);
    return text(frame.bytes());
}

const char* const kReply =
    R"({"Code":0,"Command":"StartCapture","Index":7,"Message":"ok","TimeStamp":1.5,"Type":"Result"})";

void put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

} // namespace

SoakHost::SoakHost(Transport transport, StreamKind kind, uint16_t udpPort, double framesPerSecond,
                   double garbageShare, uint32_t seed)
    : transport_(transport), kind_(kind), framesPerSecond_(framesPerSecond), garbageShare_(garbageShare),
      random_(seed), udpPort_(udpPort)
{
    // A cycle of 100 frames: the bulk skeleton (8 avatars) or calc (2 avatars) frames,
    // then trackers and hub frames in a skeleton stream, then JSON replies.
    for (uint32_t slot = 0; slot < 100; ++slot) {
        if (slot >= 96)
            templates_.push_back(jsonFrame(kReply));
        else if (kind == StreamKind::Calc)
            templates_.push_back(calc(slot % 2));
        else if (slot < 80)
            templates_.push_back(skeleton(slot % 8));
        else if (slot < 88)
            templates_.push_back(trackers());
        else
            templates_.push_back(hub());
    }

    socket_ = ::socket(AF_INET, (transport == Transport::Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (transport == Transport::Tcp) {
        const int on = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 1) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
}

SoakHost::~SoakHost()
{
    stop();
    if (socket_ >= 0) ::close(socket_);
}

void SoakHost::start()
{
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void SoakHost::stop()
{
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (connection_ >= 0) {
        ::close(connection_);
        connection_ = -1;
    }
}

void SoakHost::appendNext(std::string& out)
{
    std::string& frame = templates_[sequence_ % templates_.size()];
    if (kind_ == StreamKind::Skeleton && frame.size() > 50 && static_cast<uint8_t>(frame[0]) == 0xFF &&
        static_cast<uint8_t>(frame[1]) == 0xDD)
        put32(frame, 46, static_cast<uint32_t>(sequence_)); // the frame index
    out += frame;
    ++sequence_;
    ++batchFrames_;

    // Garbage takes its share of the bytes in runs of 16 to 256 bytes. The first run
    // after every kAuditSpacing frames is followed by a numbered notification that the
    // client must receive. Audits are spaced because every notification the library
    // reports gets a handle, and the library keeps a small record of every handle it
    // ever issued: at one audit per run they would be most of the memory growth measured.
    constexpr uint64_t kAuditSpacing = 5000;
    garbageCredit_ += garbageShare_ * static_cast<double>(frame.size());
    std::uniform_int_distribution<int> runLength(16, 256), byte(0, 255);
    const int length = runLength(random_);
    if (garbageCredit_ < length) return;
    garbageCredit_ -= length;
    for (int i = 0; i < length; ++i) out.push_back(static_cast<char>(byte(random_)));
    batchGarbage_ += static_cast<uint64_t>(length);
    if (sequence_ < nextAudit_) return;
    nextAudit_ = sequence_ + kAuditSpacing;
    const uint64_t audit = auditNumber_++;
    out += jsonFrame(R"({"RecordStarted":{"Suffix":"bvh","TakeDir":"/soak","TakeName":"audit-)" +
                     std::to_string(audit) + R"("},"Type":"Notify"})");
    ++batchFrames_;
    ++batchAudits_;
}

bool SoakHost::write(const std::string& bytes)
{
    if (transport_ == Transport::Udp) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(udpPort_);
        // A full receive buffer drops the datagram, as a real network would.
        ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    } else {
        // A batch is written whole, also when the host is asked to stop meanwhile, so
        // that every frame counted as sent was sent; a client that stops reading for
        // two seconds ends the stream.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        size_t sent = 0;
        while (sent < bytes.size()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd entry{connection_, POLLOUT, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            const ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
    }
    // Counted once written (a datagram the receiver drops still counts as sent).
    counters_.bytes.fetch_add(bytes.size(), std::memory_order_relaxed);
    counters_.frames.fetch_add(batchFrames_, std::memory_order_relaxed);
    counters_.audits.fetch_add(batchAudits_, std::memory_order_relaxed);
    counters_.garbage.fetch_add(batchGarbage_, std::memory_order_relaxed);
    return true;
}

void SoakHost::run()
{
    if (transport_ == Transport::Tcp) {
        while (running_ && connection_ < 0) {
            pollfd entry{socket_, POLLIN, 0};
            if (::poll(&entry, 1, 100) > 0) connection_ = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (connection_ < 0) return;
        const int on = 1;
        ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // Datagrams (and TCP writes) of about 8 KiB: several frames each, as a busy host
    // would batch them.
    constexpr size_t kBatchBytes = 8192;
    const auto begin = std::chrono::steady_clock::now();
    uint64_t written = 0;
    std::string batch;
    while (running_) {
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        counters_.cpu_ns.store(static_cast<uint64_t>(cpu.tv_sec) * 1000000000u + static_cast<uint64_t>(cpu.tv_nsec),
                               std::memory_order_relaxed);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const auto due = static_cast<uint64_t>(elapsed * framesPerSecond_);
        if (written >= due) {
            // Pacing, not synchronisation: the next frames are not due yet.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        batch.clear();
        batchFrames_ = batchAudits_ = batchGarbage_ = 0;
        while (batch.size() < kBatchBytes && written < due) {
            appendNext(batch);
            ++written;
        }
        if (!write(batch)) return;
    }
}

} // namespace soak
