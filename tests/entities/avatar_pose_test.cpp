// Whole-skeleton reads through ITVLAvatarPose: every row is what the joint read of its
// tag answers, bit for bit, in every render convention and skeleton, NaN exactly where
// that read fails; the count protocol; the handle codes; the frame timing record.
#include <Tavelin/Tavelin.h>

#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using test::BvhFrame;

constexpr uint32_t kRows = TVL_AVATAR_POSE_ROWS;

template <class Interface>
Interface* interfaceNamed(const char* name)
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface(name, &out), TVLError_None) << name;
    return static_cast<Interface*>(out);
}

std::shared_ptr<CTVLAvatar> avatarIn(const CTVLRenderSettings& render, bool legacy)
{
    auto avatar = makeReclaimed<CTVLAvatar>(legacy);
    avatar->setBvhEuler2Quat(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, render));
    avatar->setCoordinateSystem(std::make_shared<CoordinateSystem>(render));
    return avatar;
}

void applyFrame(CTVLAvatar& avatar, const BvhFrame& frame)
{
    const std::vector<uint8_t> bytes = frame.bytes();
    std::shared_ptr<const bvh::PackageBase> parsed;
    bvh::PackageParser parser([&](std::shared_ptr<const bvh::PackageBase> made) { parsed = std::move(made); });
    ASSERT_EQ(parser.parse(bytes.data(), bytes.size()), bytes.size());
    avatar(parsed);
}

// Angles that turn every joint by a different amount about every axis, and offsets
// that differ per joint, so that a row taken from the wrong joint or composed in the
// wrong order shows.
std::vector<float> turningMotion(size_t count)
{
    std::vector<float> motion(count);
    for (size_t i = 0; i < count; ++i) motion[i] = static_cast<float>(std::fmod(37.0 * i + 11.0, 170.0) - 85.0);
    return motion;
}

bool sameBits(const float* a, const float* b, size_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }

bool allNaN(const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!std::isnan(values[i])) return false;
    return true;
}

struct PoseCase {
    const char* name;
    std::shared_ptr<CTVLRenderSettings> render;
    bool legacy;
    bool displacement;
    size_t motionFloats; // 0: the whole skeleton
    bool frame = true;   // false: no frame applied yet
};

class AvatarPoseRows : public ::testing::TestWithParam<PoseCase> {};

// The pose is read before the joints, so the joint reads also show that they find what
// the pose computed; a second avatar is read joint by joint first, leaves before roots.
TEST_P(AvatarPoseRows, EveryRowIsItsJointsReadAndNaNWhereThatFails)
{
    const PoseCase& c = GetParam();
    auto* pose = interfaceNamed<ITVLAvatarPose>("ITVLAvatarPose_1");
    auto* joints = interfaceNamed<ITVLJoint>("ITVLJoint_4");
    BvhFrame frame;
    frame.withDisplacement = c.displacement;
    frame.motion = turningMotion(c.motionFloats ? c.motionFloats : test::motionFloatCount(59, c.displacement));

    for (bool poseFirst : {true, false}) {
        SCOPED_TRACE(poseFirst ? "pose read first" : "joints read first, leaves first");
        const std::shared_ptr<CTVLAvatar> avatar = avatarIn(*c.render, c.legacy);
        if (c.frame) applyFrame(*avatar, frame);
        const uint64_t handle = avatar->handle();

        struct Reads {
            float localRotation[4], localPosition[3], globalRotation[4], globalPosition[3];
            ETVLError localRotationResult, localPositionResult, globalRotationResult, globalPositionResult;
        };
        std::vector<Reads> reads(kRows);
        std::vector<bool> present(kRows, false);
        auto readJoints = [&] {
            const auto& all = avatar->joints();
            for (auto it = all.rbegin(); it != all.rend(); ++it) {
                const uint64_t joint = (*it)->handle();
                const size_t tag = static_cast<size_t>((*it)->tag());
                Reads& r = reads[tag];
                present[tag] = true;
                float* q = r.localRotation;
                r.localRotationResult = joints->GetJointLocalRotation(&q[0], &q[1], &q[2], &q[3], joint);
                float* p = r.localPosition;
                r.localPositionResult = joints->GetJointLocalPosition(&p[0], &p[1], &p[2], joint);
                q = r.globalRotation;
                r.globalRotationResult = joints->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], joint);
                p = r.globalPosition;
                r.globalPositionResult = joints->GetJointGlobalPosition(&p[0], &p[1], &p[2], joint);
            }
        };

        std::vector<float> globalPositions(3 * kRows, 1.0f), globalRotations(4 * kRows, 1.0f);
        std::vector<float> localPositions(3 * kRows, 1.0f), localRotations(4 * kRows, 1.0f);
        uint32_t count = kRows;
        if (!poseFirst) readJoints();
        ASSERT_EQ(pose->GetAvatarGlobalPose(globalPositions.data(), globalRotations.data(), &count, handle),
                  TVLError_None);
        ASSERT_EQ(count, kRows);
        ASSERT_EQ(pose->GetAvatarLocalPose(localPositions.data(), localRotations.data(), &count, handle),
                  TVLError_None);
        if (poseFirst) readJoints();

        size_t succeeded = 0;
        for (size_t tag = 0; tag < kRows; ++tag) {
            SCOPED_TRACE("tag " + std::to_string(tag));
            const Reads& r = reads[tag];
            const struct {
                const char* what;
                bool ok;
                const float* expected;
                const float* row;
                size_t width;
            } halves[] = {
                {"local rotation", present[tag] && r.localRotationResult == TVLError_None, r.localRotation,
                 &localRotations[4 * tag], 4},
                {"local position", present[tag] && r.localPositionResult == TVLError_None, r.localPosition,
                 &localPositions[3 * tag], 3},
                {"global rotation", present[tag] && r.globalRotationResult == TVLError_None, r.globalRotation,
                 &globalRotations[4 * tag], 4},
                {"global position", present[tag] && r.globalPositionResult == TVLError_None, r.globalPosition,
                 &globalPositions[3 * tag], 3},
            };
            for (const auto& half : halves) {
                if (half.ok) {
                    ++succeeded;
                    EXPECT_TRUE(sameBits(half.row, half.expected, half.width)) << half.what;
                } else {
                    EXPECT_TRUE(allNaN(half.row, half.width)) << half.what << " failed as a joint read";
                }
            }
        }
        // The cases are chosen so that rows succeed: a pose of NaN only would prove little.
        if (c.frame) {
            EXPECT_GE(succeeded, 4 * 20u);
        }
    }
}

std::shared_ptr<CTVLRenderSettings> defaultRender() { return std::make_shared<CTVLRenderSettings>(); }

INSTANTIATE_TEST_SUITE_P(
    Skeletons, AvatarPoseRows,
    ::testing::Values(
        PoseCase{"Default", defaultRender(), false, true, 0},
        PoseCase{"Unreal4", CTVLRenderSettings::create_unreal4_Render_Settings(), false, true, 0},
        PoseCase{"Unity3D", CTVLRenderSettings::create_unity3d_Render_Settings(), false, true, 0},
        // Spine3 is the current skeleton's missing tag; Neck1 the legacy one's.
        PoseCase{"LegacyUnity3D", CTVLRenderSettings::create_unity3d_Render_Settings(), true, true, 0},
        // Only the root carries a translation: every other global position fails.
        PoseCase{"NoDisplacement", CTVLRenderSettings::create_unreal4_Render_Settings(), false, false, 0},
        // The block reaches the first 20 joints only.
        PoseCase{"ShortMotionBlock", defaultRender(), false, true, 6 * 20},
        PoseCase{"BeforeAnyFrame", defaultRender(), false, true, 0, false}),
    [](const ::testing::TestParamInfo<PoseCase>& info) { return std::string(info.param.name); });

// The count protocol, for both reads: what each call answers, what it leaves in the
// count, and whether rows were written.
TEST(AvatarPose, CountProtocol)
{
    auto* pose = interfaceNamed<ITVLAvatarPose>("ITVLAvatarPose_1");
    const std::shared_ptr<CTVLAvatar> avatar = avatarIn(CTVLRenderSettings(), false);
    BvhFrame frame;
    frame.motion = turningMotion(test::motionFloatCount(59, true));
    applyFrame(*avatar, frame);
    const uint64_t handle = avatar->handle();

    const struct {
        const char* name;
        bool positions, rotations;
        uint32_t count;
        ETVLError result;
        uint32_t countAfter;
        bool written;
    } cases[] = {
        {"size query", false, false, 0, TVLError_None, kRows, false},
        {"size query with a count", false, false, 1, TVLError_BadArgument, 1, false},
        {"one row short", true, true, kRows - 1, TVLError_BufferTooSmall, kRows - 1, false},
        {"no room at all", true, true, 0, TVLError_BufferTooSmall, 0, false},
        {"exactly the rows", true, true, kRows, TVLError_None, kRows, true},
        {"more than the rows", true, true, 1000, TVLError_None, kRows, true},
        {"positions only", true, false, kRows, TVLError_None, kRows, true},
        {"rotations only", false, true, kRows, TVLError_None, kRows, true},
    };
    using Read = ETVLError (ITVLAvatarPose::*)(float*, float*, uint32_t*, uint64_t);
    for (Read read : {&ITVLAvatarPose::GetAvatarGlobalPose, &ITVLAvatarPose::GetAvatarLocalPose}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Room beyond the rows, so that a write past them shows too.
            std::vector<float> positions(3 * 1000, -7.0f), rotations(4 * 1000, -7.0f);
            uint32_t count = c.count;
            EXPECT_EQ((pose->*read)(c.positions ? positions.data() : nullptr,
                                    c.rotations ? rotations.data() : nullptr, &count, handle),
                      c.result);
            EXPECT_EQ(count, c.countAfter);
            EXPECT_EQ(positions[0] != -7.0f, c.written && c.positions);
            EXPECT_EQ(rotations[0] != -7.0f, c.written && c.rotations);
            EXPECT_EQ(positions[3 * kRows], -7.0f);
            EXPECT_EQ(rotations[4 * kRows], -7.0f);
        }
        EXPECT_EQ((pose->*read)(nullptr, nullptr, nullptr, handle), TVLError_BadArgument);
    }
}

TEST(AvatarPose, HandlesAreResolvedAsTheAvatarInterfaceDoes)
{
    auto* pose = interfaceNamed<ITVLAvatarPose>("ITVLAvatarPose_1");
    uint64_t gone = 0;
    {
        const std::shared_ptr<CTVLAvatar> avatar = avatarIn(CTVLRenderSettings(), false);
        gone = avatar->handle();
    }
    std::vector<float> positions(3 * kRows), rotations(4 * kRows);
    TVLFrameTiming_t timing{};
    timing.size = sizeof timing;
    for (const auto& [handle, expected] : {std::pair{uint64_t{0}, TVLError_UnknownHandle},
                                           std::pair{uint64_t{0x0123456789ABCDEF}, TVLError_UnknownHandle},
                                           std::pair{gone, TVLError_ObjectExpired}}) {
        uint32_t count = kRows;
        EXPECT_EQ(pose->GetAvatarGlobalPose(positions.data(), rotations.data(), &count, handle), expected);
        EXPECT_EQ(pose->GetAvatarLocalPose(positions.data(), rotations.data(), &count, handle), expected);
        EXPECT_EQ(pose->GetAvatarFrameTiming(&timing, handle), expected);
    }
}

// What the record holds comes from the poll that applied the frame (the application's
// tests check it against real arrivals); here: when it answers at all, and the size rule.
TEST(AvatarPose, FrameTimingAnswersOnceAPollAppliedAFrame)
{
    auto* pose = interfaceNamed<ITVLAvatarPose>("ITVLAvatarPose_1");
    const std::shared_ptr<CTVLAvatar> avatar = avatarIn(CTVLRenderSettings(), false);
    const uint64_t handle = avatar->handle();
    TVLFrameTiming_t timing{};
    timing.size = sizeof timing;
    EXPECT_EQ(pose->GetAvatarFrameTiming(&timing, handle), TVLError_NoData);

    BvhFrame frame;
    frame.frameIndex = 4711;
    frame.motion = turningMotion(test::motionFloatCount(59, true));
    applyFrame(*avatar, frame);
    avatar->noteArrival({2.5, 123456789}, 3);
    avatar->noteArrival({2.75, 123456790}, 2);

    timing.size = sizeof timing - 1;
    timing.frameIndex = 1;
    EXPECT_EQ(pose->GetAvatarFrameTiming(&timing, handle), TVLError_BadArgument);
    EXPECT_EQ(timing.frameIndex, 1u) << "nothing is written for a record too small";

    // A caller built against a longer record passes its own size.
    struct Longer {
        TVLFrameTiming_t timing;
        uint64_t more;
    } longer{};
    longer.timing.size = sizeof longer;
    longer.more = 99;
    ASSERT_EQ(pose->GetAvatarFrameTiming(&longer.timing, handle), TVLError_None);
    EXPECT_EQ(longer.timing.size, sizeof longer) << "the size is the caller's";
    EXPECT_EQ(longer.timing.frameIndex, 4711u);
    EXPECT_EQ(longer.timing.arrivalNs, 123456790u);
    EXPECT_EQ(longer.timing.replacedUnread, 5u) << "counted since the avatar was made";
    EXPECT_EQ(longer.timing.timestamp, 2.75);
    EXPECT_EQ(longer.more, 99u);

    // A legacy frame carries no index.
    frame.version = test::versionWord(1, 0, 0, 0);
    applyFrame(*avatar, frame);
    ASSERT_EQ(pose->GetAvatarFrameTiming(&longer.timing, handle), TVLError_None);
    EXPECT_EQ(longer.timing.frameIndex, 0u);
}

} // namespace
