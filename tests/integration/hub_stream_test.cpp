// Tracking-hub data over real loopback sockets: hub frames sent by a host reach the one
// process-wide hub through a poll, and read back through ITVLOndraHub, ITVLSensorModule,
// ITVLMarker, ITVLPWR and ITVLRigidBody exactly as sent; a mixed stream cut into small
// pieces loses no frame; and two applications polled at once, while other threads read
// the hub, stay consistent.
#include "integration/live_application.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"
#include "support/wait.h"

#include <Tavelin/ITVLMarker.h>
#include <Tavelin/ITVLOndraHub.h>
#include <Tavelin/ITVLPWR.h>
#include <Tavelin/ITVLRigidBody.h>
#include <Tavelin/ITVLSensorModule.h>
#include <Tavelin/ITVLTracker.h>

#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

std::string hubBytes(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Floats that any conversion, rounding or arithmetic on the way would change: a NaN with
// a payload, a negative zero, a denormal and a value near the top of the range.
const float kNaNWithPayload = floatOf(0x7FC0BEEF);
const float kNegativeZero = floatOf(0x80000000);
const float kDenormal = floatOf(0x00000003);
const float kNearMax = floatOf(0x7F7FFFF0);

template <class Interface>
Interface& publicInterface(const char* name)
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface(name, &out), TVLError_None) << name;
    return *static_cast<Interface*>(out);
}

struct HubInterfaces {
    ITVLOndraHub& hub = publicInterface<ITVLOndraHub>("ITVLOndraHub_1");
    ITVLSensorModule& modules = publicInterface<ITVLSensorModule>("ITVLSensorModule_2");
    ITVLMarker& markers = publicInterface<ITVLMarker>("ITVLMarker_1");
    ITVLPWR& pwr = publicInterface<ITVLPWR>("ITVLPWR_1");
    ITVLRigidBody& bodies = publicInterface<ITVLRigidBody>("ITVLRigidBody_1");
    ITVLTracker& trackers = publicInterface<ITVLTracker>("ITVLTracker_1");
};

HubInterfaces& api()
{
    static HubInterfaces interfaces;
    return interfaces;
}

// The hub's kinds in the order a poll reports them.
struct Kind {
    const char* name;
    uint8_t section;  // the section type that carries the kind
    uint32_t event;   // the event a poll reports for it
    uint32_t prefix;  // the upper half of its item handles
    size_t floats;    // floats after the id in one item
    ETVLError (ITVLOndraHub::*list)(uint64_t*, uint32_t*);
    ETVLError (ITVLOndraHub::*timestamp)(uint64_t*);
};

const Kind kKinds[] = {
    {"sensor modules", kHubImu, TVLEvent_OndraImuData, 0x77EE0001, 10, &ITVLOndraHub::GetSensorModuleList,
     &ITVLOndraHub::GetSensorModuleTimestamp},
    {"markers", kHubMarker, TVLEvent_OndraMarkerData, 0x77EE0002, 3, &ITVLOndraHub::GetMarkerList,
     &ITVLOndraHub::GetMarkerTimestamp},
    {"PWR devices", kHubPwr, TVLEvent_OndraPWRData, 0x77EE0004, 7, &ITVLOndraHub::GetPWRList,
     &ITVLOndraHub::GetPWRTimestamp},
    {"rigid bodies", kHubRigidBody, TVLEvent_OndraRigidBodyData, 0x77EE0003, 11, &ITVLOndraHub::GetRigidBodyList,
     &ITVLOndraHub::GetRigidBodyTimestamp},
};

const Kind& kindOf(uint8_t section)
{
    for (const Kind& kind : kKinds)
        if (kind.section == section) return kind;
    throw std::logic_error("no such section type");
}

// The index in kKinds of a hub event type, or -1.
int kindIndexOf(uint32_t eventType)
{
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i].event == eventType) return static_cast<int>(i);
    return -1;
}

uint64_t itemHandle(const Kind& kind, uint32_t id) { return (uint64_t{kind.prefix} << 32) | id; }

// An item whose floats all differ (value k is salt * 10000 + id * 100 + k + 0.5, negated
// for odd k), so a swapped or shifted component shows.
HubItem item(const Kind& kind, uint32_t id, uint32_t salt, int32_t status = 0)
{
    HubItem made;
    made.id = id;
    made.status = status;
    for (size_t k = 0; k < kind.floats; ++k) {
        const float value = static_cast<float>(salt * 10000 + id * 100 + k) + 0.5f;
        made.values.push_back(k % 2 ? -value : value);
    }
    return made;
}

// The same, with the awkward floats in the first slots and in the last one.
HubItem awkwardItem(const Kind& kind, uint32_t id, uint32_t salt, int32_t status = 0)
{
    HubItem made = item(kind, id, salt, status);
    made.values[0] = kNaNWithPayload;
    made.values[1] = kNegativeZero;
    made.values[2] = kDenormal;
    made.values.back() = kNearMax;
    return made;
}

HubSection section(uint8_t type, std::vector<HubItem> items)
{
    HubSection made;
    made.type = type;
    made.items = std::move(items);
    return made;
}

// A PWR section in the 32-byte layout, which carries no status.
HubSection shortPwrSection(std::vector<HubItem> items)
{
    HubSection made = section(kHubPwr, std::move(items));
    made.layoutA = 1;
    made.layoutB = 0;
    return made;
}

// What a section leaves in the hub: one item per id, the last one sent, ascending.
std::vector<HubItem> lastPerId(const HubSection& sent)
{
    std::map<uint32_t, HubItem> byId;
    for (const HubItem& sentItem : sent.items) byId[sentItem.id] = sentItem;
    std::vector<HubItem> items;
    for (const auto& entry : byId) items.push_back(entry.second);
    return items;
}

std::vector<uint64_t> listOf(const Kind& kind)
{
    uint32_t count = 0;
    EXPECT_EQ((api().hub.*kind.list)(nullptr, &count), TVLError_None) << kind.name;
    std::vector<uint64_t> handles(count);
    if (count > 0) {
        EXPECT_EQ((api().hub.*kind.list)(handles.data(), &count), TVLError_None) << kind.name;
    }
    return handles;
}

uint64_t timestampOf(const Kind& kind)
{
    uint64_t timestamp = 0;
    EXPECT_EQ((api().hub.*kind.timestamp)(&timestamp), TVLError_None) << kind.name;
    return timestamp;
}

// Compares bit patterns, so that NaN payloads and signed zeros count.
void expectBits(const char* what, std::initializer_list<float> got, std::initializer_list<float> sent)
{
    ASSERT_EQ(got.size(), sent.size());
    auto g = got.begin();
    auto s = sent.begin();
    for (size_t i = 0; i < got.size(); ++i, ++g, ++s)
        EXPECT_EQ(bitsOf(*g), bitsOf(*s)) << what << " output " << i << ": " << *g << " where " << *s << " was sent";
}

// Reads every value of the item through its kind's interface and compares it with what
// was sent. Quaternions travel as w, x, y, z and are read back as x, y, z, w.
void expectItem(const Kind& kind, const HubItem& sent, int32_t status)
{
    SCOPED_TRACE(std::string(kind.name) + " id " + std::to_string(sent.id));
    const uint64_t handle = itemHandle(kind, sent.id);
    const std::vector<float>& v = sent.values;
    float x = 0, y = 0, z = 0, w = 0;
    switch (kind.section) {
    case kHubImu: {
        uint32_t id = 0;
        ASSERT_EQ(api().modules.GetSensorModuleId(&id, handle), TVLError_None);
        EXPECT_EQ(id, sent.id);
        ASSERT_EQ(api().modules.GetSensorModuleAngularVelocity(&x, &y, &z, handle), TVLError_None);
        expectBits("angular velocity", {x, y, z}, {v[0], v[1], v[2]});
        ASSERT_EQ(api().modules.GetSensorModuleAcceleratedVelocity(&x, &y, &z, handle), TVLError_None);
        expectBits("acceleration", {x, y, z}, {v[3], v[4], v[5]});
        ASSERT_EQ(api().modules.GetSensorModulePosture(&x, &y, &z, &w, handle), TVLError_None);
        expectBits("posture", {x, y, z, w}, {v[7], v[8], v[9], v[6]});
        break;
    }
    case kHubMarker:
        ASSERT_EQ(api().markers.GetMarkerPosition(&x, &y, &z, handle), TVLError_None);
        expectBits("position", {x, y, z}, {v[0], v[1], v[2]});
        break;
    case kHubPwr: {
        uint32_t id = 0;
        ASSERT_EQ(api().pwr.GetPWRId(&id, handle), TVLError_None);
        EXPECT_EQ(id, sent.id);
        int32_t readStatus = 0x5A5A;
        ASSERT_EQ(api().pwr.GetPWRStatus(&readStatus, handle), TVLError_None);
        EXPECT_EQ(readStatus, status);
        ASSERT_EQ(api().pwr.GetPWRPosition(&x, &y, &z, handle), TVLError_None);
        expectBits("position", {x, y, z}, {v[0], v[1], v[2]});
        ASSERT_EQ(api().pwr.GetPWRQuaternion(&x, &y, &z, &w, handle), TVLError_None);
        expectBits("rotation", {x, y, z, w}, {v[4], v[5], v[6], v[3]});
        break;
    }
    case kHubRigidBody: {
        int32_t id = 0;
        ASSERT_EQ(api().bodies.GetRigidBodyId(&id, handle), TVLError_None);
        EXPECT_EQ(static_cast<uint32_t>(id), sent.id);
        ASSERT_EQ(api().bodies.GetRigidBodyPosition(&x, &y, &z, handle), TVLError_None);
        expectBits("position", {x, y, z}, {v[0], v[1], v[2]});
        ASSERT_EQ(api().bodies.GetRigidBodyAxisAngle(&x, &y, &z, &w, handle), TVLError_None);
        expectBits("axis and angle", {x, y, z, w}, {v[3], v[4], v[5], v[6]});
        ASSERT_EQ(api().bodies.GetRigidBodyRotation(&x, &y, &z, &w, handle), TVLError_None);
        expectBits("rotation", {x, y, z, w}, {v[8], v[9], v[10], v[7]});
        break;
    }
    }
}

// The hub holds exactly what `sent` leaves, with `timestamp`.
void expectKind(const HubSection& sent, uint64_t timestamp)
{
    const Kind& kind = kindOf(sent.type);
    SCOPED_TRACE(kind.name);
    const std::vector<HubItem> items = lastPerId(sent);
    std::vector<uint64_t> handles;
    for (const HubItem& kept : items) handles.push_back(itemHandle(kind, kept.id));
    EXPECT_EQ(listOf(kind), handles) << "one handle per id, ascending";
    EXPECT_EQ(timestampOf(kind), timestamp);
    const bool withStatus = sent.itemBytes() == 36;
    for (const HubItem& kept : items) expectItem(kind, kept, withStatus ? kept.status : 0);
}

// The events the next poll will report, as the size query counts them (one of which is
// room for an error event). The query consumes nothing.
uint32_t pendingEvents(LiveApplication& app)
{
    uint32_t count = 0;
    EXPECT_EQ(app.api.application->PollApplicationNextEvent(nullptr, &count, app.handle), TVLError_None);
    return count;
}

// Waits until `sources` sources have something for the next poll, then polls once and
// answers its hub events.
std::vector<TVLEvent_t> pollHubWhenPending(LiveApplication& app, uint32_t sources)
{
    EXPECT_TRUE(WaitUntil([&] { return pendingEvents(app) >= 1 + sources; }, 3s))
        << "only " << pendingEvents(app) - 1 << " of " << sources << " sources received";
    std::vector<TVLEvent_t> hub;
    for (const TVLEvent_t& event : app.poll())
        if (kindIndexOf(event.eventType) >= 0) hub.push_back(event);
    return hub;
}

std::vector<uint32_t> typesOf(const std::vector<TVLEvent_t>& events)
{
    std::vector<uint32_t> types;
    for (const TVLEvent_t& event : events) types.push_back(event.eventType);
    return types;
}

enum class HubTransport { Udp, Tcp };

// The host end of one application's connection.
class Host {
public:
    Host(LiveApplication& app, HubTransport transport)
    {
        if (transport == HubTransport::Udp) {
            port_ = app.openUdp();
            udp_.emplace();
            return;
        }
        listener_.emplace();
        app.openTcp(listener_->port());
        tcp_ = listener_->accept(3s);
        EXPECT_TRUE(tcp_) << "the library never connected";
    }

    bool ready() const { return udp_ || tcp_; }

    void send(const std::string& bytes) const
    {
        if (udp_)
            udp_->sendTo(port_, bytes);
        else
            tcp_->send(bytes);
    }

private:
    uint16_t port_ = 0;
    std::optional<UdpPeer> udp_;
    std::optional<TcpListener> listener_;
    std::optional<TcpConnection> tcp_;
};

class HubOverTransport : public ::testing::TestWithParam<HubTransport> {};

TEST_P(HubOverTransport, ItemsReachTheHubExactlyAsSent)
{
    LiveApplication app;
    Host host(app, GetParam());
    ASSERT_TRUE(host.ready());
    // The hub is shared by the whole process: ids and timestamps differ per transport, so
    // that data left by the other case cannot pass for this one's.
    const uint32_t base = GetParam() == HubTransport::Udp ? 0 : 1000;
    const Kind& imu = kindOf(kHubImu);
    const Kind& marker = kindOf(kHubMarker);
    const Kind& pwr = kindOf(kHubPwr);
    const Kind& body = kindOf(kHubRigidBody);

    // Ids out of order; sensor module base + 9 is sent twice, and the second one counts.
    HubFrame first;
    first.timestamp = 0x0123456789ABCDEFull + base;
    first.sections = {
        section(kHubRigidBody, {awkwardItem(body, base + 4, 1), item(body, base + 1, 1)}),
        section(kHubImu, {awkwardItem(imu, base + 9, 1), item(imu, base + 2, 1), item(imu, base + 9, 2)}),
        section(kHubPwr, {awkwardItem(pwr, base + 6, 1, -3), item(pwr, base + 2, 1, 7)}),
        section(kHubMarker, {awkwardItem(marker, base + 7, 1), item(marker, base + 3, 1), item(marker, base + 5, 1)}),
    };
    host.send(hubBytes(first.bytes()));

    const std::vector<TVLEvent_t> events = pollHubWhenPending(app, 4);
    ASSERT_EQ(typesOf(events), (std::vector<uint32_t>{TVLEvent_OndraImuData, TVLEvent_OndraMarkerData,
                                                      TVLEvent_OndraPWRData, TVLEvent_OndraRigidBodyData}))
        << "one event per kind, in key order";
    std::map<uint32_t, uint64_t> receivers;
    for (const TVLEvent_t& event : events) {
        EXPECT_NE(event.eventData.u64[0], 0u) << std::hex << event.eventType;
        receivers[event.eventType] = event.eventData.u64[0];
    }
    for (const HubSection& sent : first.sections) expectKind(sent, first.timestamp);

    // The newest data of a kind replaces that kind's items wholesale and leaves the other
    // kinds alone: no sensor modules this time, one marker of three, the PWR device in
    // the layout without status, and no rigid body at all.
    HubFrame second;
    second.timestamp = 0xFEDCBA9876543210ull + base;
    second.sections = {
        section(kHubMarker, {item(marker, base + 3, 2)}),
        shortPwrSection({item(pwr, base + 6, 2, 99)}),
        section(kHubRigidBody, {}),
    };
    host.send(hubBytes(second.bytes()));

    const std::vector<TVLEvent_t> again = pollHubWhenPending(app, 3);
    ASSERT_EQ(typesOf(again), (std::vector<uint32_t>{TVLEvent_OndraMarkerData, TVLEvent_OndraPWRData,
                                                     TVLEvent_OndraRigidBodyData}));
    for (const TVLEvent_t& event : again)
        EXPECT_EQ(event.eventData.u64[0], receivers[event.eventType]) << "the receiver of a kind keeps its handle";
    expectKind(first.sections[1], first.timestamp);
    for (const HubSection& sent : second.sections) expectKind(sent, second.timestamp);

    float x = 0, y = 0, z = 0;
    EXPECT_EQ(api().markers.GetMarkerPosition(&x, &y, &z, itemHandle(marker, base + 7)), TVLError_NoData)
        << "a marker missing from the newest data is gone";
    int32_t id = 0;
    EXPECT_EQ(api().bodies.GetRigidBodyId(&id, itemHandle(body, base + 4)), TVLError_NoData);
    uint32_t pwrId = 0;
    EXPECT_EQ(api().pwr.GetPWRId(&pwrId, itemHandle(pwr, base + 2)), TVLError_NoData);
}

INSTANTIATE_TEST_SUITE_P(Transports, HubOverTransport, ::testing::Values(HubTransport::Udp, HubTransport::Tcp),
                         [](const ::testing::TestParamInfo<HubTransport>& info) {
                             return info.param == HubTransport::Udp ? "Udp" : "Tcp";
                         });

TEST(HubStream, InCalcModeHubFramesAreNotRead)
{
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsCalcData(app.settings), TVLError_None);
    const uint16_t port = app.openUdp();
    UdpPeer host;

    HubFrame hub;
    hub.timestamp = 0xCA1C0000CA1Cull;
    hub.sections = {section(kHubMarker, {item(kindOf(kHubMarker), 4242, 1)})};
    CalcFrame calc;
    calc.blocks.resize(4);
    // One datagram: by the time the calc frame is reported the hub frame has been passed.
    host.sendTo(port, hubBytes(hub.bytes()) + hubBytes(calc.bytes()));

    std::vector<uint32_t> types;
    ASSERT_TRUE(WaitUntil([&] {
        for (const TVLEvent_t& event : app.poll()) types.push_back(event.eventType);
        return std::find(types.begin(), types.end(), uint32_t{TVLEvent_AvatarUpdated}) != types.end();
    }, 3s));
    for (uint32_t type : types) EXPECT_LT(kindIndexOf(type), 0) << "hub event 0x" << std::hex << type;
    EXPECT_NE(timestampOf(kindOf(kHubMarker)), hub.timestamp);
}

// The host end of a TCP connection that hands the library its stream one piece at a
// time. A fast writer on loopback would see its small writes merged into one large read
// on the library's side; here each piece is written only once the library has read
// everything before it, so each reaches it as a read of its own.
class PacedHost {
public:
    explicit PacedHost(LiveApplication& app) : listening_(openSocket(SOCK_STREAM))
    {
        const sockaddr_in address = loopbackAddress(0);
        if (::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_.get(), 1) != 0) {
            ADD_FAILURE() << "listen: " << std::strerror(errno);
            return;
        }
        app.openTcp(listening_.localPort());
        if (!listening_.isReadable(3s)) return;
        connection_ = Descriptor(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // Every write goes out at once, not held back while earlier bytes await their
        // acknowledgement.
        const int on = 1;
        EXPECT_EQ(::setsockopt(connection_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), 0);
        libraryEnd_ = findLibraryEnd();
    }

    bool ready() const { return connection_ && libraryEnd_ >= 0; }

    // Writes `bytes` in pieces of `piece` bytes, each once the library has read the one
    // before; false if the library stops reading for a second.
    bool send(const std::string& bytes, size_t piece) const
    {
        for (size_t offset = 0; offset < bytes.size(); offset += piece) {
            const size_t length = std::min(piece, bytes.size() - offset);
            if (::send(connection_.get(), bytes.data() + offset, length, MSG_NOSIGNAL) !=
                static_cast<ssize_t>(length))
                return false;
            const auto deadline = std::chrono::steady_clock::now() + 1s;
            while (unread() > 0) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::yield();
            }
        }
        return true;
    }

private:
    // The library's end of the connection lives in this process: the socket whose
    // address is this connection's peer and whose peer is the listener.
    int findLibraryEnd() const
    {
        sockaddr_in peer{}, listener{};
        socklen_t length = sizeof peer;
        if (::getpeername(connection_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
        length = sizeof listener;
        if (::getsockname(listening_.get(), reinterpret_cast<sockaddr*>(&listener), &length) != 0) return -1;
        for (int fd = 0; fd < 4096; ++fd) {
            sockaddr_in local{}, remote{};
            length = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
                local.sin_port != peer.sin_port)
                continue;
            length = sizeof remote;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) == 0 &&
                remote.sin_port == listener.sin_port)
                return fd;
        }
        ADD_FAILURE() << "the library's end of the connection was not found";
        return -1;
    }

    // Bytes that reached the library's socket but that it has not read yet.
    int unread() const
    {
        int bytes = 0;
        return ::ioctl(libraryEnd_, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

    Descriptor listening_;
    Descriptor connection_;
    int libraryEnd_ = -1; // not owned
};

class MixedStreamInChunks : public ::testing::TestWithParam<size_t> {};

// Every frame of the stream is the only one of its source (each avatar, the tracker's
// list and frame, each hub kind), so a frame lost anywhere leaves its source unseen.
TEST_P(MixedStreamInChunks, NoFrameIsLost)
{
    const size_t chunk = GetParam();
    LiveApplication app;
    PacedHost host(app);
    ASSERT_TRUE(host.ready()) << "the library never connected";

    const uint32_t salt = static_cast<uint32_t>(chunk);
    const Kind& imu = kindOf(kHubImu);
    const Kind& marker = kindOf(kHubMarker);
    const Kind& pwr = kindOf(kHubPwr);
    const Kind& body = kindOf(kHubRigidBody);
    HubFrame inertial;
    inertial.timestamp = 0x1111000000000000ull + chunk;
    inertial.sections = {section(kHubImu, {awkwardItem(imu, 31, salt), item(imu, 30, salt)}),
                         section(kHubMarker, {awkwardItem(marker, 40, salt), item(marker, 44, salt)})};
    HubFrame optical;
    optical.timestamp = 0x2222000000000000ull + chunk;
    optical.sections = {shortPwrSection({awkwardItem(pwr, 50, salt, 5)}),
                        section(kHubRigidBody, {awkwardItem(body, 60, salt), item(body, 61, salt)})};

    BvhFrame skeleton0;
    skeleton0.motion = indexedMotion(motionFloatCount(59, true));
    skeleton0.frameIndex = 11;
    BvhFrame skeleton1 = skeleton0;
    skeleton1.avatarIndex = 1;
    skeleton1.avatarName = "Avatar1";
    skeleton1.frameIndex = 22;
    TrackerFrame tracker;
    tracker.records = {{1, {5, 0, 0}, {}}, {2, {0, 42.5f, 0}, {}}};

    // Stray bytes between the frames, some of them the start of a frame kind's word or
    // a hub header cut short, each to be skipped without taking the next frame along.
    const std::string stream = std::string("\x01\x02\x03", 3) + hubBytes(skeleton0.bytes()) + "\xDF" +
                               hubBytes(inertial.bytes()) + std::string("\xDF\xDC\x00\x00\x00", 5) +
                               jsonEnvelope(R"({"devices":[{"devId":2,"name":"hat"},{"devId":1,"name":"wand"}]})") +
                               std::string("\x00\x9E\x9E\xEC\xDF", 5) + hubBytes(tracker.bytes()) + "\xFF" +
                               hubBytes(skeleton1.bytes()) + std::string("\xDC\xDF\xDD", 3) + hubBytes(optical.bytes());
    ASSERT_TRUE(host.send(stream, chunk)) << "the library stopped reading";

    std::map<uint32_t, uint32_t> postureIndexByAvatar;
    uint64_t trackerHandle = 0;
    std::map<uint32_t, bool> hubEvents;
    auto everySourceSeen = [&] {
        for (const TVLEvent_t& event : app.poll()) {
            if (event.eventType == TVLEvent_AvatarUpdated) {
                uint32_t index = 0, posture = 0;
                EXPECT_EQ(app.api.avatar->GetAvatarIndex(&index, event.eventData.u64[0]), TVLError_None);
                EXPECT_EQ(app.api.avatar->GetAvatarPostureIndex(&posture, event.eventData.u64[0]), TVLError_None);
                postureIndexByAvatar[index] = posture;
            }
            if (event.eventType == TVLEvent_TrackerUpdated) trackerHandle = event.eventData.u64[0];
            if (kindIndexOf(event.eventType) >= 0) hubEvents[event.eventType] = true;
        }
        float position[3] = {};
        return postureIndexByAvatar.size() == 2 && hubEvents.size() == 4 && trackerHandle != 0 &&
               api().trackers.GetTrackerPosition(&position[0], &position[1], &position[2], "hat", trackerHandle) ==
                   TVLError_None &&
               position[1] == 42.5f;
    };
    ASSERT_TRUE(WaitUntil(everySourceSeen, 5s))
        << postureIndexByAvatar.size() << " avatars, " << hubEvents.size() << " hub kinds, tracker "
        << (trackerHandle != 0 ? "seen" : "never seen");

    EXPECT_EQ(postureIndexByAvatar[0], 11u);
    EXPECT_EQ(postureIndexByAvatar[1], 22u);
    int32_t devices = 0;
    ASSERT_EQ(api().trackers.GetDeviceCount(&devices, trackerHandle), TVLError_None);
    EXPECT_EQ(devices, 2) << "the device list arrived";
    for (const HubSection& sent : inertial.sections) expectKind(sent, inertial.timestamp);
    for (const HubSection& sent : optical.sections) expectKind(sent, optical.timestamp);
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, MixedStreamInChunks, ::testing::Values(size_t{7}, size_t{1}),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Of" + std::to_string(info.param) + "Bytes";
                         });

// ---- Two applications at once

// One application with its own host. In its frames, item ids are number * 10 + 0..2 for
// every kind, value k of an item is number * 1000000 + sequence * 16 + k (exact in single
// precision), and the timestamp is number << 32 | sequence: whatever a reader gets, it
// can tell whose update it came from and whether one call mixed two.
struct Side {
    explicit Side(uint32_t number) : number(number) { port = app.openUdp(); }

    std::string frame(uint32_t sequence) const
    {
        HubFrame made;
        made.timestamp = (uint64_t{number} << 32) | sequence;
        for (const Kind& kind : kKinds) {
            HubSection items = section(kind.section, {});
            for (uint32_t i = 0; i < 3; ++i) {
                HubItem one;
                one.id = number * 10 + i;
                one.status = static_cast<int32_t>(sequence);
                for (size_t k = 0; k < kind.floats; ++k)
                    one.values.push_back(static_cast<float>(number * 1000000 + sequence * 16 + k));
                items.items.push_back(one);
            }
            made.sections.push_back(items);
        }
        return hubBytes(made.bytes());
    }

    // Polls until every kind's event has come `rounds` times or the deadline passes,
    // recording the receiver handle each kind's events carry.
    void pollRounds(uint32_t rounds, std::chrono::steady_clock::time_point deadline)
    {
        std::array<uint32_t, 4> seen{};
        while (std::chrono::steady_clock::now() < deadline) {
            bool hub = false;
            for (const TVLEvent_t& event : app.poll()) {
                const int kind = kindIndexOf(event.eventType);
                if (kind < 0) continue;
                hub = true;
                ++seen[kind];
                if (receivers[kind] == 0) receivers[kind] = event.eventData.u64[0];
                if (receivers[kind] != event.eventData.u64[0]) receiverChanged = true;
            }
            if (hub) ++hubPolls;
            if (*std::min_element(seen.begin(), seen.end()) >= rounds) {
                done = true;
                return;
            }
            std::this_thread::yield();
        }
    }

    // Sends frames with rising sequence numbers, each after the poller has taken the
    // previous one (or, should a datagram be lost, after a short bounded wait), until
    // the poller is done.
    void sendRounds(std::chrono::steady_clock::time_point deadline)
    {
        for (uint32_t sequence = 1; !done && std::chrono::steady_clock::now() < deadline; ++sequence) {
            const uint32_t before = hubPolls;
            host.sendTo(port, frame(sequence));
            WaitUntil([&] { return done || hubPolls != before; }, 100ms);
        }
    }

    const uint32_t number;
    LiveApplication app;
    UdpPeer host;
    uint16_t port = 0;
    std::atomic<uint32_t> hubPolls{0};
    std::atomic<bool> done{false};
    std::array<uint64_t, 4> receivers{}; // by kind; poller thread until joined
    bool receiverChanged = false;        // poller thread until joined
};

// What a reader found wrong, kept to be reported on the test thread.
class Findings {
public:
    void add(const std::string& finding)
    {
        std::lock_guard lock(mutex_);
        if (++count_ <= 5) first_ += finding + "\n";
    }
    size_t count() const
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::string first() const
    {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    mutable std::mutex mutex_;
    size_t count_ = 0;
    std::string first_;
};

// One call's outputs, given in the order of the slots they were sent in: all must come
// from one item of one update, the one that the item's id belongs to.
void checkOneUpdate(Findings& findings, const Kind& kind, uint32_t id, size_t firstSlot,
                    std::initializer_list<float> bySlot)
{
    const float base = *bySlot.begin() - static_cast<float>(firstSlot);
    size_t slot = firstSlot;
    for (float value : bySlot) {
        if (value != base + static_cast<float>(slot++)) {
            findings.add(std::string(kind.name) + " id " + std::to_string(id) + ": one read mixes updates");
            return;
        }
    }
    if (static_cast<uint32_t>(std::lround(base / 1000000.0f)) != id / 10)
        findings.add(std::string(kind.name) + " id " + std::to_string(id) + ": values of another application");
}

// Reads every item of every kind once through the public interfaces. An item replaced
// between the list and its read answers 12; a list that shrank meanwhile answers 5.
void readHubOnce(Findings& findings)
{
    for (const Kind& kind : kKinds) {
        uint32_t count = 0;
        if ((api().hub.*kind.list)(nullptr, &count) != TVLError_None) findings.add("count query failed");
        std::vector<uint64_t> handles(count);
        if (count > 0) {
            const ETVLError listed = (api().hub.*kind.list)(handles.data(), &count);
            if (listed == TVLError_BadArgument) continue;
            if (listed != TVLError_None) findings.add(std::string(kind.name) + ": list failed");
        }
        for (uint64_t handle : handles) {
            if (handle >> 32 != kind.prefix) findings.add(std::string(kind.name) + ": handle of another kind");
            const auto id = static_cast<uint32_t>(handle);
            if (id / 10 != static_cast<uint32_t>(handles.front()) / 10)
                findings.add(std::string(kind.name) + ": one list mixes two applications' items");
            float x = 0, y = 0, z = 0, w = 0;
            ETVLError result = TVLError_None;
            switch (kind.section) {
            case kHubImu:
                result = api().modules.GetSensorModulePosture(&x, &y, &z, &w, handle);
                // The sensor-module posture calls an id not in the newest data unknown.
                if (result == TVLError_UnknownHandle) result = TVLError_NoData;
                if (result == TVLError_None) checkOneUpdate(findings, kind, id, 6, {w, x, y, z});
                break;
            case kHubMarker:
                result = api().markers.GetMarkerPosition(&x, &y, &z, handle);
                if (result == TVLError_None) checkOneUpdate(findings, kind, id, 0, {x, y, z});
                break;
            case kHubPwr:
                result = api().pwr.GetPWRQuaternion(&x, &y, &z, &w, handle);
                if (result == TVLError_None) checkOneUpdate(findings, kind, id, 3, {w, x, y, z});
                break;
            case kHubRigidBody:
                result = api().bodies.GetRigidBodyAxisAngle(&x, &y, &z, &w, handle);
                if (result == TVLError_None) checkOneUpdate(findings, kind, id, 3, {x, y, z, w});
                break;
            }
            if (result != TVLError_None && result != TVLError_NoData)
                findings.add(std::string(kind.name) + ": read answered " + std::to_string(result));
        }
        uint64_t timestamp = 0;
        if ((api().hub.*kind.timestamp)(&timestamp) != TVLError_None || (timestamp >> 32 != 1 && timestamp >> 32 != 2))
            findings.add(std::string(kind.name) + ": timestamp of neither application");
    }
}

// Polls `side` until the hub's every kind holds its frame `sequence`.
bool pollUntilHubHolds(Side& side, uint32_t sequence)
{
    const uint64_t timestamp = (uint64_t{side.number} << 32) | sequence;
    return WaitUntil([&] {
        side.app.poll();
        for (const Kind& kind : kKinds)
            if (timestampOf(kind) != timestamp) return false;
        return true;
    }, 3s);
}

TEST(HubStream, TwoApplicationsPolledAtOnceWhileOthersRead)
{
    Side one(1), two(2);

    // The hub starts from the first application's data, whatever earlier tests left.
    one.host.sendTo(one.port, one.frame(0));
    ASSERT_TRUE(pollUntilHubHolds(one, 0));

    constexpr uint32_t kRounds = 100;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Findings findings;
    std::atomic<bool> polling{true};
    std::vector<std::thread> threads;
    for (Side* side : {&one, &two}) {
        threads.emplace_back([side, deadline] { side->pollRounds(kRounds, deadline); });
        threads.emplace_back([side, deadline] { side->sendRounds(deadline); });
    }
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&] {
            while (polling) {
                readHubOnce(findings);
                std::this_thread::yield();
            }
        });
    }
    WaitUntil([&] { return one.done && two.done; }, 30s);
    polling = false;
    for (std::thread& thread : threads) thread.join();

    ASSERT_TRUE(one.done && two.done) << "each application reported every kind " << kRounds << " times";
    EXPECT_EQ(findings.count(), 0u) << findings.first();
    for (Side* side : {&one, &two}) EXPECT_FALSE(side->receiverChanged) << "application " << side->number;
    for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
        SCOPED_TRACE(kKinds[kind].name);
        EXPECT_NE(one.receivers[kind], 0u);
        EXPECT_NE(two.receivers[kind], 0u);
        EXPECT_NE(one.receivers[kind], two.receivers[kind]) << "each application has its own receiver";
    }

    // Afterwards, whichever application was polled last with new data owns every kind.
    for (Side* side : {&one, &two}) {
        SCOPED_TRACE("application " + std::to_string(side->number));
        constexpr uint32_t kLast = 5000;
        side->host.sendTo(side->port, side->frame(kLast));
        ASSERT_TRUE(pollUntilHubHolds(*side, kLast));
        for (const Kind& kind : kKinds) {
            std::vector<uint64_t> expected;
            for (uint32_t i = 0; i < 3; ++i) expected.push_back(itemHandle(kind, side->number * 10 + i));
            EXPECT_EQ(listOf(kind), expected) << kind.name;
        }
        uint32_t id = 0;
        const uint32_t otherId = (3 - side->number) * 10;
        EXPECT_EQ(api().pwr.GetPWRId(&id, itemHandle(kindOf(kHubPwr), otherId)), TVLError_NoData);
        int32_t status = 0;
        ASSERT_EQ(api().pwr.GetPWRStatus(&status, itemHandle(kindOf(kHubPwr), side->number * 10)), TVLError_None);
        EXPECT_EQ(status, static_cast<int32_t>(kLast));
    }
}

} // namespace
