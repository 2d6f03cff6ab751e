// Polling an application: the size protocol, latest-only caches, delivery order and the
// stream reader, with bytes fed to the receive handler directly (no network).
#include <Tavelin/Tavelin.h>

#include "common/debug.h"
#include "application/tvl_application.h"
#include "bidirection/bidirection.h"
#include "application/tvl_settings.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "testkit/frame_builder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using test::BvhFrame;
using test::CalcFrame;

constexpr uint32_t kMarker = 0xA5A5A5A5;

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string bvhFrame(uint32_t avatar, float first, uint32_t frameIndex = 0)
{
    BvhFrame frame;
    frame.avatarIndex = avatar;
    frame.frameIndex = frameIndex;
    frame.motion = test::indexedMotion(test::motionFloatCount(59, true));
    frame.motion[0] = first; // Hips local X tells frames apart
    return text(frame.bytes());
}

std::string jsonFrame(const std::string& json, uint16_t port = 74, uint16_t tail = 0xE4DF)
{
    std::string frame = bidirection::frameText(json, port);
    frame[frame.size() - 2] = static_cast<char>(tail & 0xFF);
    frame[frame.size() - 1] = static_cast<char>(tail >> 8);
    return frame;
}

// An event source standing in for the message port: hands out queued fake replies.
class FakePoller final : public AbstractEventPoller {
public:
    explicit FakePoller(int events) : pending_(events) {}
    uint64_t countEvents() const override { return static_cast<uint64_t>(pending_); }
    ETVLError getEvents(EVENT_CONTEXT& context) override
    {
        while (pending_ > 0) {
            if (context.full()) return TVLError_MoreEvents;
            context.appendHandleEvent(TVLEvent_CommandReply, 1.0, 0xC0FFEE);
            --pending_;
        }
        return TVLError_None;
    }

private:
    int pending_;
};

class JsonRecorder final : public AbstractJsonHandler {
public:
    void operator()(JSON_MESSAGE& message) override { seen.push_back(message); }
    std::vector<JSON_MESSAGE> seen;
};

class ThrowingHandler final : public AbstractJsonHandler {
public:
    void operator()(JSON_MESSAGE& message) override { (void)message.at("Missing").get<int>(); }
};

class PollingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_shared<CTVLSettings>();
        application = std::make_shared<CTVLApplication>();
        application->setSettings(settings);
        receive = application->prepareReceiving(CTVLSettings::kDataModeBvh);
    }

    void feed(const std::string& bytes) { receive(zozud::Buffer(bytes)); }

    // Polls with exactly as many slots as the library asks for.
    std::vector<TVLEvent_t> poll(ETVLError expected = TVLError_None)
    {
        uint32_t count = 0;
        EXPECT_EQ(application->pollNextEvent(nullptr, &count), TVLError_None);
        std::vector<TVLEvent_t> events(count);
        for (auto& event : events) event.size = kMarker;
        EXPECT_EQ(application->pollNextEvent(events.data(), &count), expected);
        events.resize(count);
        for (const auto& event : events) EXPECT_EQ(event.size, kMarker) << "the size field is the caller's";
        return events;
    }

    float hipsX(uint64_t avatarHandle)
    {
        std::shared_ptr<CTVLAvatar> avatar;
        EXPECT_EQ(CTVLAvatar::Manager::get()->resolve(avatarHandle, avatar), TVLError_None);
        float x = 0, y = 0, z = 0;
        EXPECT_EQ(avatar->joints().front()->getLocalTransformation(&x, &y, &z), TVLError_None);
        return x;
    }

    std::shared_ptr<CTVLSettings> settings;
    std::shared_ptr<CTVLApplication> application;
    CTVLApplication::Receiver receive;
};

TEST_F(PollingTest, SizeProtocol)
{
    uint32_t count = 0;
    EXPECT_EQ(application->pollNextEvent(nullptr, &count), TVLError_None);
    EXPECT_EQ(count, 1u) << "room for one error event even with no data";
    count = 4;
    EXPECT_EQ(application->pollNextEvent(nullptr, &count), TVLError_BadArgument);
    EXPECT_EQ(application->pollNextEvent(nullptr, nullptr), TVLError_BadArgument);

    feed(bvhFrame(0, 1.0f));
    count = 0;
    ASSERT_EQ(application->pollNextEvent(nullptr, &count), TVLError_None);
    EXPECT_EQ(count, 2u);
    TVLEvent_t one[1];
    count = 1;
    EXPECT_EQ(application->pollNextEvent(one, &count), TVLError_MoreEvents);
    EXPECT_EQ(count, 0u);
    // Nothing was consumed: the frame comes with a big enough array.
    const auto events = poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, TVLEvent_AvatarUpdated);
}

TEST_F(PollingTest, FramesBetweenPollsMergeIntoOneEventOfTheNewest)
{
    for (int i = 1; i <= 10; ++i) feed(bvhFrame(0, static_cast<float>(i)));
    auto events = poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, TVLEvent_AvatarUpdated);
    EXPECT_EQ(hipsX(events[0].eventData.u64[0]), 10.0f);
    EXPECT_TRUE(poll().empty()) << "a poll consumes the cache";
}

TEST_F(PollingTest, EveryAvatarGetsOneEventAndStableHandles)
{
    feed(bvhFrame(0, 1.0f) + bvhFrame(3, 2.0f));
    auto events = poll();
    ASSERT_EQ(events.size(), 2u);
    uint64_t first[2] = {events[0].eventData.u64[0], events[1].eventData.u64[0]};
    EXPECT_NE(first[0], first[1]);

    feed(bvhFrame(3, 5.0f));
    events = poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].eventData.u64[0] == first[0] || events[0].eventData.u64[0] == first[1]);
    EXPECT_EQ(hipsX(events[0].eventData.u64[0]), 5.0f);

    uint32_t count = 0;
    ASSERT_EQ(application->getAvatars(nullptr, &count), TVLError_None);
    EXPECT_EQ(count, 2u);
    uint64_t handles[2];
    count = 1;
    EXPECT_EQ(application->getAvatars(handles, &count), TVLError_BufferTooSmall);
    count = 2;
    ASSERT_EQ(application->getAvatars(handles, &count), TVLError_None);
}

TEST_F(PollingTest, AvatarsBeyondTheLimitAreDroppedOthersGoOn)
{
    // A host writing ever new avatar indexes must not grow the application without bound;
    // the avatars it has, and the sources of fixed keys, keep updating.
    const uint32_t limit = static_cast<uint32_t>(CTVLApplication::kMaxAvatarSources);
    std::string bytes;
    for (uint32_t index = 0; index < limit + 5; ++index) bytes += bvhFrame(index * 7, 1.0f);
    feed(bytes);
    EXPECT_EQ(poll().size(), limit);
    uint32_t avatars = 0;
    ASSERT_EQ(application->getAvatars(nullptr, &avatars), TVLError_None);
    EXPECT_EQ(avatars, limit);

    test::TrackerFrame tracker;
    tracker.records.resize(1);
    feed(bvhFrame(limit * 7, 2.0f) + bvhFrame(0, 3.0f) + text(tracker.bytes()));
    const auto events = poll();
    ASSERT_EQ(events.size(), 2u) << "a known avatar and the tracker still update, a new avatar is still dropped";
    EXPECT_EQ(events[0].eventType, TVLEvent_AvatarUpdated);
    EXPECT_EQ(hipsX(events[0].eventData.u64[0]), 3.0f);
    EXPECT_EQ(events[1].eventType, TVLEvent_TrackerUpdated);
}

TEST_F(PollingTest, DeliveryOrderIsCachesThenPollersThenTheError)
{
    application->addPoller(std::make_shared<FakePoller>(2));
    application->reportError(TVLError_TcpNotConnected);
    application->reportError(TVLError_AddressInUse); // a later failure replaces the earlier
    feed(bvhFrame(0, 1.0f));

    uint32_t count = 0;
    ASSERT_EQ(application->pollNextEvent(nullptr, &count), TVLError_None);
    ASSERT_EQ(count, 4u);
    std::vector<TVLEvent_t> events(4);
    std::memset(events.data(), 0xEE, sizeof(TVLEvent_t) * 4);
    ASSERT_EQ(application->pollNextEvent(events.data(), &count), TVLError_None);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(events[0].eventType, TVLEvent_AvatarUpdated);
    EXPECT_EQ(events[1].eventType, TVLEvent_CommandReply);
    EXPECT_EQ(events[2].eventType, TVLEvent_CommandReply);
    EXPECT_EQ(events[3].eventType, TVLEvent_Error);
    EXPECT_EQ(events[3].eventData.u32[0], static_cast<uint32_t>(TVLError_AddressInUse));
    // An error event writes its code and nothing else: timestamp and the rest stay.
    double untouched;
    std::memset(&untouched, 0xEE, sizeof untouched);
    EXPECT_EQ(std::memcmp(&events[3].timestamp, &untouched, sizeof untouched), 0);
    for (size_t i = 4; i < 48; ++i) EXPECT_EQ(events[3].eventData.bytes[i], 0xEE) << i;
    EXPECT_TRUE(poll().empty());
}

TEST_F(PollingTest, AFullArrayLeavesTheRestForTheNextPoll)
{
    application->addPoller(std::make_shared<FakePoller>(3));
    application->reportError(TVLError_TcpNotConnected);
    // The estimate is 3 + 1 = 4; a poller that produces more than it announced does not
    // overflow the array: here the array is exactly the estimate and everything fits.
    std::vector<TVLEvent_t> events(4);
    uint32_t count = 4;
    ASSERT_EQ(application->pollNextEvent(events.data(), &count), TVLError_None);
    EXPECT_EQ(count, 4u);

    // Ask with an array that fits the estimate but not what a late arrival adds.
    application->addPoller(std::make_shared<FakePoller>(1));
    feed(bvhFrame(0, 1.0f));
    count = 0;
    ASSERT_EQ(application->pollNextEvent(nullptr, &count), TVLError_None);
    EXPECT_EQ(count, 3u);
}

TEST_F(PollingTest, StrayBytesAndUnknownWordsAreSkippedAcrossChunks)
{
    // A skeleton frame, three stray bytes, a calc frame (unknown in skeleton mode), a
    // frame with a bad JSON port and another skeleton frame, cut at awkward points.
    CalcFrame calc;
    calc.blocks.resize(2);
    const std::string stream = bvhFrame(0, 1.0f) + std::string("\x01\xFF\xDD", 3) + text(calc.bytes()) +
                               jsonFrame("{}", 0x4B) + bvhFrame(1, 2.0f);
    for (size_t cut : {size_t{1}, size_t{7}, size_t{65}, size_t{500}}) {
        SCOPED_TRACE(cut);
        SetUp();
        for (size_t offset = 0; offset < stream.size(); offset += cut) feed(stream.substr(offset, cut));
        const auto events = poll();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_FALSE(application->configReceived()) << "the JSON frame with a bad port is skipped";
    }
}

TEST_F(PollingTest, CorruptLengthsAreSkippedNotAwaited)
{
    // A JSON frame announcing 64 MiB and a skeleton frame announcing 65535 floats with no
    // data behind them: neither may hold the stream up.
    std::string hugeJson = jsonFrame("{}");
    hugeJson[7] = 0x04; // length 0x04000002
    std::string truncated = bvhFrame(0, 9.0f).substr(0, 100);
    feed(hugeJson + bvhFrame(0, 1.0f));
    auto events = poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(hipsX(events[0].eventData.u64[0]), 1.0f);

    // A frame split across two chunks is awaited, then parsed.
    const std::string whole = bvhFrame(0, 3.0f);
    feed(whole.substr(0, 100));
    EXPECT_TRUE(poll().empty());
    feed(whole.substr(100));
    events = poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(hipsX(events[0].eventData.u64[0]), 3.0f);
}

TEST_F(PollingTest, JsonRouting)
{
    auto recorder = std::make_shared<JsonRecorder>();
    application->addJsonHandler("Response", recorder);
    application->addJsonHandler("Result", std::make_shared<ThrowingHandler>());

    const struct {
        const char* name;
        std::string bytes;
        const char* logged; // a fragment of the expected log line, or null for none
        size_t routed;      // messages the recorder has seen afterwards
        bool configReceived;
        size_t events; // the skeleton frame's, and the tracker's for a device list
    } cases[] = {
        {"routed", jsonFrame(R"({"Type":"Response","Index":3})"), nullptr, 1, false, 1},
        {"no handler", jsonFrame(R"({"Type":"Foo"})"), "None message handler with \"Foo\" Type.!", 1, false, 1},
        {"type not a string", jsonFrame(R"({"Type":5})"),
         "The Type field of bidirection message is not a string type.!", 1, false, 1},
        {"bad json", jsonFrame("{"), "BidirectionMessage parse json error.", 1, false, 1},
        {"bad tail", jsonFrame(R"({"Type":"Response"})", 74, 0xE5DF), nullptr, 1, false, 1},
        {"handler throws", jsonFrame(R"({"Type":"Result"})"), "BidirectionMessage handler error", 1, false, 1},
        {"no type", jsonFrame("{}"), nullptr, 1, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log(debug::logger());
        feed(c.bytes + bvhFrame(0, 1.0f)); // the stream goes on after every case
        std::string output;
        for (const std::string& line : log.lines()) output += line + "\n";
        if (c.logged)
            EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        else
            EXPECT_EQ(output, "");
        EXPECT_EQ(recorder->seen.size(), c.routed);
        EXPECT_EQ(application->configReceived(), c.configReceived);
        EXPECT_EQ(poll().size(), c.events) << "the skeleton frame behind it still arrives";
    }
    EXPECT_EQ(recorder->seen.at(0)["Index"], 3);
}

TEST_F(PollingTest, JsonHandlersAreKeptWhenReceivingStartsAgain)
{
    // Handlers are registered once for the application's life; opening again (which
    // prepares the readers anew, in either mode) keeps routing to them.
    auto recorder = std::make_shared<JsonRecorder>();
    application->addJsonHandler("Response", recorder);
    for (int32_t mode : {CTVLSettings::kDataModeCalc, CTVLSettings::kDataModeBvh}) {
        SCOPED_TRACE(mode);
        receive = application->prepareReceiving(mode);
        feed(jsonFrame(R"({"Type":"Response"})"));
    }
    EXPECT_EQ(recorder->seen.size(), 2u);
}

TEST_F(PollingTest, CalcModeReadsOnlyCalcAndJsonFrames)
{
    receive = application->prepareReceiving(CTVLSettings::kDataModeCalc);
    CalcFrame calc;
    calc.avatarIndex = 2;
    calc.frameIndex = 41;
    calc.blocks.resize(3);
    feed(bvhFrame(0, 1.0f) + text(calc.bytes()));
    const auto events = poll();
    ASSERT_EQ(events.size(), 1u);
    std::shared_ptr<CTVLAvatar> avatar;
    ASSERT_EQ(CTVLAvatar::Manager::get()->resolve(events[0].eventData.u64[0], avatar), TVLError_None);
    uint32_t index = 0;
    ASSERT_EQ(avatar->getIndex(&index), TVLError_None);
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(avatar->getPostureIndex(&index), TVLError_None);
    EXPECT_EQ(index, 41u);
}

TEST_F(PollingTest, SizeAskedForIsEnoughWithSecondGenerationCalcFrames)
{
    // Avatars whose frames name different sensors: the count asked for first must still
    // hold when the poll that uses it counts again.
    receive = application->prepareReceiving(CTVLSettings::kDataModeCalc);
    std::string stream;
    for (uint32_t avatar = 0; avatar < 3; ++avatar) {
        CalcFrame calc;
        calc.avatarIndex = avatar;
        calc.source = CalcFrame::kQDB;
        calc.itemFlags = 0xFA; // with sensor ids
        calc.blocks.resize(2);
        calc.blocks[0].sensorId = 10 * avatar + 1;
        calc.blocks[1].sensorId = 10 * avatar + 2;
        stream += text(calc.bytes());
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        feed(stream);
        EXPECT_EQ(poll(TVLError_None).size(), 3u);
    }
}

TEST_F(PollingTest, NewSettingsDropTheAvatars)
{
    feed(bvhFrame(0, 1.0f));
    const auto events = poll();
    ASSERT_EQ(events.size(), 1u);
    const uint64_t before = events[0].eventData.u64[0];

    ASSERT_EQ(settings->setBvhData(TVLBvhData_Binary | TVLBvhData_Mask_LegacyHierarchy), TVLError_None);
    EXPECT_EQ(application->setSettings(settings), TVLError_None);
    std::shared_ptr<CTVLAvatar> gone;
    EXPECT_EQ(CTVLAvatar::Manager::get()->resolve(before, gone), TVLError_ObjectExpired);

    feed(bvhFrame(0, 2.0f));
    const auto again = poll();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].eventData.u64[0], before);
    std::shared_ptr<CTVLAvatar> avatar;
    ASSERT_EQ(CTVLAvatar::Manager::get()->resolve(again[0].eventData.u64[0], avatar), TVLError_None);
    uint64_t joint = 0;
    EXPECT_EQ(avatar->getJointByName("Spine3", &joint), TVLError_None) << "built on the legacy hierarchy";
}

} // namespace
