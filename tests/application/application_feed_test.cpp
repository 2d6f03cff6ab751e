// Applications fed bytes by the caller (ITVLApplicationFeed): the same events, values and
// frame timing as bytes received from a host, without a socket.
#include "application/wait_feed_support.h"
#include "integration/live_application.h"
#include "testkit/loopback.h"

#include "bidirection/bidirection.h"
#include "bidirection/tvl_command.h"
#include "common/arrival_stamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// Looks the pose interface up by its registered name on every call; the tests read an avatar's
// local pose and frame timing through it.
ITVLAvatarPose& poseInterface()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLAvatarPose_1", &out), TVLError_None);
    return *static_cast<ITVLAvatarPose*>(out);
}

// An avatar's whole local pose, 60 rows.
struct LocalPose {
    // Room for 60 rows: 180 position floats, three per row, and 240 rotation floats, four per row,
    // all starting at zero.
    std::vector<float> positions = std::vector<float>(60 * 3);
    std::vector<float> rotations = std::vector<float>(60 * 4);
    // Bit for bit: rows of joints the skeleton lacks are NaN on both sides.
    bool operator==(const LocalPose& other) const
    {
        // memcmp rather than float ==, because NaN never equals itself under ==; it also tells +0
        // from -0.
        return std::memcmp(positions.data(), other.positions.data(), positions.size() * sizeof(float)) == 0 &&
               std::memcmp(rotations.data(), other.rotations.data(), rotations.size() * sizeof(float)) == 0;
    }
};

LocalPose localPoseOf(uint64_t avatar)
{
    LocalPose pose;
    // The row count goes in by pointer as the capacity of both arrays. The result is only
    // EXPECTed, so on failure the pose comes back as the call left it, zero where nothing was
    // written.
    uint32_t rows = 60;
    EXPECT_EQ(poseInterface().GetAvatarLocalPose(pose.positions.data(), pose.rotations.data(), &rows, avatar),
              TVLError_None);
    return pose;
}

// The avatars the events name, in order.
std::vector<uint64_t> updatedAvatars(const std::vector<TVLEvent_t>& events)
{
    std::vector<uint64_t> avatars;
    for (const TVLEvent_t& event : events)
        if (event.eventType == TVLEvent_AvatarUpdated) avatars.push_back(event.eventData.u64[0]);
    return avatars;
}

// A skeleton frame whose values differ from joint to joint and from one frame to the next.
std::string varyingFrame(uint32_t avatar, uint32_t frameIndex)
{
    BvhFrame frame;
    frame.avatarIndex = avatar;
    frame.frameIndex = frameIndex;
    frame.motion = indexedMotion(motionFloatCount(59, true));
    // Float i of frame f is 0.01 * (i + f). In frame 7, floats 0 and 1 are 0.07 and 0.08; in frame
    // 50, float 0 is 0.5. So any two joints, or any two frames, give different poses.
    for (size_t i = 0; i < frame.motion.size(); ++i) frame.motion[i] = 0.01f * static_cast<float>(i + frameIndex);
    const std::vector<uint8_t> bytes = frame.bytes();
    // A string, so that frames can be joined with + and cut with substr.
    return {bytes.begin(), bytes.end()};
}

class ApplicationFeed : public ::testing::Test {
protected:
    // The settings must come before opening the feed: an application without settings refuses
    // OpenApplicationFeed with TVLError_Unsupported (see FeedingNeedsAnApplicationOpenForFeeding).
    void SetUp() override
    {
        // The settings choose the stream kind (skeleton frames by default); their
        // transport is not used.
        ASSERT_EQ(app.api.application->SetApplicationSettings(app.settings, app.handle), TVLError_None);
        ASSERT_EQ(feeder.OpenApplicationFeed(app.handle), TVLError_None);
    }

    // An arrival time of 0 makes the library read its clock during the call (see
    // TheFrameTimingCarriesTheFedArrivalTime).
    ETVLError feed(const std::string& bytes, uint64_t arrivalNs = 0)
    {
        return feeder.FeedApplicationBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<uint32_t>(bytes.size()), arrivalNs, app.handle);
    }

    ITVLApplicationFeed& feeder = feedInterface();
    LiveApplication app;
};

TEST_F(ApplicationFeed, FedFramesGiveWhatTheSameBytesReceivedOverUdpGive)
{
    // Two frames, for avatars 0 and 2 with the same frame index, in one byte string: one datagram,
    // one feed.
    const std::string bytes = varyingFrame(0, 7) + varyingFrame(2, 7);

    // A second application receives the same bytes over UDP to give the reference poses. It is
    // polled for up to 3 s until both avatar updates have arrived.
    LiveApplication received;
    const uint16_t port = received.openUdp();
    UdpPeer host;
    host.sendTo(port, bytes);
    std::vector<uint64_t> overUdp;
    ASSERT_TRUE(WaitUntil([&] {
        for (uint64_t avatar : updatedAvatars(received.poll())) overUdp.push_back(avatar);
        return overUdp.size() >= 2;
    }, 3s)) << "the datagram never arrived";

    // The feed is handled within the call, so the poll that follows it needs no wait.
    ASSERT_EQ(feed(bytes), TVLError_None);
    const std::vector<TVLEvent_t> events = app.poll();
    const std::vector<uint64_t> fed = updatedAvatars(events);
    ASSERT_EQ(fed.size(), 2u);
    EXPECT_EQ(events.size(), 2u) << "nothing but the two avatars";
    // Avatars are paired by position, so the fed path and the UDP path must report their updates
    // in the same order.
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(localPoseOf(fed[i]) == localPoseOf(overUdp[i])) << "avatar " << i;
}

TEST_F(ApplicationFeed, AFrameSplitAcrossFeedsIsReassembled)
{
    const std::string frame = varyingFrame(0, 3);
    ASSERT_EQ(feed(frame), TVLError_None);
    const std::vector<uint64_t> whole = updatedAvatars(app.poll());
    ASSERT_EQ(whole.size(), 1u);
    const LocalPose expected = localPoseOf(whole[0]);

    // Cuts after 1 byte, 8 bytes, the middle, and all but the last byte. Each cut leaves both
    // pieces non-empty.
    for (const size_t cut : {size_t{1}, size_t{8}, frame.size() / 2, frame.size() - 1}) {
        SCOPED_TRACE(cut);
        // Another frame first, so the split one must be what changes the pose.
        ASSERT_EQ(feed(varyingFrame(0, 50)), TVLError_None);
        app.poll();
        ASSERT_EQ(feed(frame.substr(0, cut)), TVLError_None);
        EXPECT_TRUE(updatedAvatars(app.poll()).empty()) << "half a frame is no frame";
        ASSERT_EQ(feed(frame.substr(cut)), TVLError_None);
        const std::vector<uint64_t> avatars = updatedAvatars(app.poll());
        ASSERT_EQ(avatars.size(), 1u);
        EXPECT_EQ(avatars[0], whole[0]);
        EXPECT_TRUE(localPoseOf(avatars[0]) == expected);
    }
}

TEST_F(ApplicationFeed, TheFrameTimingCarriesTheFedArrivalTime)
{
    constexpr uint64_t kArrival = 123456789012345ull;
    ASSERT_EQ(feed(varyingFrame(0, 1), kArrival), TVLError_None);
    const std::vector<uint64_t> avatars = updatedAvatars(app.poll());
    ASSERT_EQ(avatars.size(), 1u);
    TVLFrameTiming_t timing{};
    // size is set to the struct's own size before every GetAvatarFrameTiming call here.
    timing.size = sizeof timing;
    ASSERT_EQ(poseInterface().GetAvatarFrameTiming(&timing, avatars[0]), TVLError_None);
    EXPECT_EQ(timing.arrivalNs, kArrival);
    EXPECT_EQ(timing.frameIndex, 1u);

    // 0 takes the clock's reading during the call.
    const uint64_t before = monotonicNanoseconds();
    ASSERT_EQ(feed(varyingFrame(0, 2), 0), TVLError_None);
    const uint64_t after = monotonicNanoseconds();
    ASSERT_EQ(updatedAvatars(app.poll()).size(), 1u);
    timing = {};
    timing.size = sizeof timing;
    ASSERT_EQ(poseInterface().GetAvatarFrameTiming(&timing, avatars[0]), TVLError_None);
    EXPECT_GE(timing.arrivalNs, before);
    EXPECT_LE(timing.arrivalNs, after);
}

TEST_F(ApplicationFeed, ACommandFailsAsUndeliverableAndAFedReplyStillAnswersIt)
{
    const OwnedCommand command;
    // The feed-only application has no host to send to. The queued command comes back as one Error
    // event, with the code in u32[0] and the command handle in u64[1].
    ASSERT_EQ(app.api.application->QueuedServerCommand(command.handle, app.handle), TVLError_None);
    std::vector<TVLEvent_t> events = app.poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, uint32_t{TVLEvent_Error});
    EXPECT_EQ(events[0].eventData.u32[0], uint32_t{TVLError_NoDestination});
    EXPECT_EQ(events[0].eventData.u64[1], command.handle);

    // A recording holds the host's answers too: fed back, they find their command.
    std::shared_ptr<CTVLCommand> object;
    ASSERT_EQ(CTVLCommand::Manager::get()->resolve(command.handle, object), TVLError_None);
    const JSON_MESSAGE request = object->internal()->json();
    // The answer repeats the request's Command and Index. With them the fed reply is matched to
    // the same handle, and its Code of 3 can be read back.
    const JSON_MESSAGE answer = {{"Type", "Result"}, {"Command", request["Command"]}, {"Index", request["Index"]},
                                 {"Code", 3}, {"Message", "replayed"}, {"TimeStamp", 1.0}};
    ASSERT_EQ(feed(bidirection::frameText(bidirection::serialize(answer))), TVLError_None);
    events = app.poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, uint32_t{TVLEvent_CommandReply});
    EXPECT_EQ(events[0].eventData.u64[0], command.handle);
    uint32_t code = 0;
    EXPECT_EQ(commandInterface().GetCommandResultCode(&code, command.handle), TVLError_None);
    EXPECT_EQ(code, 3u);
}

TEST_F(ApplicationFeed, FeedingNeedsAnApplicationOpenForFeeding)
{
    const std::string frame = varyingFrame(0, 1);
    // A null array with a non-zero count is TVLError_BadArgument. With handle 0 it is still
    // BadArgument, not UnknownHandle, because the pointer is checked first.
    EXPECT_EQ(feeder.FeedApplicationBytes(nullptr, 4, 0, app.handle), TVLError_BadArgument);
    EXPECT_EQ(feeder.FeedApplicationBytes(nullptr, 4, 0, 0), TVLError_BadArgument) << "pointers come first";
    // An empty string still passes a non-null pointer, with size 0.
    EXPECT_EQ(feed(""), TVLError_None) << "no bytes, nothing done";
    EXPECT_TRUE(app.poll().empty());

    // Once the application is closed, every feed is refused, empty ones included.
    ASSERT_EQ(app.api.application->CloseApplication(app.handle), TVLError_None);
    EXPECT_EQ(feed(frame), TVLError_Unsupported) << "closed";
    EXPECT_EQ(feed(""), TVLError_Unsupported) << "closed, even with nothing to feed";

    // Reopening for feeding works after a close, but opening a UDP socket afterwards ends feeding
    // again.
    ASSERT_EQ(feeder.OpenApplicationFeed(app.handle), TVLError_None);
    ASSERT_EQ(feed(frame), TVLError_None);
    app.openUdp();
    EXPECT_EQ(feed(frame), TVLError_Unsupported) << "opened with a socket since";

    // Settings alone are not enough: feeding also needs OpenApplicationFeed.
    LiveApplication never;
    EXPECT_EQ(never.api.application->SetApplicationSettings(never.settings, never.handle), TVLError_None);
    EXPECT_EQ(feeder.FeedApplicationBytes(reinterpret_cast<const uint8_t*>(frame.data()),
                                          static_cast<uint32_t>(frame.size()), 0, never.handle),
              TVLError_Unsupported)
        << "never opened for feeding";

    LiveApplication withoutSettings;
    // Without settings, opening is TVLError_Unsupported. Handle 0 is TVLError_UnknownHandle.
    EXPECT_EQ(feeder.OpenApplicationFeed(withoutSettings.handle), TVLError_Unsupported);
    EXPECT_EQ(feeder.OpenApplicationFeed(0), TVLError_UnknownHandle);
}

TEST_F(ApplicationFeed, OpeningForFeedingAgainDropsWhatWasNotPolled)
{
    const std::string frame = varyingFrame(0, 1);
    // One whole frame plus the first 40 bytes of the next are fed, and nothing is polled before
    // the reopening.
    ASSERT_EQ(feed(frame + frame.substr(0, 40)), TVLError_None);
    ASSERT_EQ(feeder.OpenApplicationFeed(app.handle), TVLError_None);
    // The frame's tail alone is no frame once the head is gone with the reopening.
    ASSERT_EQ(feed(frame.substr(40)), TVLError_None);
    // This empty poll shows that reopening dropped both the whole frame's unpolled update and the
    // buffered head.
    EXPECT_TRUE(updatedAvatars(app.poll()).empty());
}

TEST_F(ApplicationFeed, FeedingOnAnotherThreadWakesAWaiter)
{
    // The wait starts before the feeding thread does. Finishing well under kLongWaitMs shows the
    // feed woke it rather than the timeout.
    BackgroundWait wait(app.handle, kLongWaitMs);
    std::thread feeding([&] { EXPECT_EQ(feed(varyingFrame(0, 1)), TVLError_None); });
    const WaitOutcome outcome = wait.finish();
    feeding.join();
    EXPECT_EQ(outcome.result, TVLError_None);
    EXPECT_TRUE(outcome.pending);
    EXPECT_LT(outcome.took, std::chrono::milliseconds(kLongWaitMs)) << "timed out instead of being woken";
    EXPECT_EQ(updatedAvatars(app.poll()).size(), 1u);
}

// The feeding thread plays the network thread's part: another thread polls meanwhile.
TEST_F(ApplicationFeed, PollingWhileAnotherThreadFeeds)
{
    constexpr uint32_t kFrames = 300;
    // 300 frames, with indexes 1 to 300, fed one by one while the main thread polls.
    std::thread feeding([&] {
        for (uint32_t i = 1; i <= kFrames; ++i) EXPECT_EQ(feed(varyingFrame(0, i)), TVLError_None);
    });
    uint32_t lastIndex = 0;
    const bool sawLast = WaitUntil([&] {
        for (uint64_t avatar : updatedAvatars(app.poll())) {
            TVLFrameTiming_t timing{};
            timing.size = sizeof timing;
            EXPECT_EQ(poseInterface().GetAvatarFrameTiming(&timing, avatar), TVLError_None);
            // GE, not GT: a poll may report the same frame index again, but never an earlier one.
            EXPECT_GE(timing.frameIndex, lastIndex) << "frames are delivered in order";
            lastIndex = timing.frameIndex;
        }
        // The loop ends once frame 300 has been seen, or after 10 s.
        return lastIndex == kFrames;
    }, 10s);
    feeding.join();
    EXPECT_TRUE(sawLast) << "last frame seen: " << lastIndex;
}

// Closing while another thread feeds is the caller's mistake, but it must not break the
// application: each feed is processed whole or answers that the application is closed.
TEST_F(ApplicationFeed, ClosingWhileAnotherThreadFeedsIsSafe)
{
    std::atomic<bool> closed{false};
    std::atomic<int> refused{0};
    std::thread feeding([&] {
        // Feeding goes on until after the close and until at least one feed has been refused, so
        // some feeds meet the closed application.
        for (uint32_t i = 1; !closed.load() || refused.load() == 0; ++i) {
            const ETVLError result = feed(varyingFrame(0, i));
            EXPECT_TRUE(result == TVLError_None || result == TVLError_Unsupported) << result;
            if (result == TVLError_Unsupported) ++refused;
        }
    });
    // One poll before the close, so the close does not happen ahead of every feed.
    app.poll();
    ASSERT_EQ(app.api.application->CloseApplication(app.handle), TVLError_None);
    closed = true;
    feeding.join();
    // After the join, a poll must report no avatar updates, even from feeds that raced with the
    // close.
    EXPECT_TRUE(updatedAvatars(app.poll()).empty()) << "nothing stored after the close";
}

} // namespace
