// Avatars fed skeleton and calc frames, read through ITVLAvatar and ITVLJoint: the
// skeleton, local and global poses, render conventions, time words, rigid bodies and
// grounding.
#include <Tavelin/Tavelin.h>

#include "entities/joint_tag_queries.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "entities/tvl_rigid_body.h"
#include "formats/bvh.h"
#include "formats/calc_package.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using test::BvhFrame;
using test::CalcFrame;
using test::versionWord;

// The joint count the avatar reports in both hierarchies; the motion blocks below are sized from
// it through test::motionFloatCount.
constexpr size_t kJoints = 59;

// Runs one encoded skeleton frame through a bvh::PackageParser and returns the last package its
// callback handed over. If the callback never fires, the result is an empty pointer.
std::shared_ptr<const bvh::PackageBase> parseBvh(const std::vector<uint8_t>& bytes)
{
    std::shared_ptr<const bvh::PackageBase> parsed;
    bvh::PackageParser parser([&](std::shared_ptr<const bvh::PackageBase> frame) { parsed = std::move(frame); });
    // EXPECT rather than ASSERT because this function returns a value. A parser that stops short
    // of the end is reported, but the test still goes on with whatever was parsed.
    EXPECT_EQ(parser.parse(bytes.data(), bytes.size()), bytes.size());
    return parsed;
}

// Does for calc frames what parseBvh does for skeleton frames, through
// calc::Parser::parseWithoutCache.
std::shared_ptr<const calc::Package> parseCalc(const std::vector<uint8_t>& bytes)
{
    std::shared_ptr<const calc::Package> parsed;
    calc::Parser parser([&](std::shared_ptr<const calc::Package> frame) { parsed = std::move(frame); });
    EXPECT_EQ(parser.parseWithoutCache(bytes.data(), bytes.size()), bytes.size());
    return parsed;
}

// The host's bone number of a joint, found by asking the library's own lookup.
uint32_t hostBoneOf(ETVLJointTag tag)
{
    // Tries host bone numbers from 0 up and returns the first one that joint_tags::fromVeltrane
    // maps to the tag. If none matches, it records a failure and returns 0, so the test goes on
    // with bone 0.
    for (uint32_t host = 0; host < 146; ++host)
        if (joint_tags::fromVeltrane(host) == tag) return host;
    ADD_FAILURE() << "no host bone for tag " << tag;
    return 0;
}

// Each case gets the ITVLAvatar and ITVLJoint interfaces by name and an avatar built with default
// render settings. Every read goes through those interfaces with the current handle, so a case
// that rebuilds the avatar reads only the new one.
class AvatarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* out = nullptr;
        ASSERT_EQ(TVLGetGenericInterface("ITVLAvatar_4", &out), TVLError_None);
        avatars = static_cast<ITVLAvatar*>(out);
        ASSERT_EQ(TVLGetGenericInterface("ITVLJoint_4", &out), TVLError_None);
        joints = static_cast<ITVLJoint*>(out);
        makeAvatar(CTVLRenderSettings());
    }

    // Builds the avatar from the current legacyHierarchy value. The Euler converter (fixed to YXZ)
    // and the coordinate system both come from the same render settings, and handle is replaced,
    // so a case that changes the flag or the settings must call this again.
    void makeAvatar(const CTVLRenderSettings& render)
    {
        avatar = makeReclaimed<CTVLAvatar>(legacyHierarchy);
        avatar->setBvhEuler2Quat(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, render));
        avatar->setCoordinateSystem(std::make_shared<CoordinateSystem>(render));
        handle = avatar->handle();
    }

    // Looks a joint up by name in the current avatar. A failed lookup counts as a test failure,
    // and the function then returns the 0 that found started with.
    uint64_t joint(const char* name)
    {
        uint64_t found = 0;
        EXPECT_EQ(avatars->GetAvatarJointByName(name, &found, handle), TVLError_None) << name;
        return found;
    }

    // Encodes the frame, parses it and hands the package straight to the avatar's call operator.
    // That is the only way frames reach the avatar in these tests.
    void apply(const BvhFrame& frame) { (*avatar)(parseBvh(frame.bytes())); }

    ITVLAvatar* avatars = nullptr;
    ITVLJoint* joints = nullptr;
    bool legacyHierarchy = false;
    std::shared_ptr<CTVLAvatar> avatar;
    uint64_t handle = 0;
};

TEST_F(AvatarTest, SkeletonOfBothHierarchies)
{
    uint32_t count = 0;
    // A null buffer asks only for the count.
    ASSERT_EQ(avatars->GetAvatarJoints(nullptr, &count, handle), TVLError_None);
    EXPECT_EQ(count, kJoints);
    std::vector<uint64_t> handles(kJoints);
    // One slot short of the joint count gives BufferTooSmall.
    count = kJoints - 1;
    EXPECT_EQ(avatars->GetAvatarJoints(handles.data(), &count, handle), TVLError_BufferTooSmall);
    // A null buffer with a nonzero count gives BadArgument, not a count.
    count = 3;
    EXPECT_EQ(avatars->GetAvatarJoints(nullptr, &count, handle), TVLError_BadArgument);

    // Joints come in depth-first order, root first.
    count = kJoints;
    ASSERT_EQ(avatars->GetAvatarJoints(handles.data(), &count, handle), TVLError_None);
    uint64_t root = 0;
    ASSERT_EQ(avatars->GetAvatarRootJoint(&root, handle), TVLError_None);
    EXPECT_EQ(handles[0], root);
    // Hips' first child in depth-first order is RightUpLeg, so the right-leg chain takes the
    // motion slots right after the root.
    EXPECT_EQ(handles[1], joint("RightUpLeg"));

    uint64_t found = 0;
    // Spine3 is not in the default hierarchy, and lookups are case-sensitive: "hips" is not
    // "Hips".
    EXPECT_EQ(avatars->GetAvatarJointByName("Spine3", &found, handle), TVLError_NoSuchJoint);
    EXPECT_EQ(avatars->GetAvatarJointByName("hips", &found, handle), TVLError_NoSuchJoint);
    EXPECT_NE(joint("Neck1"), 0u);

    // The legacy hierarchy has Spine3 where the default one has Neck1, and it still has the same
    // 59 joints.
    legacyHierarchy = true;
    makeAvatar(CTVLRenderSettings());
    EXPECT_EQ(avatars->GetAvatarJointByName("Neck1", &found, handle), TVLError_NoSuchJoint);
    EXPECT_NE(joint("Spine3"), 0u);
    count = 0;
    ASSERT_EQ(avatars->GetAvatarJoints(nullptr, &count, handle), TVLError_None);
    EXPECT_EQ(count, kJoints);
}

TEST_F(AvatarTest, BeforeAnyFrameOnlyTheSkeletonAnswers)
{
    const uint64_t hand = joint("RightHand");
    float f[4];
    uint32_t u[5];
    // With no frame applied, every pose and time read answers NoData, while name, tag and child
    // count come from the skeleton alone.
    EXPECT_EQ(joints->GetJointLocalRotation(&f[0], &f[1], &f[2], &f[3], hand), TVLError_NoData);
    EXPECT_EQ(joints->GetJointLocalRotationByEuler(&f[0], &f[1], &f[2], hand), TVLError_NoData);
    EXPECT_EQ(joints->GetJointLocalPosition(&f[0], &f[1], &f[2], hand), TVLError_NoData);
    EXPECT_EQ(joints->GetJointGlobalRotation(&f[0], &f[1], &f[2], &f[3], hand), TVLError_NoData);
    EXPECT_EQ(joints->GetJointGlobalPosition(&f[0], &f[1], &f[2], hand), TVLError_NoData);
    ETVLGroundingState state{};
    EXPECT_EQ(joints->GetJointGroundingState(&state, hand), TVLError_NoData);
    EXPECT_EQ(avatars->GetAvatarIndex(&u[0], handle), TVLError_NoData);
    EXPECT_EQ(avatars->GetAvatarPostureIndex(&u[0], handle), TVLError_NoData);
    EXPECT_EQ(avatars->GetAvatarPostureTime(&u[0], &u[1], &u[2], &u[3], handle), TVLError_NoData);

    const char* name = nullptr;
    EXPECT_EQ(joints->GetJointName(&name, hand), TVLError_None);
    EXPECT_STREQ(name, "RightHand");
    ETVLJointTag tag{};
    EXPECT_EQ(joints->GetJointTag(&tag, hand), TVLError_None);
    EXPECT_EQ(tag, JointTag_RightHand);
    uint32_t children = 0;
    // A null child buffer returns the count: RightHand has five children.
    EXPECT_EQ(joints->GetJointChild(nullptr, &children, hand), TVLError_None);
    EXPECT_EQ(children, 5u);
    // Unsupported even with no frame applied.
    EXPECT_EQ(joints->GetJointDefaultLocalPosition(&f[0], &f[1], &f[2], hand), TVLError_Unsupported);
}

TEST_F(AvatarTest, LocalChannelsWithAndWithoutDisplacement)
{
    // Joint k is at depth-first position k; RightUpLeg is 1, RightLeg 2.
    BvhFrame frame;
    // The numbers below show that indexedMotion gives float i the value i + 0.25. With
    // displacement each joint owns six floats, translation first and then angles. So RightLeg (k =
    // 2) reads translation from floats 12 to 14 and angles from floats 15 to 17.
    frame.motion = test::indexedMotion(test::motionFloatCount(kJoints, true));
    apply(frame);
    float e[3], p[3];
    ASSERT_EQ(joints->GetJointLocalRotationByEuler(&e[0], &e[1], &e[2], joint("RightLeg")), TVLError_None);
    // Euler angles come back in stream order: the first is float 15, the third float 17.
    EXPECT_EQ(e[0], 15.25f); // floats 6k+3.. with k = 2
    EXPECT_EQ(e[2], 17.25f);
    ASSERT_EQ(joints->GetJointLocalPosition(&p[0], &p[1], &p[2], joint("RightLeg")), TVLError_None);
    EXPECT_EQ(p[0], 12.25f);
    EXPECT_EQ(p[2], 14.25f);

    // Without displacement only the root keeps a translation: Hips owns floats 0 to 5 and every
    // other joint three angles. RightLeg's angles therefore start at float 3*2+3 = 9, and its
    // local position is NoTransformation.
    frame.withDisplacement = false;
    frame.motion = test::indexedMotion(test::motionFloatCount(kJoints, false));
    apply(frame);
    ASSERT_EQ(joints->GetJointLocalRotationByEuler(&e[0], &e[1], &e[2], joint("RightLeg")), TVLError_None);
    EXPECT_EQ(e[0], 9.25f); // floats 3k+3.. with k = 2
    EXPECT_EQ(joints->GetJointLocalPosition(&p[0], &p[1], &p[2], joint("RightLeg")), TVLError_NoTransformation);
    ASSERT_EQ(joints->GetJointLocalPosition(&p[0], &p[1], &p[2], joint("Hips")), TVLError_None);
    EXPECT_EQ(p[0], 0.25f);
}

TEST_F(AvatarTest, ShortMotionBlockReadsNothingBeyondIt)
{
    BvhFrame frame;
    // Twelve floats cover Hips (0 to 5) and RightUpLeg (6 to 11), so any read that needs a later
    // joint's channels answers NoData.
    frame.motion = test::indexedMotion(12); // Hips and RightUpLeg only
    apply(frame);
    float f[4];
    EXPECT_EQ(joints->GetJointLocalRotationByEuler(&f[0], &f[1], &f[2], joint("RightUpLeg")), TVLError_None);
    EXPECT_EQ(joints->GetJointLocalRotationByEuler(&f[0], &f[1], &f[2], joint("RightLeg")), TVLError_NoData);
    EXPECT_EQ(joints->GetJointGlobalPosition(&f[0], &f[1], &f[2], joint("LeftHand")), TVLError_NoData);
    EXPECT_EQ(joints->GetJointGlobalRotation(&f[0], &f[1], &f[2], &f[3], joint("Head")), TVLError_NoData);
    // RightUpLeg's global position needs only Hips' pose and its own translation, both of which
    // are present.
    EXPECT_EQ(joints->GetJointGlobalPosition(&f[0], &f[1], &f[2], joint("RightUpLeg")), TVLError_None);
}

// Each read answers for what it depends on: a position hangs from its parent's pose,
// not from the joint's own angles; the answers do not depend on which joint is read
// first; and a later frame answers afresh, failures included.
TEST_F(AvatarTest, EachReadAnswersForWhatItDependsOn)
{
    // Which value is read: local rotation, global rotation or global position.
    enum Read { kLocal, kGlobal, kPosition };
    const struct {
        const char* joint;
        Read read;
        ETVLError expected;
    } rows[] = {
        {"Hips", kPosition, TVLError_None},
        {"RightUpLeg", kGlobal, TVLError_None},
        {"RightUpLeg", kPosition, TVLError_None},
        {"RightLeg", kPosition, TVLError_None}, // its translation is there, its angles are not
        {"RightLeg", kLocal, TVLError_NoData},
        {"RightLeg", kGlobal, TVLError_NoData},
        {"RightFoot", kPosition, TVLError_NoData}, // its parent's rotation is missing
        {"RightFoot", kGlobal, TVLError_NoData},
        {"Spine", kPosition, TVLError_NoData},
    };
    // The two rotation kinds return inside the switch. kPosition, like any value not handled
    // there, ends in the position read below.
    const auto read = [&](const char* name, Read kind) {
        float f[4];
        const uint64_t at = joint(name);
        switch (kind) {
        case kLocal: return joints->GetJointLocalRotation(&f[0], &f[1], &f[2], &f[3], at);
        case kGlobal: return joints->GetJointGlobalRotation(&f[0], &f[1], &f[2], &f[3], at);
        case kPosition: break;
        }
        return joints->GetJointGlobalPosition(&f[0], &f[1], &f[2], at);
    };
    BvhFrame shortFrame;
    // Fifteen floats give Hips and RightUpLeg in full, then RightLeg's translation (floats 12 to
    // 14) without its angles (15 to 17). That is why RightLeg's position succeeds while RightFoot,
    // which hangs from RightLeg's rotation, does not.
    shortFrame.motion = test::indexedMotion(15); // Hips and RightUpLeg, then RightLeg's translation
    // The frame is applied again before each pass, and the second pass reads the rows in reverse.
    // An answer kept from an earlier read, success or failure, must not change a later one.
    for (const bool leavesFirst : {false, true}) {
        apply(shortFrame);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const auto& row = rows[leavesFirst ? std::size(rows) - 1 - i : i];
            EXPECT_EQ(read(row.joint, row.read), row.expected) << row.joint << " read " << row.read
                                                               << (leavesFirst ? " leaves first" : "");
        }
    }

    // A complete frame afterwards must turn every row into a success, so the earlier NoData
    // answers must not outlive their frame.
    BvhFrame whole;
    whole.motion = test::indexedMotion(test::motionFloatCount(kJoints, true));
    apply(whole);
    for (const auto& row : rows)
        EXPECT_EQ(read(row.joint, row.read), TVLError_None) << row.joint << " read " << row.read;
}

// ---- forward kinematics, computed here independently of the library ----

struct Q {
    double x, y, z, w;
};
// Hamilton product a*b, so the rotation b is applied first, then a.
Q mul(const Q& a, const Q& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Rotation about one axis. The half angle in radians is degrees*pi/360: 90 degrees about X gives
// (sqrt(0.5), 0, 0, sqrt(0.5)), the value the no-displacement test expects.
Q axisAngle(char axis, double degrees)
{
    const double half = degrees * M_PI / 360.0;
    const double s = std::sin(half), c = std::cos(half);
    return {axis == 'X' ? s : 0, axis == 'Y' ? s : 0, axis == 'Z' ? s : 0, c};
}
// Rotates v as q*v*conj(q). The conjugate stands in for the inverse, which holds only for unit
// quaternions, and every q built here is one.
std::array<double, 3> rotate(const Q& q, const std::array<double, 3>& v)
{
    const Q p = mul(mul(q, Q{v[0], v[1], v[2], 0}), Q{-q.x, -q.y, -q.z, q.w});
    return {p.x, p.y, p.z};
}

TEST_F(AvatarTest, GlobalPoseIsTheChainOfLocalTransforms)
{
    // The chain from Hips to RightHandIndex3 with its own angles and offsets; every other
    // joint holds zeros. Default rotation order: Y, then X, then Z.
    const std::vector<std::string> chain = {"Hips", "Spine", "Spine1", "Spine2", "RightShoulder", "RightArm",
                                            "RightForeArm", "RightHand", "RightInHandIndex", "RightHandIndex1",
                                            "RightHandIndex2", "RightHandIndex3"};
    BvhFrame frame;
    // All joints start at zero so that only the chain's channels move the tip.
    frame.motion.assign(test::motionFloatCount(kJoints, true), 0.0f);
    std::map<std::string, std::array<float, 6>> channels;
    // Chain position n gets translation (3+n, 10-n, 1.5n) and angles (10n-40, 25-5n, 7n), so no
    // two joints match. Hips (n = 0) gets (3, 10, 0), the values checked at the end.
    for (size_t i = 0; i < chain.size(); ++i) {
        const float n = static_cast<float>(i);
        channels[chain[i]] = {3.0f + n, 10.0f - n, 1.5f * n, 10.0f * n - 40.0f, 25.0f - 5.0f * n, 7.0f * n};
    }
    std::map<std::string, size_t> offsets;
    uint32_t count = kJoints;
    std::vector<uint64_t> handles(kJoints);
    ASSERT_EQ(avatars->GetAvatarJoints(handles.data(), &count, handle), TVLError_None);
    // Maps each joint's name to its depth-first position by asking the library, so the motion
    // offsets need no hard-coded joint table.
    for (size_t k = 0; k < kJoints; ++k) {
        const char* name = nullptr;
        ASSERT_EQ(joints->GetJointName(&name, handles[k]), TVLError_None);
        offsets[name] = k;
    }
    for (const auto& [name, values] : channels) {
        // Stops the test if a chain name is not in this skeleton, instead of writing a wrong slot.
        ASSERT_EQ(offsets.count(name), 1u) << name;
        // Six floats per joint at 6k: the translation goes in the first three and the Y, X, Z
        // angles in the next three.
        for (size_t c = 0; c < 6; ++c) frame.motion[6 * offsets[name] + c] = values[c];
    }
    apply(frame);

    Q rotation{0, 0, 0, 1};
    std::array<double, 3> position{0, 0, 0};
    // Forward kinematics: a joint's translation is turned by its ancestors' accumulated rotation
    // and added to the position. Only then is the rotation extended by the joint's own Y*X*Z.
    // Doing these in the other order would let a joint's angles move its own position.
    for (const std::string& name : chain) {
        const auto& v = channels[name];
        const std::array<double, 3> local{v[0], v[1], v[2]};
        const std::array<double, 3> moved = rotate(rotation, local);
        for (int i = 0; i < 3; ++i) position[i] += moved[i];
        rotation = mul(rotation, mul(axisAngle('Y', v[3]), mul(axisAngle('X', v[4]), axisAngle('Z', v[5]))));
    }
    float p[3], q[4];
    const uint64_t tip = joint("RightHandIndex3");
    ASSERT_EQ(joints->GetJointGlobalPosition(&p[0], &p[1], &p[2], tip), TVLError_None);
    ASSERT_EQ(joints->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], tip), TVLError_None);
    // Positions are compared within 1e-3 and quaternion components within 1e-5.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], position[i], 1e-3) << i;
    // When the two w components have opposite signs, the reference is negated so that it can be
    // compared component by component.
    const double sign = (q[3] * rotation.w < 0) ? -1 : 1; // q and -q are one rotation
    EXPECT_NEAR(q[0], sign * rotation.x, 1e-5);
    EXPECT_NEAR(q[1], sign * rotation.y, 1e-5);
    EXPECT_NEAR(q[2], sign * rotation.z, 1e-5);
    EXPECT_NEAR(q[3], sign * rotation.w, 1e-5);

    // The same frame again, rotations read first: the positions they place on the way
    // are the ones a position read computes.
    apply(frame);
    float again[3], turned[4];
    ASSERT_EQ(joints->GetJointGlobalRotation(&turned[0], &turned[1], &turned[2], &turned[3], tip), TVLError_None);
    ASSERT_EQ(joints->GetJointGlobalPosition(&again[0], &again[1], &again[2], tip), TVLError_None);
    EXPECT_EQ((std::vector<float>{again[0], again[1], again[2]}), (std::vector<float>{p[0], p[1], p[2]}));
    EXPECT_EQ((std::vector<float>{turned[0], turned[1], turned[2], turned[3]}),
              (std::vector<float>{q[0], q[1], q[2], q[3]}));

    // Reading an ancestor afterwards gives its own chain's value (memo per joint).
    ASSERT_EQ(joints->GetJointGlobalPosition(&p[0], &p[1], &p[2], joint("Hips")), TVLError_None);
    EXPECT_EQ(p[0], 3.0f);
    EXPECT_EQ(p[1], 10.0f);
}

TEST_F(AvatarTest, WithoutDisplacementRotationsStayAndPositionsStopAtTheRoot)
{
    BvhFrame frame;
    frame.withDisplacement = false;
    frame.motion.assign(test::motionFloatCount(kJoints, false), 0.0f);
    // Hips' translation X.
    frame.motion[0] = 5.0f;
    // Floats 3 to 5 are Hips' angles in YXZ order, so float 4 is X. Every other angle is zero, so
    // LeftFoot inherits exactly 90 degrees about X: (sqrt(0.5), 0, 0, sqrt(0.5)).
    frame.motion[4] = 90.0f; // Hips turned about X (second channel of YXZ)
    apply(frame);
    float q[4], p[3];
    ASSERT_EQ(joints->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], joint("LeftFoot")), TVLError_None);
    EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q[3], std::sqrt(0.5), 1e-6);
    ASSERT_EQ(joints->GetJointGlobalPosition(&p[0], &p[1], &p[2], joint("Hips")), TVLError_None);
    EXPECT_EQ(p[0], 5.0f);
    // Non-root joints carry no translation in this layout, so LeftFoot has no global position.
    EXPECT_EQ(joints->GetJointGlobalPosition(&p[0], &p[1], &p[2], joint("LeftFoot")), TVLError_NoTransformation);
}

TEST_F(AvatarTest, RenderConventionAppliesToPositionsNotToStreamedAngles)
{
    makeAvatar(*CTVLRenderSettings::create_unity3d_Render_Settings());
    BvhFrame frame;
    frame.motion.assign(test::motionFloatCount(kJoints, true), 0.0f);
    // Float 6 is RightUpLeg's translation X, since it owns floats 6 to 11.
    frame.motion[6] = 100.0f; // RightUpLeg's local X
    frame.motion[9] = 30.0f;  // and its first angle
    apply(frame);
    float p[3], e[3];
    ASSERT_EQ(joints->GetJointLocalPosition(&p[0], &p[1], &p[2], joint("RightUpLeg")), TVLError_None);
    // Under the Unity3D preset the streamed 100 reads as -1: X is negated and scaled to metres.
    EXPECT_FLOAT_EQ(p[0], -1.0f); // left-handed flips X; metres
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    ASSERT_EQ(joints->GetJointLocalRotationByEuler(&e[0], &e[1], &e[2], joint("RightUpLeg")), TVLError_None);
    // The streamed angle comes back unchanged by the render convention.
    EXPECT_EQ(e[0], 30.0f);

    CTVLRenderSettings unsupported;
    unsupported.upVector = TVLUpVector_XAxis;
    makeAvatar(unsupported);
    apply(frame);
    float q[4];
    // Each read is made twice, so the second call must fail the same way as the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(joints->GetJointGlobalPosition(&p[0], &p[1], &p[2], joint("RightUpLeg")), TVLError_Unsupported);
        EXPECT_EQ(joints->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], joint("RightUpLeg")),
                  TVLError_Unsupported);
        EXPECT_EQ(joints->GetJointLocalRotation(&q[0], &q[1], &q[2], &q[3], joint("RightUpLeg")),
                  TVLError_Unsupported);
    }
}

TEST_F(AvatarTest, PostureIndexAndTimeByFrameVersion)
{
    const uint32_t timeCode = test::timeCodeWord(1, 2, 3, 4, 25);
    const uint32_t postureTime = test::postureTimeWord(5, 6, 7, 890);
    const struct {
        const char* name;
        uint32_t version;
        uint32_t word;
        uint32_t flags;
        ETVLError index, timeCodeResult, postureTimeResult;
    } cases[] = {
        {"legacy", versionWord(1, 0, 0, 0), timeCode, 0, TVLError_Unsupported, TVLError_Unsupported, TVLError_NoData},
        {"1.x", versionWord(1, 1, 0, 0), timeCode, 0, TVLError_None, TVLError_None, TVLError_NoData},
        {"1.x zero word", versionWord(1, 1, 0, 0), 0, 0, TVLError_None, TVLError_NoData, TVLError_NoData},
        {"2.1.0.2 flagged", versionWord(2, 1, 0, 2), postureTime, BvhFrame::kFlagPostureTime, TVLError_None,
         TVLError_None, TVLError_NoData},
        {"2.1.0.3 flagged", versionWord(2, 1, 0, 3), postureTime, BvhFrame::kFlagPostureTime, TVLError_None,
         TVLError_None, TVLError_None},
        {"2.1.0.3 unflagged", versionWord(2, 1, 0, 3), postureTime, 0, TVLError_None, TVLError_None,
         TVLError_NoData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BvhFrame frame;
        frame.version = c.version;
        frame.frameIndex = 321;
        frame.timeCode = c.word;
        frame.frameFlags = c.flags;
        frame.motion = test::indexedMotion(test::motionFloatCount(kJoints, true));
        apply(frame);
        // Zeroed for each case, so a value left over from the previous case cannot pass a check.
        uint32_t u[5] = {};
        EXPECT_EQ(avatars->GetAvatarPostureIndex(&u[0], handle), c.index);
        // Values are checked only when the call succeeds.
        if (c.index == TVLError_None) {
            EXPECT_EQ(u[0], 321u);
        }
        EXPECT_EQ(avatars->GetAvatarPostureTimeCode(&u[0], &u[1], &u[2], &u[3], &u[4], handle), c.timeCodeResult);
        // The fields are checked only for the time-code word. The 2.1.0.x rows put the
        // posture-time word in the same slot, and their time-code fields are not checked. The
        // first, fourth and fifth outputs echo the 1, 4 and 25 given to timeCodeWord.
        if (c.timeCodeResult == TVLError_None && c.word == timeCode) {
            EXPECT_EQ(u[0], 1u);
            EXPECT_EQ(u[3], 4u);
            EXPECT_EQ(u[4], 25u);
        }
        EXPECT_EQ(avatars->GetAvatarPostureTime(&u[0], &u[1], &u[2], &u[3], handle), c.postureTimeResult);
        if (c.postureTimeResult == TVLError_None) {
            EXPECT_EQ(u[0], 5u);
            EXPECT_EQ(u[2], 7u);
            EXPECT_EQ(u[3], 890u);
        }
    }
}

TEST_F(AvatarTest, CalcFrameAnswersUntilASkeletonFrameArrives)
{
    CalcFrame calc;
    calc.avatarIndex = 7;
    calc.avatarName = "FromCalc";
    calc.frameIndex = 55;
    calc.blocks.resize(3);
    (*avatar)(parseCalc(calc.bytes()));
    // A calc frame alone answers the avatar's index, name and posture index.
    uint32_t index = 0;
    const char* name = nullptr;
    ASSERT_EQ(avatars->GetAvatarIndex(&index, handle), TVLError_None);
    EXPECT_EQ(index, 7u);
    ASSERT_EQ(avatars->GetAvatarName(&name, handle), TVLError_None);
    EXPECT_STREQ(name, "FromCalc");
    ASSERT_EQ(avatars->GetAvatarPostureIndex(&index, handle), TVLError_None);
    EXPECT_EQ(index, 55u);

    BvhFrame frame;
    frame.avatarIndex = 8;
    frame.avatarName = "FromBvh";
    frame.frameIndex = 99;
    frame.motion = test::indexedMotion(test::motionFloatCount(kJoints, true));
    // The skeleton frame then replaces all three values.
    apply(frame);
    ASSERT_EQ(avatars->GetAvatarIndex(&index, handle), TVLError_None);
    EXPECT_EQ(index, 8u);
    ASSERT_EQ(avatars->GetAvatarName(&name, handle), TVLError_None);
    EXPECT_STREQ(name, "FromBvh");
    ASSERT_EQ(avatars->GetAvatarPostureIndex(&index, handle), TVLError_None);
    EXPECT_EQ(index, 99u);
}

TEST_F(AvatarTest, RigidBodiesAreKeptAcrossFrames)
{
    BvhFrame frame;
    // Rigid bodies are carried here only by frames of version 2.0 or later.
    frame.version = versionWord(2, 0, 0, 0);
    frame.motion = test::indexedMotion(test::motionFloatCount(kJoints, true));
    frame.rigidBodies = {{11, 0, 1, {1, 2, 3}, {0, 0, 0, 1}}, {12, 0, 1, {4, 5, 6}, {0, 0, 0, 1}}};
    apply(frame);
    // The second frame carries only body 13, yet bodies 11 and 12 remain, so the count is 3.
    frame.rigidBodies = {{13, 0, 1, {}, {0, 0, 0, 1}}};
    apply(frame);

    uint32_t count = 0;
    ASSERT_EQ(avatars->GetAvatarRigidBodies(nullptr, &count, handle), TVLError_None);
    EXPECT_EQ(count, 3u);
    std::vector<uint64_t> bodies(3);
    count = 2;
    // A count smaller than the number of bodies gives BadArgument here, where the joint list gives
    // BufferTooSmall.
    EXPECT_EQ(avatars->GetAvatarRigidBodies(bodies.data(), &count, handle), TVLError_BadArgument);
    count = 3;
    ASSERT_EQ(avatars->GetAvatarRigidBodies(bodies.data(), &count, handle), TVLError_None);
    for (uint64_t body : bodies) EXPECT_NE(body, 0u);
}

TEST_F(AvatarTest, RigidBodiesReadTheirNewestRecord)
{
    void* out = nullptr;
    ASSERT_EQ(TVLGetGenericInterface("ITVLRigidBody_1", &out), TVLError_None);
    ITVLRigidBody& bodies = *static_cast<ITVLRigidBody*>(out);
    const uint32_t neck1 = hostBoneOf(JointTag_Neck1);

    BvhFrame frame;
    frame.version = versionWord(2, 0, 0, 0);
    frame.motion = test::indexedMotion(test::motionFloatCount(kJoints, true));
    // Body 7 first appears on Neck1's host bone with status 3.
    frame.rigidBodies = {{7, neck1, 3, {100, 200, 300}, {0.5f, 0, 0, 0.5f}}};
    apply(frame);
    uint64_t body = 0;
    uint32_t count = 1;
    ASSERT_EQ(avatars->GetAvatarRigidBodies(&body, &count, handle), TVLError_None);

    // Body 7 moves to record 1 of the next frame, and is absent from the one after.
    frame.rigidBodies = {{8, 0xFFFFFFFF, 1, {}, {0, 0, 0, 1}}, {7, 21, 4, {-100, 0, 50}, {0, 0, 0.5f, 0.5f}}};
    // After this frame body 7 holds status 4 and bone 21. The next frame leaves it out, and its
    // reads still give this record.
    apply(frame);
    frame.rigidBodies = {{8, 0xFFFFFFFF, 1, {}, {0, 0, 0, 1}}};
    apply(frame);
    int32_t value = 0;
    ASSERT_EQ(bodies.GetRigidBodyStatus(&value, body), TVLError_None);
    EXPECT_EQ(value, 4);
    ASSERT_EQ(bodies.GetRigidBodyId(&value, body), TVLError_None);
    EXPECT_EQ(value, 7);
    ETVLJointTag tag = JointTag_Hips;
    EXPECT_EQ(bodies.GetRigidBodyJointTag(&tag, body), TVLError_Unsupported) << "bone 21 names no joint";
    float p[4] = {};
    ASSERT_EQ(bodies.GetRigidBodyPosition(&p[0], &p[1], &p[2], body), TVLError_None);
    // Compared as sent, with no conversion under the default settings.
    EXPECT_EQ((std::vector<float>{p[0], p[1], p[2]}), (std::vector<float>{-100, 0, 50})) << "the host's convention";
    float axis[4];
    EXPECT_EQ(bodies.GetRigidBodyAxisAngle(&axis[0], &axis[1], &axis[2], &axis[3], body), TVLError_UnknownHandle)
        << "only the hub's items carry an axis and angle";

    // In each preset's convention, as joints are converted.
    const std::shared_ptr<CTVLRenderSettings> presets[] = {std::make_shared<CTVLRenderSettings>(),
                                                           CTVLRenderSettings::create_unreal4_Render_Settings(),
                                                           CTVLRenderSettings::create_unity3d_Render_Settings()};
    std::vector<uint64_t> two(2);
    // Handles come back in no assumed order, so each body is identified by its id. Body 9 has bone
    // 0xFFFFFFFF and gets JointTag_Invalid; body 7 must match a CoordinateSystem built from the
    // same preset applied to its raw values.
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset->unit);
        makeAvatar(*preset);
        frame.rigidBodies = {{7, neck1, 3, {100, 200, 300}, {0.5f, 0, 0, 0.5f}}, {9, 0xFFFFFFFF, 0, {}, {0, 0, 0, 1}}};
        apply(frame);
        count = 2;
        ASSERT_EQ(avatars->GetAvatarRigidBodies(two.data(), &count, handle), TVLError_None);
        for (uint64_t each : two) {
            ASSERT_EQ(bodies.GetRigidBodyId(&value, each), TVLError_None);
            ASSERT_EQ(bodies.GetRigidBodyJointTag(&tag, each), TVLError_None);
            EXPECT_EQ(tag, value == 7 ? JointTag_Neck1 : JointTag_Invalid);
            if (value != 7) continue;
            const CoordinateSystem convert(*preset);
            ASSERT_EQ(bodies.GetRigidBodyPosition(&p[0], &p[1], &p[2], each), TVLError_None);
            float x = 100, y = 200, z = 300;
            ASSERT_TRUE(convert(x, y, z));
            EXPECT_EQ((std::vector<float>{p[0], p[1], p[2]}), (std::vector<float>{x, y, z}));
            ASSERT_EQ(bodies.GetRigidBodyRotation(&p[0], &p[1], &p[2], &p[3], each), TVLError_None);
            float q[4] = {0.5f, 0, 0, 0.5f};
            ASSERT_TRUE(convert(q[0], q[1], q[2], q[3]));
            EXPECT_EQ((std::vector<float>{p[0], p[1], p[2], p[3]}), (std::vector<float>{q[0], q[1], q[2], q[3]}));
        }
    }
    // Unity3D's unit is the metre: the last preset's body reads 2 m up.
    ASSERT_EQ(bodies.GetRigidBodyId(&value, two[0]), TVLError_None);
    // Picks body 7's handle from the last preset: its streamed 200 reads as 2 m.
    ASSERT_EQ(bodies.GetRigidBodyPosition(&p[0], &p[1], &p[2], value == 7 ? two[0] : two[1]), TVLError_None);
    EXPECT_FLOAT_EQ(p[1], 2.0f);

    // The id answers without a frame; everything else needs one, and a gone avatar's
    // bodies are gone.
    CTVLRigidBody fresh(5);
    ASSERT_EQ(fresh.getRigidBodyId(&value), TVLError_None);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(fresh.getRigidBodieStatus(&value), TVLError_NoData);
    avatar.reset();
    // Dropping the test's pointer to the avatar makes the body's handle answer ObjectExpired.
    EXPECT_EQ(bodies.GetRigidBodyId(&value, two[0]), TVLError_ObjectExpired);
}

TEST_F(AvatarTest, GroundingAndGroundablePoints)
{
    BvhFrame frame;
    frame.motion = test::indexedMotion(test::motionFloatCount(kJoints, true));
    frame.grounding = true;
    frame.frameFlags = BvhFrame::kFlagGrounding;
    test::BvhGroundablePoint point;
    point.boneIndex = hostBoneOf(JointTag_LeftFoot);
    point.pointInfo = 77;
    // Thirty values 0, 0.5, ..., so the last one, index 29, is 14.5.
    for (size_t i = 0; i < point.points.size(); ++i) point.points[i] = static_cast<float>(i) * 0.5f;
    // The second point's bone 9999 maps to no joint and must be skipped rather than rejected.
    frame.groundablePoints = {point, {9999, 1, {}}}; // the second names no joint
    // LeftFoot is listed twice and an unknown bone once. LeftFoot must still read Grounded, and
    // RightFoot, which is not listed, NotGrounded.
    frame.groundingBones = {hostBoneOf(JointTag_LeftFoot), hostBoneOf(JointTag_LeftFoot), 9999};
    apply(frame);

    const uint64_t left = joint("LeftFoot");
    const uint64_t right = joint("RightFoot");
    ETVLGroundingState state{};
    ASSERT_EQ(joints->GetJointGroundingState(&state, left), TVLError_None);
    EXPECT_EQ(state, GroundingState_Grounded);
    ASSERT_EQ(joints->GetJointGroundingState(&state, right), TVLError_None);
    EXPECT_EQ(state, GroundingState_NotGrounded);

    uint32_t count = 0, info = 0;
    ASSERT_EQ(joints->GetJointGroundablePoints(nullptr, &count, &info, left), TVLError_None);
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(info, 77u);
    std::vector<float> points(30);
    // One value short gives BufferTooSmall; the null buffer above returned the count and the point
    // info.
    count = 29;
    EXPECT_EQ(joints->GetJointGroundablePoints(points.data(), &count, &info, left), TVLError_BufferTooSmall);
    count = 30;
    ASSERT_EQ(joints->GetJointGroundablePoints(points.data(), &count, &info, left), TVLError_None);
    EXPECT_EQ(points[29], 14.5f);
    EXPECT_EQ(joints->GetJointGroundablePoints(nullptr, &count, &info, right), TVLError_NoData);

    // A later frame with empty sections clears both.
    frame.groundablePoints.clear();
    frame.groundingBones.clear();
    apply(frame);
    ASSERT_EQ(joints->GetJointGroundingState(&state, left), TVLError_None);
    EXPECT_EQ(state, GroundingState_NotGrounded);
    EXPECT_EQ(joints->GetJointGroundablePoints(nullptr, &count, &info, left), TVLError_NoData);
}

TEST_F(AvatarTest, JointHandlesExpireWithTheirAvatar)
{
    const uint64_t hand = joint("RightHand");
    const uint64_t avatarHandle = handle;
    avatar.reset();
    const char* name = nullptr;
    uint32_t index = 0;
    EXPECT_EQ(joints->GetJointName(&name, hand), TVLError_ObjectExpired);
    EXPECT_EQ(avatars->GetAvatarIndex(&index, avatarHandle), TVLError_ObjectExpired);
    // Handle 0 was never issued, so it is unknown rather than expired.
    EXPECT_EQ(avatars->GetAvatarIndex(&index, 0), TVLError_UnknownHandle);
    // An avatar's handle is not a joint handle: the joint interface does not know it.
    EXPECT_EQ(joints->GetJointName(&name, avatarHandle), TVLError_UnknownHandle);
}

} // namespace
