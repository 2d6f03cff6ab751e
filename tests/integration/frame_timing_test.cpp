// Frame timing end to end: frames sent on loopback, polled, and their timing records
// read through ITVLAvatarPose against the sender's own monotonic clock and counts.
#include "integration/live_application.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

uint64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

std::string indexedFrame(uint32_t avatar, uint32_t frameIndex)
{
    BvhFrame frame;
    frame.avatarIndex = avatar;
    frame.frameIndex = frameIndex;
    frame.motion.assign(motionFloatCount(59, true), 1.0f);
    const std::vector<uint8_t> bytes = frame.bytes();
    return {bytes.begin(), bytes.end()};
}

ITVLAvatarPose* poseInterface()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLAvatarPose_1", &out), TVLError_None);
    return static_cast<ITVLAvatarPose*>(out);
}

TVLFrameTiming_t timingOf(uint64_t avatar)
{
    TVLFrameTiming_t timing{};
    timing.size = sizeof timing;
    EXPECT_EQ(poseInterface()->GetAvatarFrameTiming(&timing, avatar), TVLError_None);
    return timing;
}

TEST(FrameTiming, ArrivalLiesBetweenTheSendAndThePollOnTheMonotonicClock)
{
    LiveApplication app;
    const uint16_t port = app.openUdp();
    UdpPeer host;

    const uint64_t sent = monotonicNow();
    host.sendTo(port, indexedFrame(0, 77));
    const std::vector<TVLEvent_t> events = app.pollFor(TVLEvent_AvatarUpdated);
    const uint64_t polled = monotonicNow();
    ASSERT_EQ(events.size(), 1u);

    const TVLFrameTiming_t timing = timingOf(events[0].eventData.u64[0]);
    EXPECT_GE(timing.arrivalNs, sent);
    EXPECT_LE(timing.arrivalNs, polled);
    EXPECT_EQ(timing.frameIndex, 77u);
    EXPECT_EQ(timing.replacedUnread, 0u);
    EXPECT_EQ(timing.timestamp, events[0].timestamp) << "the stamp the event carried";
}

// Over TCP the frames arrive in the order sent: once the last one (another avatar's) is
// stored, every earlier one is too, and a poll then sees exactly what was sent.
TEST(FrameTiming, ReplacedUnreadCountsTheFramesNoPollApplied)
{
    TcpListener listener;
    LiveApplication app;
    app.openTcp(listener.port());
    std::optional<TcpConnection> host = listener.accept(3s);
    ASSERT_TRUE(host) << "the library never connected";

    const auto round = [&](uint32_t first, uint32_t last) {
        std::string stream;
        for (uint32_t index = first; index <= last; ++index) stream += indexedFrame(0, index);
        stream += indexedFrame(1, last);
        host->send(stream);
        // Both avatars' frames waiting, and room for an error: everything sent is in.
        EXPECT_TRUE(WaitUntil([&] { return app.roomAsked() == 3; }, 3s));
        std::map<uint32_t, TVLFrameTiming_t> byAvatar;
        for (const TVLEvent_t& event : app.poll()) {
            if (event.eventType != TVLEvent_AvatarUpdated) continue;
            uint32_t index = 99;
            EXPECT_EQ(app.api.avatar->GetAvatarIndex(&index, event.eventData.u64[0]), TVLError_None);
            byAvatar[index] = timingOf(event.eventData.u64[0]);
        }
        return byAvatar;
    };

    std::map<uint32_t, TVLFrameTiming_t> timings = round(1, 5);
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[0].frameIndex, 5u);
    EXPECT_EQ(timings[0].replacedUnread, 4u) << "five frames between two polls, one applied";
    EXPECT_EQ(timings[1].replacedUnread, 0u);

    timings = round(6, 8);
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[0].frameIndex, 8u);
    EXPECT_EQ(timings[0].replacedUnread, 4u + 2u) << "counted since the avatar was made";
    EXPECT_EQ(timings[1].replacedUnread, 0u);
}

} // namespace
