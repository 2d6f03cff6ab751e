// tavelin-hostsim's tracked devices: the tracker frames it streams after the skeleton
// frames, decoded with the library's own parser (ids, motion, facing, time); the device
// list it sends back to the client that asks, driven directly and over TCP and UDP; the
// option refused where it cannot apply; and the library itself naming and placing the
// devices from a live stream.
#include "formats/tracker_package.h"
#include "hostsim/tracker_devices.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"
#include "tools/hostsim.h"
#include "tools/message_collector.h"
#include "tools/rotation_math.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;
using nlohmann::json;

// The library's request for the device list, as it writes it.
const std::string kListRequest = R"({"MessageReceiver":1,"MessageType":1})";

std::string deviceList(uint32_t count)
{
    std::string text = R"({"devices":[)";
    for (uint32_t id = 1; id <= count; ++id) {
        if (id > 1) text += ',';
        text += R"({"devId":)" + std::to_string(id) + R"(,"name":"tracker-)" + std::to_string(id) + R"("})";
    }
    return text + "]}";
}

// One whole tracker frame in `bytes`, decoded by the library's parser; null, with a
// test failure, when the parser does not take all of it as one frame.
std::shared_ptr<const tracker::TrackerPackage> decodeTrackerFrame(const std::string& bytes)
{
    std::shared_ptr<const tracker::TrackerPackage> frame;
    tracker::TrackerPackageParser parser(
        [&](std::shared_ptr<const tracker::TrackerPackage> decoded) { frame = std::move(decoded); });
    const uint32_t consumed = parser.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(consumed, bytes.size()) << "one datagram, one whole tracker frame";
    return consumed == bytes.size() ? frame : nullptr;
}

// ---------------------------------------------------------------------------
// Rotations in the test's own code: an Euler order names the axis of each angle in
// turn, and the rotation is R(first) R(second) R(third).

Quat fromEuler(const char* order, const std::array<float, 3>& degrees)
{
    Quat q{0, 0, 0, 1};
    for (size_t i = 0; i < 3; ++i) q = multiply(q, about(order[i] - 'X', degrees[i]));
    return q;
}

double horizontalLength(const Vec& v) { return std::hypot(v[0], v[2]); }

// ---------------------------------------------------------------------------
// The device list answer, driven directly.

struct Sent {
    hostsim::PeerId peer;
    std::string frame;
};

class RecordingSink : public hostsim::PeerSink {
public:
    void sendTo(hostsim::PeerId peer, const std::vector<uint8_t>& frame) override
    {
        sent.push_back({peer, std::string(frame.begin(), frame.end())});
    }
    std::vector<Sent> sent;
};

TEST(HostsimTrackerDevices, AnswersEveryRequestToThePeerThatAsked)
{
    hostsim::DeviceListReplies replies(3);
    RecordingSink sink;
    replies.onMessage(7, kListRequest, sink);
    replies.onMessage(9, R"({ "MessageType": 1, "MessageReceiver": 1.0 })", sink);
    replies.onMessage(7, kListRequest, sink);
    ASSERT_EQ(sink.sent.size(), 3u) << "every request is answered, the same one again too";
    const std::vector<hostsim::PeerId> peers = {7, 9, 7};
    for (size_t i = 0; i < sink.sent.size(); ++i) {
        EXPECT_EQ(sink.sent[i].peer, peers[i]);
        EXPECT_EQ(sink.sent[i].frame, jsonEnvelope(deviceList(3))) << "the list in its envelope, exactly";
    }
}

TEST(HostsimTrackerDevices, ListsAsManyDevicesAsStreamed)
{
    for (uint32_t count : {1u, 2u, 32u}) {
        SCOPED_TRACE(count);
        hostsim::DeviceListReplies replies(count);
        RecordingSink sink;
        replies.onMessage(1, kListRequest, sink);
        ASSERT_EQ(sink.sent.size(), 1u);
        EXPECT_EQ(sink.sent[0].frame, jsonEnvelope(deviceList(count)));
    }
}

TEST(HostsimTrackerDevices, OtherMessagesGetNoList)
{
    const char* const kOthers[] = {
        R"({"Type":"Command","Command":"StartCapture","Index":1,"MessageReceiver":1,"MessageType":1})",
        R"({"MessageReceiver":1})",
        R"({"MessageType":1})",
        R"({"MessageReceiver":2,"MessageType":1})",
        R"({"MessageReceiver":1,"MessageType":2})",
        R"({"MessageReceiver":"1","MessageType":"1"})",
        R"([{"MessageReceiver":1,"MessageType":1}])",
        R"({"devices":[]})",
        R"({"MessageReceiver":1,"MessageType":1)",
        "",
    };
    std::ostringstream log;
    hostsim::DeviceListReplies replies(3, &log);
    RecordingSink sink;
    for (const char* text : kOthers) {
        SCOPED_TRACE(text);
        replies.onMessage(1, text, sink);
        EXPECT_TRUE(sink.sent.empty()) << sink.sent.front().frame;
        sink.sent.clear();
    }
    EXPECT_NE(log.str().find(R"("MessageReceiver":2)"), std::string::npos)
        << "a request for something else is reported: " << log.str();
}

// ---------------------------------------------------------------------------
// The frames on the wire.

// The datagrams the simulator sends to `client` until it stops by itself.
TEST(HostsimTrackerFrames, OneFramePerTickAfterTheSkeletonFrames)
{
    UdpPeer client;
    Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(client.port()), "--avatars", "2", "--trackers", "5",
                     "--frames", "6", "--rate", "200"});
    const std::vector<std::string> datagrams = receiveAll(hostsim, client);
    ASSERT_EQ(datagrams.size(), 18u) << "two skeleton frames and one tracker frame per tick";
    for (size_t i = 0; i < datagrams.size(); ++i) {
        SCOPED_TRACE(i);
        const bool trackerTurn = i % 3 == 2;
        ASSERT_EQ(firstWord(datagrams[i]), trackerTurn ? 0xAAFF : 0xDDFF);
        if (!trackerTurn) continue;
        ASSERT_EQ(datagrams[i].size(), 40u + 44u * 5u);
        const auto frame = decodeTrackerFrame(datagrams[i]);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->trackerNum(), 5);
        std::vector<int32_t> ids;
        for (const auto& [id, record] : frame->trackerDatas()) ids.push_back(id);
        EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    }
}

TEST(HostsimTrackerFrames, TimeHoldsTheTimeCode)
{
    // 10:20:30.000 at 60 Hz: frame 0 of a 30 fps time code.
    const uint32_t timeCode = (30u << 27) | (10u << 22) | (20u << 16) | (30u << 10);
    struct Case {
        std::vector<std::string> time;
        uint32_t word;
    };
    const Case kCases[] = {
        {{}, timeCode}, // skeleton frames carry posture time; tracker frames the time code
        {{"--time", "timecode"}, timeCode},
        {{"--time", "none"}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.time.empty() ? "default" : c.time[1]);
        UdpPeer client;
        std::vector<std::string> arguments = {"--udp",   "127.0.0.1:" + std::to_string(client.port()),
                                              "--clock", "10:20:30",
                                              "--frames", "1",
                                              "--trackers", "2"};
        arguments.insert(arguments.end(), c.time.begin(), c.time.end());
        Hostsim hostsim(arguments);
        const std::vector<std::string> datagrams = receiveAll(hostsim, client);
        ASSERT_EQ(datagrams.size(), 2u);
        const auto frame = decodeTrackerFrame(datagrams[1]);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->timeWord(), c.word);
        EXPECT_EQ(frame->timeCode(), static_cast<double>(c.word)) << "a whole number";
    }
}

// Between consecutive frames every device moves along a circle round the room's
// vertical axis, faces the way it goes, pitches with its climb and banks 12 degrees
// into the turn, whatever Euler order the angles are written in.
TEST(HostsimTrackerFrames, DevicesCircleFacingTheirWay)
{
    constexpr uint32_t kDevices = 6;
    for (const char* order : {"YXZ", "XYZ", "ZXY", "ZYX"}) {
        SCOPED_TRACE(order);
        UdpPeer client;
        Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(client.port()), "--trackers",
                         std::to_string(kDevices), "--rotation-order", order, "--frames", "30", "--rate", "100"});
        std::vector<std::shared_ptr<const tracker::TrackerPackage>> frames;
        for (const std::string& datagram : receiveAll(hostsim, client))
            if (firstWord(datagram) == 0xAAFF) frames.push_back(decodeTrackerFrame(datagram));
        ASSERT_EQ(frames.size(), 30u);

        size_t checked = 0;
        for (size_t f = 1; f < frames.size(); ++f) {
            ASSERT_TRUE(frames[f - 1] && frames[f]);
            ASSERT_EQ(frames[f]->trackerDatas().size(), kDevices);
            for (const auto& [id, now] : frames[f]->trackerDatas()) {
                SCOPED_TRACE("frame " + std::to_string(f) + ", device " + std::to_string(id));
                const auto& before = frames[f - 1]->trackerDatas().at(id);
                const Vec p0{before.position[0], before.position[1], before.position[2]};
                const Vec p1{now.position[0], now.position[1], now.position[2]};
                const Vec step{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};

                // Where: inside and outside the walkers' 2 m circle, off the floor.
                EXPECT_GE(horizontalLength(p1), 105);
                EXPECT_LE(horizontalLength(p1), 295);
                EXPECT_GE(p1[1], 30);
                EXPECT_LE(p1[1], 200);
                // Moving: 60 to 90 cm/s at 100 Hz along the circle.
                EXPECT_GE(horizontalLength(step), 0.5);
                EXPECT_LE(horizontalLength(step), 1.0);
                const Vec radial{p0[0] / horizontalLength(p0), 0, p0[2] / horizontalLength(p0)};
                EXPECT_NEAR((step[0] * radial[0] + step[2] * radial[2]) / horizontalLength(step), 0, 0.02)
                    << "round the centre, not towards or away from it";

                // Facing: the device's +Z is its way, its +Y its top.
                const Quat q = fromEuler(order, before.euler);
                const Vec forward = rotate(q, {0, 0, 1});
                const Vec up = rotate(q, {0, 1, 0});
                const double along = (forward[0] * step[0] + forward[2] * step[2]) /
                                     (horizontalLength(forward) * horizontalLength(step));
                EXPECT_GT(along, std::cos(2 * M_PI / 180)) << "faces along its path";
                const double climb = std::atan2(step[1], horizontalLength(step));
                EXPECT_NEAR(std::asin(forward[1]), climb, 3 * M_PI / 180) << "pitches with its climb";
                EXPECT_NEAR(-(up[0] * radial[0] + up[2] * radial[2]), std::sin(12 * M_PI / 180), 0.005)
                    << "its top leans towards the centre";
                ++checked;
            }
        }
        EXPECT_EQ(checked, 29u * kDevices);

        // Going both ways round: odd ids anticlockwise seen from above, even ids clockwise.
        const auto& first = frames.front()->trackerDatas();
        const auto& last = frames.back()->trackerDatas();
        for (int32_t id = 1; id <= static_cast<int32_t>(kDevices); ++id) {
            const auto& a = first.at(id).position;
            const auto& b = last.at(id).position;
            const double turn = a[2] * b[0] - a[0] * b[2]; // y of a x b: above zero is anticlockwise
            EXPECT_EQ(turn > 0, id % 2 == 1) << "device " << id;
        }
    }
}

// ---------------------------------------------------------------------------
// The request on the wire.

using TextCollector = Tavelin::test::MessageCollector<std::string>;

// The next JSON text on `connection`, or none within the timeout.
std::optional<std::string> nextMessage(const TcpConnection& connection, TextCollector& collector,
                                       std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (collector.messages.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::nullopt;
        collector.append(connection.receive(1, left));
    }
    std::string text = std::move(collector.messages.front());
    collector.messages.pop_front();
    return text;
}

bool isGreeting(const std::optional<std::string>& text)
{
    if (!text) return false;
    const json message = json::parse(*text, nullptr, false);
    return message.is_object() && message.value("Type", "") == "Notify" && message.contains("MasterInfo");
}

TEST(HostsimTrackerRequests, ListGoesBackOnTheTcpConnectionThatAsked)
{
    Hostsim hostsim({"--tcp", "127.0.0.1:0", "--trackers", "3", "--rate", "30"});
    const TcpConnection asking = connectToLoopback(hostsim.port);
    TextCollector askingMessages;
    ASSERT_TRUE(isGreeting(nextMessage(asking, askingMessages))) << hostsim.process.errors();
    const TcpConnection other = connectToLoopback(hostsim.port);
    TextCollector otherMessages;
    ASSERT_TRUE(isGreeting(nextMessage(other, otherMessages)));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        asking.send(jsonEnvelope(kListRequest));
        EXPECT_EQ(hostsim.process.readLine(), kListRequest) << "the request is printed as it came";
        EXPECT_EQ(nextMessage(asking, askingMessages), deviceList(3));
    }
    // The host answers in the turn of its loop that read the request, before the next
    // tick's frames; the other client has those frames and nothing else.
    const std::string frames = other.receive(1 << 16, 200ms);
    otherMessages.append(frames);
    EXPECT_TRUE(otherMessages.messages.empty()) << otherMessages.messages.front();
}

TEST(HostsimTrackerRequests, ListGoesBackToTheUdpAddressThatAsked)
{
    UdpPeer streamClient;
    UdpPeer asking; // not the stream's client, so it gets only answers
    Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(streamClient.port()), "--bind", "127.0.0.1:0",
                     "--trackers", "2", "--rate", "30"});
    asking.sendTo(hostsim.port, jsonEnvelope(kListRequest));
    const auto greeting = asking.receive(5s);
    ASSERT_TRUE(greeting) << hostsim.process.errors();
    TextCollector first;
    first.append(*greeting);
    ASSERT_EQ(first.messages.size(), 1u);
    EXPECT_TRUE(isGreeting(first.messages[0])) << first.messages[0];

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) asking.sendTo(hostsim.port, jsonEnvelope(kListRequest));
        EXPECT_EQ(hostsim.process.readLine(), kListRequest);
        const auto answer = asking.receive(5s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, jsonEnvelope(deviceList(2))) << "one datagram: the list in its envelope";
    }
    while (const auto datagram = streamClient.receive(0ms)) {
        TextCollector answers;
        answers.append(*datagram);
        EXPECT_TRUE(answers.messages.empty()) << answers.messages.front();
    }
}

TEST(HostsimTrackerRequests, NoRepliesSendsNoList)
{
    UdpPeer streamClient;
    UdpPeer asking;
    Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(streamClient.port()), "--bind", "127.0.0.1:0",
                     "--trackers", "2", "--no-replies"});
    asking.sendTo(hostsim.port, jsonEnvelope(kListRequest));
    // The host prints a message before it answers it, in the same turn of its loop.
    ASSERT_EQ(hostsim.process.readLine(), kListRequest);
    const auto answer = asking.receive(200ms);
    EXPECT_FALSE(answer) << "no greeting and no list";
}

// ---------------------------------------------------------------------------
// The command line.

TEST(HostsimTrackerOptions, RefusedWhereTheyCannotApply)
{
    struct Bad {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Bad kBad[] = {
        {{"--calc", "qda", "--trackers", "2"}, "--trackers applies to skeleton frames only"},
        {{"--trackers", "3", "--calc", "qdb"}, "--trackers applies to skeleton frames only"},
        {{"--trackers", "0"}, "--trackers takes a number from 1 to 32"},
        {{"--trackers", "33"}, "--trackers takes a number from 1 to 32"},
        {{"--trackers", "3x"}, "--trackers takes a number from 1 to 32"},
        {{"--trackers"}, "--trackers needs a value"},
        {{"--trackers", "1", "--trackers", "2"}, "--trackers is given twice"},
    };
    for (const Bad& bad : kBad) {
        std::vector<std::string> arguments = {"--tcp", "0"};
        arguments.insert(arguments.end(), bad.arguments.begin(), bad.arguments.end());
        std::string shown;
        for (const std::string& argument : arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        ChildProcess process(TAVELIN_HOSTSIM_PATH, arguments);
        ASSERT_EQ(process.waitForExit(), 2);
        EXPECT_NE(process.errors().find(bad.message), std::string::npos) << process.errors();
        EXPECT_EQ(process.output(), "") << "nothing on standard output";
    }
}

TEST(HostsimTrackerOptions, HelpDescribesThem)
{
    ChildProcess process(TAVELIN_HOSTSIM_PATH, {"--help"});
    ASSERT_EQ(process.waitForExit(), 0);
    for (const char* text : {"--trackers N", "tracker-1", "\"MessageReceiver\" 1"})
        EXPECT_NE(process.output().find(text), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// The library against the live stream: it asks for the list, and the tracker names and
// places the devices.

TEST(HostsimTrackerLibrary, TrackerNamesAndPlacesTheDevices)
{
    void* out = nullptr;
    ASSERT_EQ(TVLGetGenericInterface("ITVLTracker_1", &out), TVLError_None);
    auto* trackers = static_cast<ITVLTracker*>(out);

    LiveApplication app; // skeleton mode, the default
    const auto hostsim = streamTo(app, Transport::Tcp, {"--trackers", "3", "--still"});
    uint64_t tracker = 0;
    int32_t count = 0;
    float x = 0, y = 0, z = 0;
    const bool ready = WaitUntil(
        [&] {
            for (const TVLEvent_t& event : app.poll())
                if (event.eventType == TVLEvent_TrackerUpdated) tracker = event.eventData.u64[0];
            return tracker != 0 && trackers->GetDeviceCount(&count, tracker) == TVLError_None && count == 3 &&
                   trackers->GetTrackerPosition(&x, &y, &z, "tracker-1", tracker) == TVLError_None;
        },
        5s);
    ASSERT_TRUE(ready) << "tracker " << tracker << ", " << count << " devices; host: " << hostsim->process.errors();
    EXPECT_EQ(hostsim->process.readLine(), kListRequest) << "the library asked for the list";

    for (int32_t index = 0; index < 3; ++index) {
        const char* name = nullptr;
        ASSERT_EQ(trackers->GetDeviceName(index, &name, tracker), TVLError_None);
        EXPECT_STREQ(name, ("tracker-" + std::to_string(index + 1)).c_str());
    }
    const char* name = nullptr;
    EXPECT_EQ(trackers->GetDeviceName(3, &name, tracker), TVLError_NoData);

    // Devices 1 and 2 circle 110 and 155 cm from the centre, at heights of 40 and 70 cm
    // give or take 8: whatever the caller's axes and unit, their distances from the
    // room's centre keep that ratio.
    float x2 = 0, y2 = 0, z2 = 0;
    ASSERT_EQ(trackers->GetTrackerPosition(&x, &y, &z, "tracker-1", tracker), TVLError_None);
    ASSERT_EQ(trackers->GetTrackerPosition(&x2, &y2, &z2, "tracker-2", tracker), TVLError_None);
    const double ratio = std::hypot(x2, y2, z2) / std::hypot(x, y, z);
    EXPECT_GT(ratio, 1.38);
    EXPECT_LT(ratio, 1.52);
    float e0 = 0, e1 = 0, e2 = 0;
    ASSERT_EQ(trackers->GetTrackerEulerAng(&e0, &e1, &e2, "tracker-3", tracker), TVLError_None);
    EXPECT_NE(std::hypot(e0, e1, e2), 0) << "a device that banks and turns has angles";
    EXPECT_EQ(trackers->GetTrackerPosition(&x, &y, &z, "tracker-4", tracker), TVLError_NoData);

    // The devices keep moving.
    const std::array<float, 3> before{x2, y2, z2};
    EXPECT_TRUE(WaitUntil(
        [&] {
            app.poll();
            return trackers->GetTrackerPosition(&x2, &y2, &z2, "tracker-2", tracker) == TVLError_None &&
                   std::hypot(x2 - before[0], y2 - before[1], z2 - before[2]) > 0;
        },
        3s));
}

} // namespace
