// Calibration progress as the host reports it: the announced poses, each pose's step,
// countdown and collection progress, the current pose, and every way of reading a name
// into a caller's buffer.
#include <Tavelin/Tavelin.h>

#include "bidirection/json_members.h"
#include "bidirection/tvl_calibrate_motion_progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace Tavelin;

// Looks the interface up by its versioned name on every call; a failed lookup is recorded as a
// test failure, and the returned table is then used for each query below.
ITVLCalibrateMotionProgress& api()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLCalibrateMotionProgress_1", &out), TVLError_None);
    return *static_cast<ITVLCalibrateMotionProgress*>(out);
}

// Builds a PreparePoses message whose Poses array keeps the given order. Sending it announces the
// pose list, and each announced pose then reads step 0.
JSON_MESSAGE poses(std::initializer_list<const char*> names)
{
    JSON_MESSAGE list = JSON_MESSAGE::array();
    for (const char* name : names) list.push_back(name);
    return {{"Type", "Progress"}, {"ExtraType", "PreparePoses"}, {"Poses", list}};
}

// The countdown is a JSON value, not a number, so the refusal cases can pass text or values that
// do not fit a uint32.
JSON_MESSAGE prepare(const char* pose, JSON_MESSAGE countdown)
{
    return {{"Type", "Progress"}, {"ExtraType", "PreparePose"}, {"Pose", pose}, {"Countdown", countdown}};
}

// The progress is also a JSON value, so fractions and infinity can reach the parser.
JSON_MESSAGE collect(const char* pose, JSON_MESSAGE progress)
{
    return {{"Type", "Progress"}, {"ExtraType", "PoseCollect"}, {"Pose", pose}, {"Progress", progress}};
}

class ProgressTest : public ::testing::Test {
protected:
    // The object is made directly, and the interface reaches it only through the handle. The
    // fixture's shared_ptr is what keeps that handle resolving, as HandlesOutliveNothing shows.
    // `value` is the output slot that every query reuses.
    ProgressTest() : progress(std::make_shared<CTVLCalibrateMotionProgress>()), handle(progress->handle()) {}

    std::shared_ptr<CTVLCalibrateMotionProgress> progress;
    uint64_t handle;
    uint32_t value = 0;
};

TEST_F(ProgressTest, PosesStepsCountdownsAndTheCurrentPose)
{
    // Right after the poses are announced, each pose is at step 0 with neither a countdown nor a
    // progress yet. An unannounced name such as "C" reads NoData.
    progress->update(poses({"A", "B"}));
    ASSERT_EQ(api().GetCalibrateMotionProgressCountOfSupportPoses(&value, handle), TVLError_None);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(api().GetCalibrateMotionProgressStepOfPose(&value, "A", handle), TVLError_None);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(api().GetCalibrateMotionProgressCountdownOfPose(&value, "A", handle), TVLError_NoData);
    EXPECT_EQ(api().GetCalibrateMotionProgressProgressOfPose(&value, "A", handle), TVLError_NoData);
    EXPECT_EQ(api().GetCalibrateMotionProgressStepOfPose(&value, "C", handle), TVLError_NoData);
    uint32_t length = 0;
    // A null name with length 0 is the size-query form. It still answers NoData because no pose
    // has been prepared, so there is no current pose.
    EXPECT_EQ(api().GetCalibrateMotionProgressStepOfCurrentPose(&value, nullptr, &length, handle), TVLError_NoData);

    // Preparing "B" moves it to step 1, stores its countdown of 3 and makes it the current pose.
    progress->update(prepare("B", 3));
    ASSERT_EQ(api().GetCalibrateMotionProgressStepOfPose(&value, "B", handle), TVLError_None);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(api().GetCalibrateMotionProgressCountdownOfPose(&value, "B", handle), TVLError_None);
    EXPECT_EQ(value, 3u);
    // The buffer holds 8 bytes, and "B" needs 2 with its zero. The length passed in is 8 and is
    // still 8 afterwards, not 1.
    char name[8] = {};
    length = sizeof name;
    ASSERT_EQ(api().GetCalibrateMotionProgressCountdownOfCurrentPose(&value, name, &length, handle), TVLError_None);
    EXPECT_EQ(value, 3u);
    EXPECT_STREQ(name, "B");
    EXPECT_EQ(length, sizeof name) << "the length keeps the buffer's size";

    // Collecting moves "B" to step 2. The progress 50.7 is read back as 50.
    progress->update(collect("B", 50.7));
    ASSERT_EQ(api().GetCalibrateMotionProgressStepOfPose(&value, "B", handle), TVLError_None);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(api().GetCalibrateMotionProgressProgressOfCurrentPose(&value, name, &length, handle), TVLError_None);
    EXPECT_EQ(value, 50u) << "a floating value is truncated";

    // A new list replaces every value; the current pose may now point past it.
    progress->update(poses({"Z"}));
    // The new list restarts every pose at step 0, so "Z" reads 0.
    ASSERT_EQ(api().GetCalibrateMotionProgressStepOfPose(&value, "Z", handle), TVLError_None);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(api().GetCalibrateMotionProgressStepOfCurrentPose(&value, name, &length, handle), TVLError_NoData);
}

TEST_F(ProgressTest, MessagesItCannotUseChangeNothing)
{
    // This state, one pose "A" with a countdown of 2, is the baseline that every refused message
    // must leave as it was.
    progress->update(poses({"A"}));
    progress->update(prepare("A", 2));
    const struct {
        const char* name;
        JSON_MESSAGE message;
    } cases[] = {
        {"no extra type", {{"Type", "Progress"}}},
        {"unknown extra type", {{"Type", "Progress"}, {"ExtraType", "Dance"}}},
        {"poses not a list", {{"Type", "Progress"}, {"ExtraType", "PreparePoses"}, {"Poses", "A"}}},
        {"a pose name not text", {{"Type", "Progress"}, {"ExtraType", "PreparePoses"}, {"Poses", {"B", 3}}}},
        {"pose not announced", prepare("Q", 1)},
        {"countdown missing", {{"Type", "Progress"}, {"ExtraType", "PreparePose"}, {"Pose", "A"}}},
        {"countdown is text", prepare("A", "5")},
        {"countdown out of range", prepare("A", 3e10)},
        {"progress infinite", collect("A", std::numeric_limits<double>::infinity())},
    };
    // Each case must throw MalformedMessage and still leave a count of 1 and A's countdown of 2.
    // So update checks the whole message before it writes anything. For example, 3e10 is above the
    // uint32 maximum of 4294967295 and is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(progress->update(c.message), bidirection::MalformedMessage);
        ASSERT_EQ(api().GetCalibrateMotionProgressCountOfSupportPoses(&value, handle), TVLError_None);
        EXPECT_EQ(value, 1u);
        ASSERT_EQ(api().GetCalibrateMotionProgressCountdownOfPose(&value, "A", handle), TVLError_None);
        EXPECT_EQ(value, 2u);
    }
}

TEST_F(ProgressTest, NamesOfSupportPoses)
{
    // Index 0 is "APose" and index 1 is "TPose", both five characters. Index 2 is past the end.
    progress->update(poses({"APose", "TPose"}));
    const struct {
        const char* name;
        bool withBuffer;
        uint32_t length;
        uint32_t index;
        ETVLError result;
        uint32_t lengthAfter;
        const char* copied; // what the buffer holds afterwards, or null
    } cases[] = {
        {"size query", false, 0, 1, TVLError_None, 5, nullptr},
        {"size query with a length", false, 3, 1, TVLError_BadArgument, 3, nullptr},
        {"size query past the end", false, 0, 2, TVLError_BadArgument, 0, nullptr},
        {"exact fit, no room for a zero", true, 5, 1, TVLError_None, 5, "TPose#"},
        {"room for the zero", true, 6, 1, TVLError_None, 5, "TPose"},
        {"too short", true, 4, 0, TVLError_BadArgument, 4, "######"},
        {"length 0", true, 0, 0, TVLError_BadArgument, 0, "######"},
        {"past the end", true, 6, 2, TVLError_BadArgument, 6, "######"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is pre-filled with '#', so bytes the call did not write still show. "TPose#"
        // means five bytes were copied and no terminator was written when the length equalled the
        // name's length.
        char buffer[7] = "######";
        uint32_t length = c.length;
        // A null buffer with length 0 asks for the size and gets 5, without the zero. A null
        // buffer with a non-zero length is refused. Unlike the current-pose read, a refused copy
        // leaves the length as passed, for example 4 stays 4.
        EXPECT_EQ(api().GetCalibrateMotionProgressNameOfSupportPose(c.withBuffer ? buffer : nullptr, &length, c.index,
                                                                    handle),
                  c.result);
        EXPECT_EQ(length, c.lengthAfter);
        if (c.copied) {
            // Only the first strlen(copied) bytes are compared, so the '#' that follows a copied
            // name is checked as part of the expected text.
            EXPECT_EQ(std::string(buffer, std::strlen(c.copied)), c.copied);
        }
    }
}

TEST_F(ProgressTest, CurrentPoseNames)
{
    progress->update(poses({"APose"}));
    // The current pose is "APose" with progress 10, which is the value each case expects to see
    // read.
    progress->update(collect("APose", 10));
    const struct {
        const char* name;
        bool withBuffer;
        uint32_t length;
        ETVLError result;
        uint32_t lengthAfter;
        const char* copied;
        bool valueRead; // false when the arguments are refused before anything is read
    } cases[] = {
        {"size query", false, 0, TVLError_None, 5, nullptr, true},
        {"size query with a length", false, 2, TVLError_BadArgument, 2, nullptr, false},
        {"too short reports the length", true, 3, TVLError_BadArgument, 5, "######", true},
        {"exact fit, no zero written", true, 5, TVLError_None, 5, "APose#", true},
        {"room for the zero", true, 6, TVLError_None, 6, "APose", true},
        {"length 0", true, 0, TVLError_BadArgument, 0, "######", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[7] = "######";
        uint32_t length = c.length;
        uint32_t value = 0;
        // When the buffer is too short, this read reports the needed length (3 becomes 5). When
        // the buffer is big enough, it keeps the buffer's size (6 stays 6), where the support-pose
        // read would give 5.
        EXPECT_EQ(api().GetCalibrateMotionProgressProgressOfCurrentPose(&value, c.withBuffer ? buffer : nullptr,
                                                                        &length, handle),
                  c.result);
        // Only the null-buffer-with-length case is refused before the value is read. In every
        // other case 10 is written even when the name copy fails.
        EXPECT_EQ(value, c.valueRead ? 10u : 0u) << "the value is read whatever happens to the name";
        EXPECT_EQ(length, c.lengthAfter);
        if (c.copied) {
            EXPECT_EQ(std::string(buffer, std::strlen(c.copied)), c.copied);
        }
    }
}

TEST_F(ProgressTest, HandlesOutliveNothing)
{
    // The handle is copied before the reset. Once the last owner is gone it reads ObjectExpired,
    // while 0, which was never issued, reads UnknownHandle.
    uint64_t stale = handle;
    progress.reset();
    EXPECT_EQ(api().GetCalibrateMotionProgressCountOfSupportPoses(&value, stale), TVLError_ObjectExpired);
    EXPECT_EQ(api().GetCalibrateMotionProgressCountOfSupportPoses(&value, 0), TVLError_UnknownHandle);
}

} // namespace
