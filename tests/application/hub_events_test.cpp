// Hub data in an application's polls: one event per kind and poll, in the order the
// poll reports its sources, each naming its application's receiver for the kind; the
// size estimate counts them; the newest frame wins; calc streams carry no hub frames.
#include <Tavelin/Tavelin.h>

#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "entities/ondra_hub.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;

// Copies builder bytes into a string so several frames can be concatenated and fed as one chunk.
std::string hubText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A hub frame whose every section holds one item of id 1 with first value `value`.
std::string hubFrame(float value, std::vector<uint8_t> kinds = {kHubImu, kHubRigidBody, kHubMarker, kHubPwr})
{
    HubFrame frame;
    // The timestamp follows value, so frames built with different values differ beyond their
    // items.
    frame.timestamp = static_cast<uint64_t>(value);
    for (uint8_t kind : kinds) {
        HubSection section;
        section.type = kind;
        // Each section holds one item of id 1 whose first value is value. markerX reads that value
        // back through the handle built for id 1.
        section.items = {{1, {value}}};
        frame.sections.push_back(section);
    }
    return hubText(frame.bytes());
}

std::string skeletonFrame()
{
    // The avatar index is the builder's default; this frame supplies the single AvatarUpdated
    // event in tests that append it.
    BvhFrame frame;
    frame.motion = indexedMotion(motionFloatCount(59, true));
    return hubText(frame.bytes());
}

std::string trackerFrame()
{
    TrackerFrame frame;
    // One tracker record of id 1, giving the TrackerUpdated event.
    frame.records = {{1, {}, {}}};
    return hubText(frame.bytes());
}

class HubEvents : public ::testing::Test {
protected:
    // Each App owns its own application and settings. The marker store that markerX reads is one
    // per process, shared by every App.
    struct App {
        explicit App(int32_t mode = CTVLSettings::kDataModeBvh)
        {
            auto settings = std::make_shared<CTVLSettings>();
            // Calc mode changes the settings to calc data as well as preparing the readers for
            // calc.
            if (mode == CTVLSettings::kDataModeCalc) settings->setCalcData();
            application->setSettings(settings);
            receive = application->prepareReceiving(mode);
        }
        void feed(const std::string& bytes) { receive(zozud::Buffer(bytes)); }
        // A null array with count 0 only reports the number of slots needed and consumes nothing.
        uint32_t estimate()
        {
            uint32_t count = 0;
            EXPECT_EQ(application->pollNextEvent(nullptr, &count), TVLError_None);
            return count;
        }
        // Polls with exactly as many slots as the library asks for.
        std::vector<TVLEvent_t> poll()
        {
            uint32_t count = estimate();
            std::vector<TVLEvent_t> events(count);
            EXPECT_EQ(application->pollNextEvent(events.data(), &count), TVLError_None);
            events.resize(count);
            return events;
        }
        std::shared_ptr<CTVLApplication> application = std::make_shared<CTVLApplication>();
        CTVLApplication::Receiver receive;
    };

    static std::vector<uint32_t> types(const std::vector<TVLEvent_t>& events)
    {
        std::vector<uint32_t> out;
        for (const auto& event : events) out.push_back(event.eventType);
        return out;
    }

    static float markerX()
    {
        float x = 0, y, z;
        const uint64_t marker = ondra::itemHandle(ondra::kMarkerPrefix, 1);
        EXPECT_EQ(ondra::Manager::get()->markerStore.GetMarkerPosition(&x, &y, &z, marker), TVLError_None);
        return x;
    }
};

TEST_F(HubEvents, OneEventPerKindInSourceOrderCountedByTheEstimate)
{
    App app;
    app.feed(trackerFrame() + hubFrame(1) + skeletonFrame());
    // The estimate is 7: one avatar, four hub kinds, one tracker, and one slot kept for an error
    // even though none was reported. The poll then returns 6 events.
    EXPECT_EQ(app.estimate(), 1u + 1 + 4 + 1) << "avatar, four hub kinds, tracker, one error";
    const auto events = app.poll();
    // Hub events come in the order Imu, Marker, PWR, RigidBody, not in the frame's section order
    // Imu, RigidBody, Marker, Pwr. They sit between the avatar and the tracker.
    EXPECT_EQ(types(events), (std::vector<uint32_t>{TVLEvent_AvatarUpdated, TVLEvent_OndraImuData,
                                                    TVLEvent_OndraMarkerData, TVLEvent_OndraPWRData,
                                                    TVLEvent_OndraRigidBodyData, TVLEvent_TrackerUpdated}));
    for (const auto& event : events) EXPECT_NE(event.eventData.u64[0], 0u);
    EXPECT_EQ(markerX(), 1.0f);
}

TEST_F(HubEvents, FramesBetweenPollsMergeAndEachKindKeepsItsHandle)
{
    App app;
    app.feed(hubFrame(1, {kHubMarker}));
    const auto first = app.poll();
    ASSERT_EQ(first.size(), 1u);
    app.feed(hubFrame(2, {kHubMarker}) + hubFrame(3, {kHubMarker}));
    const auto second = app.poll();
    ASSERT_EQ(second.size(), 1u);
    // Merged frames reuse the same marker handle from poll to poll.
    EXPECT_EQ(second[0].eventData.u64[0], first[0].eventData.u64[0]);
    EXPECT_EQ(markerX(), 3.0f) << "the newest frame";
    EXPECT_TRUE(app.poll().empty()) << "nothing new, no event";

    App other;
    other.feed(hubFrame(4, {kHubMarker}));
    const auto elsewhere = other.poll();
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_NE(elsewhere[0].eventData.u64[0], first[0].eventData.u64[0]) << "each application has its own";
    // The handles differ per application, yet both write the one marker store, so the value read
    // is the last polled frame's, 4.
    EXPECT_EQ(markerX(), 4.0f) << "one hub for the process: the last poll wins";
}

TEST_F(HubEvents, AnArrayOfTheEstimateAlwaysSuffices)
{
    // With every hub kind waiting, an array one short of the estimate is refused whole,
    // and the estimate itself takes everything.
    App app;
    app.feed(hubFrame(1));
    // With all four kinds the estimate is 5 (four plus the error slot), so 4 slots are offered.
    // That is refused with TVLError_MoreEvents even though exactly 4 events follow. The estimate,
    // not the number of events, sets the array size, and the refusal consumes nothing.
    uint32_t count = app.estimate() - 1;
    std::vector<TVLEvent_t> events(count);
    EXPECT_EQ(app.application->pollNextEvent(events.data(), &count), TVLError_MoreEvents);
    EXPECT_EQ(app.poll().size(), 4u);
}

TEST_F(HubEvents, ACalcStreamCarriesNoHubFrames)
{
    App app(CTVLSettings::kDataModeCalc);
    app.feed(hubFrame(1));
    // Calc mode does not read hub frames, so nothing is reported.
    EXPECT_TRUE(app.poll().empty());
}

TEST_F(HubEvents, FramesOfAvatarIndexesThatNameOtherSourcesAreDropped)
{
    // An avatar index equal to a hub or tracker key would report that source's event
    // with nothing behind it.
    for (uint32_t index : {0x77FF0000u, 0x77FF0001u, 0x77FF0003u, 0xEEEEEEEEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        App app;
        BvhFrame frame;
        frame.avatarIndex = index;
        frame.motion = indexedMotion(motionFloatCount(59, true));
        // A normal skeleton frame follows the one with the odd index, so exactly one avatar event
        // still comes.
        app.feed(hubText(frame.bytes()) + skeletonFrame());
        EXPECT_EQ(types(app.poll()), (std::vector<uint32_t>{TVLEvent_AvatarUpdated}));
        uint32_t avatars = 0;
        EXPECT_EQ(app.application->getAvatars(nullptr, &avatars), TVLError_None);
        // The dropped frame created no avatar: only the normal frame's avatar exists.
        EXPECT_EQ(avatars, 1u);
    }
    // The same holds in calc mode for a calc frame with sensor-id flags whose avatar index names
    // another source: nothing is reported.
    App calc(CTVLSettings::kDataModeCalc);
    CalcFrame frame;
    frame.avatarIndex = 0x77FF0002;
    frame.source = CalcFrame::kQDB;
    frame.itemFlags = 0xFA;
    frame.blocks.resize(1);
    calc.feed(hubText(frame.bytes()));
    EXPECT_TRUE(calc.poll().empty());
}

} // namespace
