// The tracker: device lists and frames combined into poses by device name, in the
// caller's convention, with the device names always agreeing with the count.
#include <Tavelin/Tavelin.h>

#include "entities/tvl_tracker.h"
#include "formats/tracker_package.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using test::TrackerFrame;

// Each call repeats the lookup by the versioned interface name. Every test reaches its tracker
// only through this interface, by passing the fixture's handle to each call.
ITVLTracker& trackers()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLTracker_1", &out), TVLError_None);
    return *static_cast<ITVLTracker*>(out);
}

// Wraps the array under the "devices" key, the only key the tracker reads as a device list; a
// message under "device" is ignored, as EachListReplacesThePreviousOne shows.
TrackerConfigPtr listOf(nlohmann::json devices)
{
    return std::make_shared<const tracker::MessagePackage>(
        std::make_shared<const nlohmann::json>(nlohmann::json{{"devices", std::move(devices)}}));
}

// Serializes the test frame and parses the bytes into a tracker package. A failed init is recorded
// as a test failure, but the package is still returned.
TrackerPackagePtr frameOf(const TrackerFrame& frame)
{
    auto made = std::make_shared<tracker::TrackerPackage>();
    const std::vector<uint8_t> bytes = frame.bytes();
    EXPECT_TRUE(made->init(bytes.data(), bytes.size()));
    return made;
}

// Each test gets its own tracker, whose handle is taken at construction. That handle is declared
// after the tracker, so it is initialized from an already built object.
class TrackerTest : public ::testing::Test {
protected:
    // With default render settings, positions and Euler angles come back exactly as sent, and
    // rotations match what the same quaternion converter gives for the sent angles.
    TrackerTest()
    {
        tracker->setConverters(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, CTVLRenderSettings()),
                               std::make_shared<CoordinateSystem>(CTVLRenderSettings()));
    }

    // Reads the count, then each name by index, and also checks that index count and index -1 give
    // NoData, so every listing checks both bounds. A null name becomes an empty string, so it
    // fails the comparison instead of crashing.
    std::vector<std::string> names()
    {
        int32_t count = 0;
        EXPECT_EQ(trackers().GetDeviceCount(&count, handle), TVLError_None);
        std::vector<std::string> listed;
        for (int32_t i = 0; i < count; ++i) {
            const char* name = nullptr;
            EXPECT_EQ(trackers().GetDeviceName(i, &name, handle), TVLError_None);
            listed.push_back(name ? name : "");
        }
        const char* name = nullptr;
        EXPECT_EQ(trackers().GetDeviceName(count, &name, handle), TVLError_NoData);
        EXPECT_EQ(trackers().GetDeviceName(-1, &name, handle), TVLError_NoData);
        return listed;
    }

    // Built with an empty sender; SendingChecksItsBytes shows that sending still returns None with
    // it.
    std::shared_ptr<CTVLTracker> tracker = makeReclaimed<CTVLTracker>(std::weak_ptr<zozud::MessageSender>());
    uint64_t handle = tracker->handle();
};

// A frame may arrive before any list: its records are kept and become readable by name once a list
// maps names to their ids.
TEST_F(TrackerTest, PosesByNameOnceTheHostHasListedTheDevices)
{
    TrackerFrame frame;
    frame.records = {{1, {10, 20, 30}, {0, 90, 0}}, {3, {-5, 0, 5}, {12.5f, 0, 0}}};
    (*tracker)(frameOf(frame));
    // Filled with 9 so that zeroing or leaving the outputs alone can be told apart.
    float p[4] = {9, 9, 9, 9};
    EXPECT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "wand", handle), TVLError_NoData);
    EXPECT_EQ(p[0], 0.0f) << "a name never listed zeroes the outputs";

    (*tracker)(listOf({{{"name", "wand"}, {"devId", 1}}, {{"name", "hat"}, {"devId", 2}},
                       {{"name", "camera"}, {"devId", 3}}}));
    // Listed names are filtered to ids present in the held frame, so "hat" (id 2) is listed by the
    // host but not reported.
    EXPECT_EQ(names(), (std::vector<std::string>{"wand", "camera"})) << "the frame carries ids 1 and 3 only";
    ASSERT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "wand", handle), TVLError_None);
    EXPECT_EQ((std::vector<float>{p[0], p[1], p[2]}), (std::vector<float>{10, 20, 30}));
    ASSERT_EQ(trackers().GetTrackerEulerAng(&p[0], &p[1], &p[2], "camera", handle), TVLError_None);
    EXPECT_EQ((std::vector<float>{p[0], p[1], p[2]}), (std::vector<float>{12.5f, 0, 0}));
    ASSERT_EQ(trackers().GetTrackerRotation(&p[0], &p[1], &p[2], &p[3], "wand", handle), TVLError_None);
    float q[4];
    // The expected quaternion comes from a converter built like the fixture's, fed the record's
    // angles (0, 90, 0), so the comparison can be exact.
    ASSERT_TRUE(BvhEuler2Quat(TVLBvhRotation_YXZ, CTVLRenderSettings())(0, 90, 0, &q[0], &q[1], &q[2], &q[3]));
    EXPECT_EQ((std::vector<float>{p[0], p[1], p[2], p[3]}), (std::vector<float>{q[0], q[1], q[2], q[3]}));
    p[0] = 9;
    EXPECT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "hat", handle), TVLError_NoData);
    EXPECT_EQ(p[0], 9.0f) << "a listed device missing from the frame leaves the outputs alone";
}

// Names come back in ascending device id, whatever order the list gives them in.
TEST_F(TrackerTest, EachListReplacesThePreviousOne)
{
    (*tracker)(listOf({{{"name", "b"}, {"devId", 2}}, {{"name", "a"}, {"devId", 1}}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"})) << "ascending id order";
    (*tracker)(listOf({{{"name", "b"}, {"devId", 2}}, {{"name", "a"}, {"devId", 1}}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"})) << "a repeated list adds nothing";
    // Entries it cannot read are left out; a message without a list changes nothing.
    (*tracker)(listOf({{{"name", "c"}, {"devId", 3}}, {{"name", 5}, {"devId", 4}}, {{"name", "d"}, {"devId", "5"}},
                       {{"name", "e"}, {"devId", 1e12}}, "x"}));
    // Of the five entries only "c" survives: the others have a non-string name, a string id, an id
    // far beyond int32, or are not objects at all.
    EXPECT_EQ(names(), (std::vector<std::string>{"c"}));
    (*tracker)(std::make_shared<const tracker::MessagePackage>(std::make_shared<const nlohmann::json>(
        nlohmann::json{{"device", nlohmann::json::array()}})));
    // The message above used the key "device", so it was not read as a list and "c" remains.
    EXPECT_EQ(names(), (std::vector<std::string>{"c"}));
    float p[3] = {};
    EXPECT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "a", handle), TVLError_NoData)
        << "names of an older list are forgotten";
}

// Only the newest frame is consulted. A name listed for an id that the newest frame lacks gives
// NoData and keeps the outputs, while a name never listed gives NoData and zeroes them.
TEST_F(TrackerTest, EveryReadFindsTheNewestFramesRecordOfExactlyThatName)
{
    // Names of every length class, some sharing beginnings or differing in one middle
    // byte, so a lookup that stops at a prefix, skips bytes or keeps the last frame's
    // records answers wrongly.
    (*tracker)(listOf({{{"name", "wand2"}, {"devId", 2}}, {{"name", "wand"}, {"devId", 1}},
                       {{"name", "wa"}, {"devId", 3}}, {{"name", "zeta"}, {"devId", 4}},
                       {{"name", "tracker-left"}, {"devId", 5}}, {{"name", "a-rather-long-device-name"}, {"devId", 6}}}));
    TrackerFrame older;
    older.records = {{1, {1, 0, 0}, {}}, {2, {2, 0, 0}, {}}, {3, {3, 0, 0}, {}},
                     {4, {4, 0, 0}, {}}, {5, {5, 0, 0}, {}}, {6, {6, 0, 0}, {}}};
    (*tracker)(frameOf(older));
    TrackerFrame newer; // drops device 2; the older frame is released with it
    newer.records = {{1, {10, 0, 0}, {}}, {3, {30, 0, 0}, {}}, {4, {40, 0, 0}, {}}, {5, {50, 0, 0}, {}},
                     {6, {60, 0, 0}, {}}};
    (*tracker)(frameOf(newer));

    // One lookup with the expected result code and the x left in the output.
    struct Case {
        const char* name;
        ETVLError error;
        float x; // the position's x on success, what is left in it otherwise
    };
    // "wand2" is listed but its id 2 is missing from the newer frame, so its 9 stays. "w",
    // "wand22", "", "zz" and the one-byte-changed names are never listed, so they read as 0.
    for (const Case& c : {Case{"wand", TVLError_None, 10}, Case{"wa", TVLError_None, 30},
                          Case{"zeta", TVLError_None, 40}, Case{"wand2", TVLError_NoData, 9},
                          Case{"w", TVLError_NoData, 0}, Case{"wand22", TVLError_NoData, 0},
                          Case{"", TVLError_NoData, 0}, Case{"zz", TVLError_NoData, 0},
                          Case{"tracker-left", TVLError_None, 50}, Case{"tracker-lXft", TVLError_NoData, 0},
                          Case{"a-rather-long-device-name", TVLError_None, 60},
                          Case{"a-rather-long-devXce-name", TVLError_NoData, 0}}) {
        float p[3] = {9, 9, 9};
        EXPECT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], c.name, handle), c.error) << c.name;
        EXPECT_EQ(p[0], c.x) << c.name;
    }

    // A new list keeps the frame's records for the ids it still names.
    (*tracker)(listOf({{{"name", "wand"}, {"devId", 4}}}));
    float p[3] = {};
    ASSERT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "wand", handle), TVLError_None);
    EXPECT_EQ(p[0], 40.0f);
}

// Converters are swapped after the frame has arrived, so conversion happens when a value is read,
// not when the frame is stored.
TEST_F(TrackerTest, TheCurrentConventionAndItsFailures)
{
    (*tracker)(listOf({{{"name", "wand"}, {"devId", 1}}}));
    TrackerFrame frame;
    frame.records = {{1, {100, 200, 300}, {0, 0, 0}}};
    (*tracker)(frameOf(frame));
    const auto unity = CTVLRenderSettings::create_unity3d_Render_Settings();
    tracker->setConverters(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, *unity),
                           std::make_shared<CoordinateSystem>(*unity));
    float p[4] = {};
    ASSERT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "wand", handle), TVLError_None);
    // The frame sent y = 200, so Unity settings turn 200 into 2.0.
    EXPECT_FLOAT_EQ(p[1], 2.0f) << "metres";

    CTVLRenderSettings xUp;
    xUp.upVector = TVLUpVector_XAxis; // no converter supports it
    tracker->setConverters(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, xUp),
                           std::make_shared<CoordinateSystem>(xUp));
    // Outputs are set to 7 to show that an unsupported convention leaves every output untouched.
    p[0] = p[1] = p[2] = p[3] = 7;
    EXPECT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "wand", handle), TVLError_Unsupported);
    EXPECT_EQ(trackers().GetTrackerRotation(&p[0], &p[1], &p[2], &p[3], "wand", handle), TVLError_Unsupported);
    EXPECT_EQ((std::vector<float>{p[0], p[1], p[2], p[3]}), (std::vector<float>{7, 7, 7, 7}));
}

// Null data or a negative length is rejected before anything is sent. Once the fixture's pointer
// is released, the same handle reports ObjectExpired instead of reaching a tracker.
TEST_F(TrackerTest, SendingChecksItsBytes)
{
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(trackers().SendMessageData(bytes, 3, handle), TVLError_None);
    EXPECT_EQ(trackers().SendMessageData(nullptr, 3, handle), TVLError_BadArgument);
    EXPECT_EQ(trackers().SendMessageData(bytes, -1, handle), TVLError_BadArgument);
    tracker.reset();
    EXPECT_EQ(trackers().SendMessageData(bytes, 3, handle), TVLError_ObjectExpired);
}

} // namespace
