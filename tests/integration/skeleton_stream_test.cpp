// Skeleton and calc frames end to end: a sender on loopback, the library receiving over
// UDP or TCP, and a caller polling and reading poses through the public interfaces.
#include "integration/live_application.h"
#include "common/debug.h"
#include "bidirection/bidirection.h"
#include "testkit/frame_builder.h"
#include "support/log_capture.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// Turns builder bytes into a string so several frames can be joined into one datagram or stream.
std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Every motion float is zero except hips X and one RightUpLeg value. frameIndex later shows up as
// the avatar's posture index, which the tests wait on.
std::string skeleton(uint32_t avatar, float hipsX, uint32_t frameIndex = 0)
{
    BvhFrame frame;
    frame.avatarIndex = avatar;
    frame.avatarName = "Performer" + std::to_string(avatar);
    frame.frameIndex = frameIndex;
    // Sized by motionFloatCount for 59 joints, so the frame matches a full skeleton.
    frame.motion.assign(motionFloatCount(59, true), 0.0f);
    frame.motion[0] = hipsX;
    frame.motion[6] = 10.0f; // RightUpLeg 10 cm along host X from the hips
    return text(frame.bytes());
}

struct Pose {
    float x, y, z;
};

// Finds the joint by name and reads its global position; on failure the failure is recorded and
// zeros are returned.
Pose globalPose(LiveApplication& app, uint64_t avatar, const char* joint)
{
    uint64_t handle = 0;
    EXPECT_EQ(app.api.avatar->GetAvatarJointByName(joint, &handle, avatar), TVLError_None);
    Pose pose{};
    EXPECT_EQ(app.api.joint->GetJointGlobalPosition(&pose.x, &pose.y, &pose.z, handle), TVLError_None);
    return pose;
}

TEST(SkeletonStream, UdpFramesBecomeOneEventPerAvatarPerPoll)
{
    LiveApplication app;
    const uint16_t port = app.openUdp();
    UdpPeer host;

    // Both frames share one datagram, so the library must split a datagram into several frames.
    host.sendTo(port, skeleton(0, 1.0f) + skeleton(1, 50.0f)); // two frames in one datagram
    std::vector<TVLEvent_t> events;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& event : app.poll()) events.push_back(event);
        return events.size() >= 2;
    }));
    // Exactly two: one event per avatar, not one per datagram or per frame.
    ASSERT_EQ(events.size(), 2u);

    uint32_t count = 0;
    // A null buffer with count asks only how many avatars exist.
    ASSERT_EQ(app.api.application->GetApplicationAvatars(nullptr, &count, app.handle), TVLError_None);
    EXPECT_EQ(count, 2u);
    for (const TVLEvent_t& event : events) {
        EXPECT_EQ(event.eventType, TVLEvent_AvatarUpdated);
        uint32_t index = 99;
        ASSERT_EQ(app.api.avatar->GetAvatarIndex(&index, event.eventData.u64[0]), TVLError_None);
        const Pose hips = globalPose(app, event.eventData.u64[0], "Hips");
        // Avatar index 0 was sent with hips X 1 and index 1 with 50, so each event's pose must
        // match its own avatar.
        EXPECT_EQ(hips.x, index == 0 ? 1.0f : 50.0f);
        const char* name = nullptr;
        ASSERT_EQ(app.api.avatar->GetAvatarName(&name, event.eventData.u64[0]), TVLError_None);
        EXPECT_EQ(std::string(name), "Performer" + std::to_string(index));
    }

    // Ten frames between two polls: one event, the tenth frame's pose.
    for (uint32_t i = 1; i <= 10; ++i) host.sendTo(port, skeleton(0, static_cast<float>(i), i));
    uint64_t avatar = 0;
    ASSERT_TRUE(WaitUntil([&] {
        // Wait until the tenth frame is in (the posture index says which), then poll.
        const auto polled = app.poll();
        // The last event's handle is kept. A later poll may bring no event, so avatar is not reset
        // between tries.
        for (const auto& event : polled) avatar = event.eventData.u64[0];
        uint32_t index = 0;
        // Frames arrive asynchronously, so the wait ends only when posture index 10 shows the
        // tenth frame has been applied. Hips X 10 then shows the earlier nine poses were replaced.
        return avatar && app.api.avatar->GetAvatarPostureIndex(&index, avatar) == TVLError_None && index == 10;
    }));
    EXPECT_EQ(globalPose(app, avatar, "Hips").x, 10.0f);
}

// Thirty frames sent 7 bytes at a time: the last one must end up applied, with posture index 30
// and hips X 30.
TEST(SkeletonStream, TcpStreamInSmallChunksLosesNoFrame)
{
    TcpListener listener;
    LiveApplication app;
    app.openTcp(listener.port());
    std::optional<TcpConnection> host = listener.accept(3s);
    ASSERT_TRUE(host) << "the library never connected";

    // 30 frames written 7 bytes at a time: each frame spans many reads.
    std::string stream;
    for (uint32_t i = 1; i <= 30; ++i) stream += skeleton(0, static_cast<float>(i), i);
    for (size_t offset = 0; offset < stream.size(); offset += 7) host->send(stream.substr(offset, 7));

    uint64_t avatar = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& event : app.poll()) avatar = event.eventData.u64[0];
        uint32_t index = 0;
        return avatar && app.api.avatar->GetAvatarPostureIndex(&index, avatar) == TVLError_None && index == 30;
    }));
    EXPECT_EQ(globalPose(app, avatar, "Hips").x, 30.0f);
}

// Both skeleton frames must still produce their two events, and only the unhandled message type
// may be logged.
TEST(SkeletonStream, GarbageAndBadMessagesAreSkippedOverBothTransports)
{
    // Between two skeleton frames: stray bytes, a message frame with a wrong port, one
    // with a wrong tail, and one whose type nobody handles. Sent in pieces that cut
    // through every one of them.
    std::string badPort = bidirection::frameText(R"({"Type":"Response"})", 0x4B);
    // The second frameText argument is left at its default here, unlike badPort, and the frame's
    // last byte is then overwritten.
    std::string badTail = bidirection::frameText(R"({"Type":"Response"})");
    badTail.back() = '\x01';
    const std::string stream = skeleton(0, 1.0f) + std::string("\x00\xFF\xDD\x13", 4) + badPort + badTail +
                               bidirection::frameText(R"({"Type":"Foo"})") + skeleton(1, 2.0f);

    // The same bytes go over each transport. Over UDP each 29-byte piece is a separate datagram.
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        // The capture is set up before the application so that anything logged during the run is
        // caught.
        LogCapture log(debug::logger());
        LiveApplication app;
        std::optional<TcpListener> listener;
        std::optional<TcpConnection> connection;
        std::optional<UdpPeer> peer;
        uint16_t port = 0;
        if (tcp) {
            listener.emplace();
            app.openTcp(listener->port());
            connection = listener->accept(3s);
            ASSERT_TRUE(connection);
        } else {
            port = app.openUdp();
            peer.emplace();
        }
        for (size_t offset = 0; offset < stream.size(); offset += 29) {
            const std::string piece = stream.substr(offset, 29);
            tcp ? connection->send(piece) : peer->sendTo(port, piece);
        }
        std::vector<TVLEvent_t> events;
        ASSERT_TRUE(WaitUntil([&] {
            for (const auto& event : app.poll()) events.push_back(event);
            return events.size() >= 2;
        }));
        EXPECT_EQ(events.size(), 2u);
        std::vector<std::string> lines;
        // Log lines may come after the events, so they are waited for separately.
        ASSERT_TRUE(WaitUntil([&] { return !(lines = log.lines()).empty(); }));
        ASSERT_EQ(lines.size(), 1u) << "only the unhandled type is logged";
        EXPECT_EQ(lines[0], "None message handler with \"Foo\" Type.!");
    }
}

TEST(SkeletonStream, RenderPresetsChangeWhatJointsReport)
{
    LiveApplication app;
    uint64_t unity = 0;
    // The preset is attached before opening, so the first frame is already reported with it.
    ASSERT_EQ(app.api.render->GetPreDefRenderSettings(TVLPreDefinedRenderSettings_Unity3D, &unity), TVLError_None);
    ASSERT_EQ(app.api.application->SetApplicationRenderSettings(unity, app.handle), TVLError_None);
    const uint16_t port = app.openUdp();
    UdpPeer host;
    host.sendTo(port, skeleton(0, 100.0f));
    const auto events = app.pollFor(TVLEvent_AvatarUpdated);
    ASSERT_EQ(events.size(), 1u);
    const Pose leg = globalPose(app, events[0].eventData.u64[0], "RightUpLeg");
    EXPECT_FLOAT_EQ(leg.x, -1.1f); // (100 + 10) cm, host X flipped for a left-handed frame, in metres
}

TEST(SkeletonStream, LegacyHierarchySettingBuildsTheLegacySkeleton)
{
    LiveApplication app;
    // The hierarchy value is passed as a raw cast. The result is checked only through joint names:
    // Spine3 is found and Neck1 is not.
    ASSERT_EQ(app.api.settings->SetSettingsBvhData(static_cast<ETVLBvhData>(5), app.settings), TVLError_None);
    const uint16_t port = app.openUdp();
    UdpPeer host;
    host.sendTo(port, skeleton(0, 1.0f));
    const auto events = app.pollFor(TVLEvent_AvatarUpdated);
    ASSERT_EQ(events.size(), 1u);
    uint64_t joint = 0;
    EXPECT_EQ(app.api.avatar->GetAvatarJointByName("Spine3", &joint, events[0].eventData.u64[0]), TVLError_None);
    EXPECT_EQ(app.api.avatar->GetAvatarJointByName("Neck1", &joint, events[0].eventData.u64[0]),
              TVLError_NoSuchJoint);
}

// With calc data selected, the avatar index, posture index and time code all come from the calc
// frame, not from the skeleton frame sent ahead of it.
TEST(SkeletonStream, CalcFramesFeedPostureIndexAndTime)
{
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsCalcData(app.settings), TVLError_None);
    const uint16_t port = app.openUdp();
    UdpPeer host;
    CalcFrame calc;
    calc.avatarIndex = 4;
    calc.frameIndex = 77;
    calc.source = CalcFrame::kQDA;
    calc.timeFlags = CalcFrame::kTimeCode;
    calc.frameTime = CalcFrameTime{4, 2, timeCodeWord(10, 20, 30, 12, 25)};
    // 59 default-built blocks, one per joint of a full skeleton.
    calc.blocks.resize(59);
    host.sendTo(port, skeleton(0, 1.0f) + text(calc.bytes())); // the skeleton frame is not read here
    const auto events = app.pollFor(TVLEvent_AvatarUpdated);
    ASSERT_EQ(events.size(), 1u);
    const uint64_t avatar = events[0].eventData.u64[0];
    uint32_t value[5] = {};
    // One array holds every value read back: the index (4), the posture index (77), and then the
    // five time-code fields.
    ASSERT_EQ(app.api.avatar->GetAvatarIndex(&value[0], avatar), TVLError_None);
    EXPECT_EQ(value[0], 4u);
    ASSERT_EQ(app.api.avatar->GetAvatarPostureIndex(&value[0], avatar), TVLError_None);
    EXPECT_EQ(value[0], 77u);
    ASSERT_EQ(app.api.avatar->GetAvatarPostureTimeCode(&value[0], &value[1], &value[2], &value[3], &value[4], avatar),
              TVLError_None);
    // Of the values 10, 20, 30, 12, 25 given to timeCodeWord, the first, third and fifth come back
    // in those places.
    EXPECT_EQ(value[0], 10u);
    EXPECT_EQ(value[2], 30u);
    EXPECT_EQ(value[4], 25u);
}

} // namespace
