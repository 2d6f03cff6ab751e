// Reading a parsed skeleton frame: header fields, joint channels by depth-first offset,
// reads beyond the motion block, rigid-body and grounding sections, and the flags that
// depend on the version.
#include "formats/bvh.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Tavelin::bvh::BVH_PIPE_DATA_FRAME;
using Tavelin::bvh::Package_V2;
using Tavelin::bvh::PackageBase;
using Tavelin::bvh::PackageParser;
using Tavelin::bvh::PackageT;
using Tavelin::test::BvhFrame;
using Tavelin::test::BvhGroundablePoint;
using Tavelin::test::BvhRigidBody;
using Tavelin::test::indexedMotion;
using Tavelin::test::motionFloatCount;
using Tavelin::test::versionWord;

using Bytes = std::vector<uint8_t>;

// indexedMotion only yields values i + 0.25 with i >= 0, so finding this value shows that the
// output was not written.
constexpr float kUntouchedAngle = -999.0f;

// The parser hands each complete frame to the callback. The expected return value checks that it
// consumed exactly the frame and left the padding byte. If no frame is delivered, the result is
// null, which each test asserts against.
std::shared_ptr<const PackageBase> parseOne(const Bytes& bytes)
{
    std::shared_ptr<const PackageBase> frame;
    PackageParser parser([&frame](std::shared_ptr<const PackageBase> parsed) { frame = std::move(parsed); });
    // A trailing byte, so that even a frame of header size alone parses.
    Bytes padded = bytes;
    padded.push_back(0);
    EXPECT_EQ(parser.parse(padded.data(), padded.size()), bytes.size());
    return frame;
}

std::shared_ptr<const PackageBase> parseOne(const BvhFrame& frame)
{
    return parseOne(frame.bytes());
}

// versionWord packs its four parts high byte first, so (1, 0, 3, 9) reads back as 0x01000309. Only
// version 2 frames carry the extended header, and asV2's data header is that same header.
TEST(BvhFrame, HeaderFieldsOfBothGenerations)
{
    BvhFrame legacy;
    legacy.version = versionWord(1, 0, 3, 9);
    legacy.avatarIndex = 0x01020304;
    legacy.avatarName = "Legacy";
    legacy.withDisplacement = false;
    legacy.motion = indexedMotion(9);
    auto old = parseOne(legacy);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->version(), 0x01000309u);
    EXPECT_EQ(old->avatarIndex(), 0x01020304u);
    EXPECT_STREQ(old->avatarName(), "Legacy");
    EXPECT_EQ(old->dataCount(), 9u);
    // The legacy frame is built without displacement, so only Hips carries a translation.
    EXPECT_FALSE(old->hasTransformation(JointTag_RightUpLeg));

    BvhFrame extended;
    extended.version = versionWord(2, 1, 0, 3);
    extended.avatarIndex = 0xA0B0C0D0;
    extended.avatarName = "Extended";
    extended.motion = indexedMotion(300);
    extended.frameIndex = 0x11223344;
    extended.timeCode = 0x55667788;
    extended.frameFlags = 0x80000001;
    auto current = parseOne(extended);
    ASSERT_TRUE(current && current->extendedHeader());
    EXPECT_EQ(current->version(), 0x02010003u);
    EXPECT_EQ(current->avatarIndex(), 0xA0B0C0D0u);
    EXPECT_STREQ(current->avatarName(), "Extended");
    EXPECT_EQ(current->dataCount(), 300u);
    EXPECT_TRUE(current->hasTransformation(JointTag_RightUpLeg));
    EXPECT_EQ(current->extendedHeader()->frameIndex, 0x11223344u);
    EXPECT_EQ(current->extendedHeader()->timeCode, 0x55667788u);
    EXPECT_EQ(current->extendedHeader()->frameFlags, 0x80000001u);
    EXPECT_EQ(current->asV2()->dataHeader(), current->extendedHeader());
}

TEST(BvhFrame, NameWithoutNulIsReadAsThirtyTwoCharacters)
{
    // The name field holds exactly 32 characters here, with no room for a terminator, so a reader
    // that looked for a NUL would run into the bytes that follow.
    const std::string full(32, 'N');
    for (uint32_t version : {versionWord(1, 0, 0, 0), versionWord(2, 0, 0, 0)}) {
        SCOPED_TRACE(version);
        BvhFrame frame;
        frame.version = version;
        frame.avatarName = full;
        frame.frameIndex = 0x41414141; // nonzero bytes right after the extended header's name
        frame.motion = indexedMotion(6);
        Bytes bytes = frame.bytes();
        // Bytes 54 to 61 are overwritten with 'L' in both versions, so a name read past 32
        // characters would pick them up.
        std::memset(bytes.data() + 54, 'L', 8); // and after the legacy header's
        auto parsed = parseOne(bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(std::string(parsed->avatarName()), full);
    }
}

// With displacement every joint has 6 channels. Without it only Hips keeps 6 (translation plus
// angles), and every other joint has 3, so it reports no transformation.
TEST(BvhFrame, ChannelCountsByDisplacement)
{
    const struct {
        bool withDisplacement;
        ETVLJointTag tag;
        int channels;
    } cases[] = {
        {true, JointTag_Hips, 6},        {false, JointTag_Hips, 6},
        {true, JointTag_RightUpLeg, 6},  {false, JointTag_RightUpLeg, 3},
        {true, JointTag_LeftHandPinky3, 6}, {false, JointTag_LeftHandPinky3, 3},
        {true, JointTag_Spine3, 6},      {false, JointTag_Spine3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + (c.withDisplacement ? " with" : " without") + " displacement");
        BvhFrame frame;
        frame.withDisplacement = c.withDisplacement;
        frame.motion = indexedMotion(6);
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->numberOfChannels(c.tag), c.channels);
        EXPECT_EQ(parsed->hasTransformation(c.tag), c.channels == 6);
    }
}

// With displacement, the joint at offset k has its translation at 6k and its angles at 6k + 3; for
// offset 58 that is 348 and 351. Without displacement, Hips takes floats 0 to 5 and a later joint
// k has only angles at 3k + 3, so 1 gives 6, 2 gives 9 and 58 gives 177.
TEST(BvhFrame, JointChannelsFollowDepthFirstOffsets)
{
    // indexedMotion makes float i equal to i + 0.25, so each value names its index.
    const struct {
        bool withDisplacement;
        uint64_t offset;
        ETVLJointTag tag;
        uint32_t firstAngle;
        ETVLError translation;
        uint32_t firstTranslation;
    } cases[] = {
        {true, 0, JointTag_Hips, 3, TVLError_None, 0},
        {true, 1, JointTag_RightUpLeg, 9, TVLError_None, 6},
        {true, 58, JointTag_LeftHandPinky3, 351, TVLError_None, 348},
        {false, 0, JointTag_Hips, 3, TVLError_None, 0},
        {false, 1, JointTag_RightUpLeg, 6, TVLError_NoTransformation, 0},
        {false, 2, JointTag_RightLeg, 9, TVLError_NoTransformation, 0},
        {false, 58, JointTag_LeftHandPinky3, 177, TVLError_NoTransformation, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + (c.withDisplacement ? " with" : " without"));
        BvhFrame frame;
        frame.withDisplacement = c.withDisplacement;
        // The block is sized for all 59 joints: 354 floats with displacement, 180 without.
        frame.motion = indexedMotion(motionFloatCount(59, c.withDisplacement));
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);

        float angles[3] = {kUntouchedAngle, kUntouchedAngle, kUntouchedAngle};
        ASSERT_EQ(parsed->eulerAngles(c.offset, c.tag, angles), TVLError_None);
        EXPECT_EQ(angles[0], c.firstAngle + 0.25f);
        EXPECT_EQ(angles[1], c.firstAngle + 1.25f);
        EXPECT_EQ(angles[2], c.firstAngle + 2.25f);

        float xyz[3] = {kUntouchedAngle, kUntouchedAngle, kUntouchedAngle};
        ASSERT_EQ(parsed->translation(c.offset, c.tag, xyz), c.translation);
        if (c.translation == TVLError_None) {
            EXPECT_EQ(xyz[0], c.firstTranslation + 0.25f);
            EXPECT_EQ(xyz[2], c.firstTranslation + 2.25f);
        } else {
            // When there is no translation channel, the output must not be written at all.
            EXPECT_EQ(xyz[0], kUntouchedAngle);
        }
    }
}

// A read succeeds only if its whole three-float group lies inside the block. The huge offset times
// the channel count wraps around in 64 bits, so the test checks that such an index never lands
// inside a small block.
TEST(BvhFrame, ChannelsBeyondTheMotionBlockAreNoData)
{
    const uint64_t huge = std::numeric_limits<uint64_t>::max() / 2;
    const struct {
        const char* name;
        bool withDisplacement;
        size_t floats;
        uint64_t offset;
        ETVLError angles;
        ETVLError translation;
    } cases[] = {
        {"root in an empty block", true, 0, 0, TVLError_NoData, TVLError_NoData},
        {"root, one angle short", true, 5, 0, TVLError_NoData, TVLError_None},
        {"root, exactly covered", true, 6, 0, TVLError_None, TVLError_None},
        // Joint 1's translation (6..8) fits in 10 floats, its angles (9..11) do not.
        {"joint 1, translation only", true, 10, 1, TVLError_NoData, TVLError_None},
        {"joint 1 without displacement, short", false, 8, 1, TVLError_NoData, TVLError_NoTransformation},
        {"joint 1 without displacement, covered", false, 9, 1, TVLError_None, TVLError_NoTransformation},
        {"offset past any block", true, 354, huge, TVLError_NoData, TVLError_NoData},
        {"offset past any block, without", false, 180, huge, TVLError_NoData, TVLError_NoTransformation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BvhFrame frame;
        frame.withDisplacement = c.withDisplacement;
        frame.motion = indexedMotion(c.floats);
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);
        // The tag and the offset are passed separately, so every non-zero offset, the huge one
        // included, is read as RightUpLeg.
        const ETVLJointTag tag = c.offset == 0 ? JointTag_Hips : JointTag_RightUpLeg;

        float angles[3] = {kUntouchedAngle, kUntouchedAngle, kUntouchedAngle};
        EXPECT_EQ(parsed->eulerAngles(c.offset, tag, angles), c.angles);
        if (c.angles != TVLError_None) {
            EXPECT_EQ(angles[0], kUntouchedAngle);
        }
        float xyz[3] = {kUntouchedAngle, kUntouchedAngle, kUntouchedAngle};
        EXPECT_EQ(parsed->translation(c.offset, tag, xyz), c.translation);
        if (c.translation != TVLError_None) {
            EXPECT_EQ(xyz[0], kUntouchedAngle);
        }
    }
}

// A range passes when first + count <= 10. An empty range at the very end (10, 0) passes, while
// one starting past it (11, 0) fails.
TEST(BvhFrame, MotionFloatsChecksTheWholeRange)
{
    BvhFrame frame;
    frame.motion = indexedMotion(10);
    auto parsed = parseOne(frame);
    ASSERT_TRUE(parsed);
    float out[10] = {};
    EXPECT_TRUE(parsed->motionFloats(0, 10, out));
    EXPECT_EQ(out[9], 9.25f);
    EXPECT_TRUE(parsed->motionFloats(10, 0, out));
    EXPECT_FALSE(parsed->motionFloats(1, 10, out));
    EXPECT_FALSE(parsed->motionFloats(11, 0, out));
    // first + count wraps around: must not pass as a small range.
    EXPECT_FALSE(parsed->motionFloats(2, std::numeric_limits<uint64_t>::max(), out));
    EXPECT_FALSE(parsed->motionFloats(std::numeric_limits<uint64_t>::max(), 2, out));
}

TEST(BvhFrame, RigidBodyRecordsDecode)
{
    BvhFrame frame;
    frame.version = versionWord(2, 0, 0, 0);
    frame.motion = indexedMotion(12);
    frame.rigidBodies = {
        {7, 145, -2, {1.5f, -2.5f, 3.5f}, {0.1f, 0.2f, 0.3f, 0.9f}},
        {-4, 0xFFFFFFFF, 3, {10.f, 20.f, 30.f}, {-0.5f, 0.5f, -0.5f, 0.5f}},
    };
    auto parsed = parseOne(frame);
    ASSERT_TRUE(parsed && parsed->asV2());
    const auto bodies = parsed->asV2()->getRigidBodyDatas();
    ASSERT_EQ(bodies.count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto record = bodies.at(i);
        const BvhRigidBody& expected = frame.rigidBodies[i];
        ASSERT_TRUE(record);
        EXPECT_EQ(record->id, expected.id);
        EXPECT_EQ(record->jointIndex, expected.jointIndex);
        EXPECT_EQ(record->status, expected.status);
        EXPECT_EQ(record->position, expected.position);
        EXPECT_EQ(record->rotation, expected.rotation);
    }
    // at() past the last record returns an empty result, even for the largest index, rather than
    // reading beyond the section.
    EXPECT_FALSE(bodies.at(2));
    EXPECT_FALSE(bodies.at(std::numeric_limits<uint64_t>::max()));
    EXPECT_FALSE(parsed->asV2()->hasGroundingInfo());
    EXPECT_EQ(parsed->asV2()->groundablePoints().count(), 0u);
    EXPECT_EQ(parsed->asV2()->groundingBones().count(), 0u);
}

TEST(BvhFrame, GroundingSectionsDecode)
{
    BvhFrame frame;
    frame.version = versionWord(2, 1, 0, 4);
    frame.motion = indexedMotion(12);
    frame.rigidBodies.resize(1);
    frame.frameFlags = BvhFrame::kFlagGrounding;
    frame.grounding = true;
    frame.groundablePoints.resize(2);
    for (size_t j = 0; j < 2; ++j) {
        frame.groundablePoints[j].boneIndex = static_cast<uint32_t>(3 + 3 * j);
        frame.groundablePoints[j].pointInfo = static_cast<uint32_t>(0xC0DE0000 + j);
        // Values 100 * j + p + 0.5 differ across both records and all 30 slots, so a shifted or
        // swapped read fails.
        for (size_t p = 0; p < 30; ++p) frame.groundablePoints[j].points[p] = static_cast<float>(100 * j + p) + 0.5f;
    }
    frame.groundingBones = {3, 6, 3};
    auto parsed = parseOne(frame);
    ASSERT_TRUE(parsed && parsed->asV2());
    const Package_V2& v2 = *parsed->asV2();
    ASSERT_TRUE(v2.hasGroundingInfo());

    const auto points = v2.groundablePoints();
    ASSERT_EQ(points.count(), 2u);
    for (uint32_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        const auto record = points.at(j);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->boneIndex, frame.groundablePoints[j].boneIndex);
        EXPECT_EQ(record->pointInfo, frame.groundablePoints[j].pointInfo);
        EXPECT_EQ(record->points, frame.groundablePoints[j].points);
    }
    EXPECT_FALSE(points.at(2));

    const auto bones = v2.groundingBones();
    ASSERT_EQ(bones.count(), 3u);
    EXPECT_EQ(bones.at(0)->boneIndex, 3u);
    EXPECT_EQ(bones.at(1)->boneIndex, 6u);
    EXPECT_EQ(bones.at(2)->boneIndex, 3u);
    EXPECT_FALSE(bones.at(3));
}

TEST(BvhFrame, GroundingAndPostureTimeDependOnVersionAndFlags)
{
    const uint32_t both = BvhFrame::kFlagGrounding | BvhFrame::kFlagPostureTime;
    const struct {
        const char* name;
        uint32_t version;
        uint32_t flags;
        bool grounding;
        bool postureTime;
    } cases[] = {
        {"1.1.0.0, both flags", versionWord(1, 1, 0, 0), both, false, false},
        {"2.0.0.0, both flags", versionWord(2, 0, 0, 0), both, false, false},
        {"2.1.0.2, both flags", versionWord(2, 1, 0, 2), both, false, false},
        {"2.1.0.3, both flags", versionWord(2, 1, 0, 3), both, false, true},
        {"2.1.0.3, no flags", versionWord(2, 1, 0, 3), 0, false, false},
        {"2.1.0.4, both flags", versionWord(2, 1, 0, 4), both, true, true},
        {"2.1.0.4, grounding flag", versionWord(2, 1, 0, 4), BvhFrame::kFlagGrounding, true, false},
        {"2.1.0.4, other bits", versionWord(2, 1, 0, 4), 0x3FFFFFFF, false, false},
        {"2.5.0.0, both flags", versionWord(2, 5, 0, 0), both, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BvhFrame frame;
        frame.version = c.version;
        frame.frameFlags = c.flags;
        frame.motion = indexedMotion(6);
        frame.grounding = c.grounding; // sections only where a reader will look for them
        // One bone, so the count read back shows whether the grounding section was parsed.
        frame.groundingBones = {5};
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->hasPostureTime(), c.postureTime);
        const bool grounding = parsed->asV2() && parsed->asV2()->hasGroundingInfo();
        EXPECT_EQ(grounding, c.grounding);
        if (parsed->asV2()) {
            // The reader reports zero bones whenever grounding does not apply.
            EXPECT_EQ(parsed->asV2()->groundingBones().count(), c.grounding ? 1u : 0u);
        }
    }
}

// The buffer is one byte short, so init fails and every accessor reads as empty: length 0, no
// motion data, an empty name and no rigid bodies. Reads then give NoData.
TEST(BvhFrame, FailedInitLeavesAnEmptyFrame)
{
    BvhFrame source;
    source.version = versionWord(2, 0, 0, 0);
    source.motion = indexedMotion(6);
    source.rigidBodies.resize(1);
    const Bytes bytes = source.bytes();

    Package_V2 frame;
    EXPECT_FALSE(frame.init(bytes.data(), bytes.size() - 1));
    EXPECT_EQ(frame.length(), 0u);
    EXPECT_EQ(frame.dataCount(), 0u);
    EXPECT_EQ(frame.motionData(), nullptr);
    EXPECT_STREQ(frame.avatarName(), "");
    EXPECT_EQ(frame.getRigidBodyDatas().count(), 0u);
    float angles[3];
    EXPECT_EQ(frame.eulerAngles(0, JointTag_Hips, angles), TVLError_NoData);

    // The same object can be initialized again after a failure, and then it reflects the full
    // buffer.
    EXPECT_TRUE(frame.init(bytes.data(), bytes.size()));
    EXPECT_EQ(frame.length(), bytes.size());
    EXPECT_EQ(frame.getRigidBodyDatas().count(), 1u);

    PackageT<BVH_PIPE_DATA_FRAME, 0> legacy;
    // A legacy package given a 63-byte buffer also fails and stays at length 0.
    EXPECT_FALSE(legacy.init(bytes.data(), 63));
    EXPECT_EQ(legacy.length(), 0u);
}

} // namespace
