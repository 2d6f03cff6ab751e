// ITVLRobot as callers reach it, object interface and procedure table: creating robots
// from configuration texts, handle failures, what reads answer before the first update,
// and updates from live avatars fed skeleton frames (an unknown or destroyed avatar, a
// frame without displacement).
#include <Tavelin/Tavelin.h>

#include "common/angles.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Declared with C linkage so the name matches the function compiled as C in the robot test's C
// source; it returns 0 on success or the number of the first step that failed.
extern "C" int tvl_c_robot_round_trip(void);

namespace {

using namespace Tavelin;

// A sentinel written into an out-handle before a call. A refused call must leave it in place, and
// an accepted one must overwrite it.
constexpr uint64_t kPoison = 0xBADC0FFEEull;

// Channels of one joint in a skeleton frame: translation (cm), then the angles about Y,
// X and Z in degrees (the default rotation order).
using Channels = std::array<float, 6>;

// Each test gets the same robots through both the object interface and the procedure table, plus a
// live avatar to feed frames to. Every handle made through create() is destroyed again in
// TearDown.
class RobotInterfaceTest : public ::testing::Test {
protected:
    // Both lookups go through TVLGetGenericInterface; the "PROC_TABLE:" prefix selects the table
    // form of the same interface. The avatar converts YXZ Euler channels under default render
    // settings.
    void SetUp() override
    {
        void* out = nullptr;
        ASSERT_EQ(TVLGetGenericInterface("ITVLRobot_1", &out), TVLError_None);
        robots = static_cast<ITVLRobot*>(out);
        ASSERT_EQ(TVLGetGenericInterface("PROC_TABLE:ITVLRobot_1", &out), TVLError_None);
        table = static_cast<const TVLRobot_ProcTable*>(out);

        const CTVLRenderSettings render;
        avatar = makeReclaimed<CTVLAvatar>();
        avatar->setBvhEuler2Quat(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, render));
        avatar->setCoordinateSystem(std::make_shared<CoordinateSystem>(render));
        // Kept apart from the avatar so a test can still pass the handle after avatar.reset() and
        // expect ObjectExpired.
        avatarHandle = avatar->handle();
    }

    // An avatar of the legacy skeleton (Spine3 instead of Neck1) in place of the current one.
    void useLegacySkeleton()
    {
        const CTVLRenderSettings render;
        // Replaces the avatar built in SetUp, so it must run before apply() and before
        // avatarHandle is used. The old avatar is released when the shared_ptr is reassigned.
        avatar = makeReclaimed<CTVLAvatar>(true);
        avatar->setBvhEuler2Quat(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, render));
        avatar->setCoordinateSystem(std::make_shared<CoordinateSystem>(render));
        avatarHandle = avatar->handle();
    }

    void TearDown() override
    {
        // Destroy results are ignored, so a robot a test already destroyed (ObjectExpired on the
        // second call) does no harm here. Robots created directly with CreateRobot are not listed
        // in made.
        for (uint64_t robot : made) robots->DestroyRobot(robot);
    }

    // A failed creation is reported with EXPECT, not ASSERT, so the test goes on. The handle,
    // possibly 0, is still recorded.
    uint64_t create(const char* configuration = "{}")
    {
        uint64_t robot = 0;
        EXPECT_EQ(robots->CreateRobot(configuration, &robot), TVLError_None) << configuration;
        made.push_back(robot);
        return robot;
    }

    // Applies a frame in which the given joints carry the given channels and every other
    // joint carries zeros, as a poll does.
    void apply(const std::map<ETVLJointTag, Channels>& channels, bool withDisplacement = true)
    {
        test::BvhFrame frame;
        frame.withDisplacement = withDisplacement;
        // Zero channels for all 59 joints. With displacement each joint holds 6 floats; without it
        // only the hips (offset 0) hold 6 and every other joint holds 3 angles.
        frame.motion.assign(test::motionFloatCount(59, withDisplacement), 0.0f);
        // Walks the avatar's own joints, so a tag the skeleton lacks is silently skipped. An
        // example is Neck1 on the legacy skeleton.
        for (const auto& joint : avatar->joints()) {
            const auto it = channels.find(joint->tag());
            if (it == channels.end()) continue;
            const size_t offset = joint->offset();
            // Without displacement the translation is dropped and only channels 3..5 are kept. A
            // joint at offset 5 then lands at indices 6 + 3·4 = 18..20 instead of 30..35.
            if (withDisplacement || offset == 0) {
                for (size_t c = 0; c < 6; ++c) frame.motion[6 * offset + c] = it->second[c];
            } else {
                for (size_t c = 0; c < 3; ++c) frame.motion[6 + 3 * (offset - 1) + c] = it->second[3 + c];
            }
        }
        // The frame is serialised and parsed back by bvh::PackageParser, whose callback keeps the
        // package. The ASSERT inside this void helper only returns from apply, so the avatar is
        // then not fed.
        const std::vector<uint8_t> bytes = frame.bytes();
        BvhPackagePtr parsed;
        bvh::PackageParser parser([&](BvhPackagePtr package) { parsed = std::move(package); });
        ASSERT_EQ(parser.parse(bytes.data(), bytes.size()), bytes.size());
        (*avatar)(parsed);
    }

    float raw(uint64_t robot, ETVLRobotJointType type)
    {
        // Starts as NaN so a failed read returns a value that fails both EXPECT_NEAR and isfinite
        // checks.
        float angle = NAN;
        EXPECT_EQ(robots->GetRobotRawJointAngle(type, &angle, robot), TVLError_None) << type;
        return angle;
    }

    // The frame text after its time stamp, which is all an update can change.
    std::string frameAfterTimestamp(uint64_t robot)
    {
        const char* text = nullptr;
        EXPECT_EQ(robots->GetRobotRosFrameJson(&text, true, robot), TVLError_None);
        const std::string frame = text ? text : "";
        return frame.substr(frame.find("\"root_pos_x\""));
    }

    // The interface and the table reach one set of robots, as the table test shows.
    ITVLRobot* robots = nullptr;
    const TVLRobot_ProcTable* table = nullptr;
    std::shared_ptr<CTVLAvatar> avatar;
    uint64_t avatarHandle = 0;
    // Handles to destroy in TearDown.
    std::vector<uint64_t> made;
};

// Only JSON objects with well-typed fields are accepted. Bad syntax, trailing text, a non-object,
// a wrongly typed field, an out-of-range axis, or a rawJoint of 1e20 is refused.
TEST_F(RobotInterfaceTest, CreateRobotTakesOnlyAWellFormedConfiguration)
{
    const struct {
        const char* text;
        ETVLError expected;
    } cases[] = {
        {"{}", TVLError_None},
        {R"({"lowerBodyMode": 2, "urdfJointNames": ["a"], "retargetJoints": [{"rawJoint": 3}]})", TVLError_None},
        {"", TVLError_BadArgument},
        {"[]", TVLError_BadArgument},
        {"{} x", TVLError_BadArgument},
        {R"({"useAngleLimit": 1})", TVLError_BadArgument},
        {R"({"hipOrder": {"axis1": 3}})", TVLError_BadArgument},
        {R"({"spineOrder": {"axis3": -1}})", TVLError_BadArgument},
        {R"({"retargetJoints": [{"rawJoint": 1e20}]})", TVLError_BadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset for each case so a handle from an earlier accepted case cannot satisfy the check.
        uint64_t handle = kPoison;
        EXPECT_EQ(robots->CreateRobot(c.text, &handle), c.expected);
        if (c.expected == TVLError_None) {
            EXPECT_NE(handle, kPoison);
            // Destroyed at once so accepted cases do not pile up robots.
            EXPECT_EQ(robots->DestroyRobot(handle), TVLError_None);
        } else {
            EXPECT_EQ(handle, kPoison) << "a refused configuration issues no handle";
        }
    }
    uint64_t handle = kPoison;
    // Null pointers are refused as bad arguments, and the out-handle stays untouched.
    EXPECT_EQ(robots->CreateRobot(nullptr, &handle), TVLError_BadArgument);
    EXPECT_EQ(handle, kPoison);
    EXPECT_EQ(robots->CreateRobot("{}", nullptr), TVLError_BadArgument);

    // Two robots, two handles.
    EXPECT_NE(create(), create());
}

TEST_F(RobotInterfaceTest, HandlesNeverIssuedAnswer4AndDestroyedRobots3)
{
    float f[4];
    const char* text = nullptr;
    // Each robot operation wrapped to take only a handle. The four floats in f are enough for the
    // root rotation's outputs.
    const std::vector<std::pair<const char*, std::function<ETVLError(uint64_t)>>> operations = {
        {"SetRobotFPS", [&](uint64_t h) { return robots->SetRobotFPS(60, h); }},
        {"UpdateRobot", [&](uint64_t h) { return robots->UpdateRobot(avatarHandle, h); }},
        {"GetRobotRawJointAngle", [&](uint64_t h) { return robots->GetRobotRawJointAngle(RobotJoint_LeftKnee, f, h); }},
        {"GetRobotRetargetJointAngle", [&](uint64_t h) { return robots->GetRobotRetargetJointAngle("knee", f, h); }},
        {"GetRobotRosFrameJson", [&](uint64_t h) { return robots->GetRobotRosFrameJson(&text, false, h); }},
        {"GetRobotRootRotation", [&](uint64_t h) { return robots->GetRobotRootRotation(&f[0], &f[1], &f[2], &f[3], h); }},
        {"GetRobotRootPosition", [&](uint64_t h) { return robots->GetRobotRootPosition(&f[0], &f[1], &f[2], h); }},
        {"RunRobotStep", [&](uint64_t h) { return robots->RunRobotStep(h); }},
        {"DestroyRobot", [&](uint64_t h) { return robots->DestroyRobot(h); }},
    };
    uint64_t destroyed = 0;
    ASSERT_EQ(robots->CreateRobot("{}", &destroyed), TVLError_None);
    EXPECT_EQ(robots->DestroyRobot(destroyed), TVLError_None);
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_EQ(operation(0), TVLError_UnknownHandle);
        // avatarHandle is a live handle of another kind, and it still counts as never issued for a
        // robot.
        EXPECT_EQ(operation(avatarHandle), TVLError_UnknownHandle) << "another kind's handle";
        // DestroyRobot is in the list, so destroying twice also answers ObjectExpired.
        EXPECT_EQ(operation(destroyed), TVLError_ObjectExpired);
    }
}

TEST_F(RobotInterfaceTest, BeforeTheFirstUpdate)
{
    const uint64_t robot = create(R"({"urdfJointNames": ["knee", "elbow"],
                                      "retargetJoints": [{"rawJoint": 17, "retargetJoint": "knee"}]})");
    float angle = 7;
    // Before any update all 64 joint types are refused as bad arguments even though the robot
    // exists.
    for (int type = 0; type < 64; ++type)
        EXPECT_EQ(robots->GetRobotRawJointAngle(static_cast<ETVLRobotJointType>(type), &angle, robot),
                  TVLError_BadArgument)
            << type;
    // Handle 0 would answer UnknownHandle, so a BadArgument result shows the type range is checked
    // first.
    for (int type : {-1, 64, 1000})
        EXPECT_EQ(robots->GetRobotRawJointAngle(static_cast<ETVLRobotJointType>(type), &angle, 0), TVLError_BadArgument)
            << "the range is checked before the handle";
    EXPECT_EQ(robots->GetRobotRetargetJointAngle("knee", &angle, robot), TVLError_BadArgument);
    EXPECT_EQ(robots->GetRobotRetargetJointAngle("elbow", &angle, robot), TVLError_BadArgument);
    // Failed reads leave the output untouched.
    EXPECT_EQ(angle, 7.0f);

    float x = 9, y = 9, z = 9, w = 9;
    // Before any update the root sits at the origin, and the rotation is the identity quaternion
    // (0, 0, 0, 1).
    ASSERT_EQ(robots->GetRobotRootPosition(&x, &y, &z, robot), TVLError_None);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    ASSERT_EQ(robots->GetRobotRootRotation(&x, &y, &z, &w, robot), TVLError_None);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(w, 1.0f);
}

// A live avatar, default render settings: the left knee bent by 60 degrees about X and
// the hips 95 cm up, 20 to the left and 30 to the front, turned 40 degrees to the left.
TEST_F(RobotInterfaceTest, UpdateReadsALiveAvatar)
{
    // With sign -1 the retarget angle is the negated raw angle: raw -60° becomes +60° for
    // left_knee.
    const uint64_t robot =
        create(R"({"retargetJoints": [{"rawJoint": 17, "retargetJoint": "left_knee", "sign": -1}]})");
    // Hips translation (20, 95, 30) cm with a 40° turn about Y. The robot reports metres as front
    // = 0.30, left = 0.20, up = 0.95. The turn becomes a quaternion about Z with half-angle 20°.
    apply({{JointTag_Hips, {20, 95, 30, 40, 0, 0}}, {JointTag_LeftLeg, {0, -43, 0, 0, 60, 0}}});
    ASSERT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_None);

    EXPECT_NEAR(raw(robot, RobotJoint_LeftKnee), -60 * kDegree, 2e-5);
    EXPECT_NEAR(raw(robot, RobotJoint_RightKnee), 0, 2e-5);
    float angle = 0;
    ASSERT_EQ(robots->GetRobotRetargetJointAngle("left_knee", &angle, robot), TVLError_None);
    EXPECT_NEAR(angle, 60 * kDegree, 2e-5);
    // Differs from "left_knee" only in case, and that alone makes it unknown.
    EXPECT_EQ(robots->GetRobotRetargetJointAngle("Left_knee", &angle, robot), TVLError_BadArgument)
        << "names match exactly";

    float x, y, z, w;
    ASSERT_EQ(robots->GetRobotRootPosition(&x, &y, &z, robot), TVLError_None);
    EXPECT_NEAR(x, 0.30f, 1e-6); // front
    EXPECT_NEAR(y, 0.20f, 1e-6); // left
    EXPECT_NEAR(z, 0.95f, 1e-6); // up
    ASSERT_EQ(robots->GetRobotRootRotation(&x, &y, &z, &w, robot), TVLError_None);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    EXPECT_NEAR(z, std::sin(20 * kDegree), 1e-6);
    EXPECT_NEAR(w, std::cos(20 * kDegree), 1e-6);
}

// The avatar handle is resolved before anything is read: a handle never issued answers
// 4, an avatar that is gone 3, and the robot keeps what the last good update gave it.
TEST_F(RobotInterfaceTest, UpdateWithAnUnknownOrGoneAvatarChangesNothing)
{
    const uint64_t robot = create(R"({"retargetJoints": [{"rawJoint": 17, "retargetJoint": "knee"}]})");
    apply({{JointTag_Hips, {0, 95, 0, 0, 0, 0}}, {JointTag_LeftLeg, {0, -43, 0, 0, 60, 0}}});
    ASSERT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_None);
    const std::string before = frameAfterTimestamp(robot);
    const float knee = raw(robot, RobotJoint_LeftKnee);

    EXPECT_EQ(robots->UpdateRobot(0, robot), TVLError_UnknownHandle);
    // A robot's handle is a valid handle, but not an avatar's.
    EXPECT_EQ(robots->UpdateRobot(robot, robot), TVLError_UnknownHandle) << "a robot is no avatar";
    // Ends the avatar's life while avatarHandle still holds its number.
    avatar.reset();
    EXPECT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_ObjectExpired);
    // Compared exactly, since no failed update may touch the stored state.
    EXPECT_EQ(raw(robot, RobotJoint_LeftKnee), knee);
    EXPECT_EQ(frameAfterTimestamp(robot), before);
}

// Frames without displacement carry no translation below the hips: the update answers
// 11, the rotations still update, the positions keep their last values.
TEST_F(RobotInterfaceTest, FramesWithoutDisplacementUpdateRotationsAndAnswer11)
{
    const uint64_t robot = create();
    // The first frame carries displacement, so the LeftLeg offset of -43 cm reaches the link
    // poses.
    apply({{JointTag_Hips, {0, 95, 0, 0, 0, 0}}, {JointTag_LeftLeg, {0, -43, 0, 0, 60, 0}}});
    ASSERT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_None);
    // Only the hips keep translation in this frame (see apply), so the root height becomes 0.80.
    // LeftLeg's translation is absent.
    apply({{JointTag_Hips, {0, 80, 0, 0, 0, 0}}, {JointTag_LeftLeg, {0, 0, 0, 0, 25, 0}}}, false);
    EXPECT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_NoTransformation);
    EXPECT_NEAR(raw(robot, RobotJoint_LeftKnee), -25 * kDegree, 2e-5);
    float x, y, z;
    ASSERT_EQ(robots->GetRobotRootPosition(&x, &y, &z, robot), TVLError_None);
    EXPECT_NEAR(z, 0.80f, 1e-6);
    // Types a robot does not serve may still answer BadArgument. Any that answer None must hold a
    // finite angle after the partial update.
    for (int type = 0; type < 64; ++type) {
        float angle = 0;
        if (robots->GetRobotRawJointAngle(static_cast<ETVLRobotJointType>(type), &angle, robot) == TVLError_None) {
            EXPECT_TRUE(std::isfinite(angle)) << type;
        }
    }
    // The legs' positions are those of the first frame.
    const char* text = nullptr;
    ASSERT_EQ(robots->GetRobotRosFrameJson(&text, true, robot), TVLError_None);
    const nlohmann::json leg = nlohmann::json::parse(text).at("link_poses").at("LeftLeg");
    // Index 2 of the pose is still -0.43 m from the first frame.
    EXPECT_NEAR(leg.at(2).get<double>(), -0.43, 1e-6);
}

// The legacy skeleton lists Spine3 (tag 59, the last slot of the pose tables) and no
// Neck1: the robot takes both in its stride, and the frame still lists 59 joints.
TEST_F(RobotInterfaceTest, ALegacySkeletonDrivesTheRobotToo)
{
    useLegacySkeleton();
    const uint64_t robot = create();
    // Spine3 exists only on the legacy skeleton, so these channels reach a joint the current
    // skeleton lacks.
    apply({{JointTag_Hips, {0, 95, 0, 0, 0, 0}}, {JointTag_Spine3, {0, 10, 0, 15, 0, 0}},
           {JointTag_LeftLeg, {0, -43, 0, 0, 60, 0}}});
    ASSERT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_None);
    EXPECT_NEAR(raw(robot, RobotJoint_LeftKnee), -60 * kDegree, 2e-5);
    // raw() expects None for every type, so after an update from this skeleton all 64 types must
    // be served with finite angles.
    for (int type = 0; type < 64; ++type) EXPECT_TRUE(std::isfinite(raw(robot, static_cast<ETVLRobotJointType>(type))));
    const char* text = nullptr;
    ASSERT_EQ(robots->GetRobotRosFrameJson(&text, true, robot), TVLError_None);
    const nlohmann::json poses = nlohmann::json::parse(text).at("link_poses");
    // Spine3 is not a key, and Neck1 keeps the fixed value shown because no joint drives it.
    EXPECT_EQ(poses.size(), 59u);
    EXPECT_EQ(poses.count("Spine3"), 0u);
    EXPECT_EQ(poses.at("Neck1"), nlohmann::json::parse("[0.0, 0.0, 0.0, -0.0, 0.0, -0.0, 1.0]")) << "never listed";
}

TEST_F(RobotInterfaceTest, StepAndFrameRateChangeNoOutput)
{
    const uint64_t robot = create(R"({"retargetJoints": [{"rawJoint": 17, "retargetJoint": "knee"}],
                                      "urdfJointNames": ["knee"]})");
    apply({{JointTag_LeftLeg, {0, -43, 0, 0, 60, 0}}});
    ASSERT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_None);
    const std::string before = frameAfterTimestamp(robot);
    EXPECT_EQ(robots->RunRobotStep(robot), TVLError_None);
    EXPECT_EQ(robots->SetRobotFPS(30, robot), TVLError_None);
    // A frame rate of -1 is accepted too. Neither it nor the step alters anything after the time
    // stamp.
    EXPECT_EQ(robots->SetRobotFPS(-1, robot), TVLError_None);
    EXPECT_EQ(frameAfterTimestamp(robot), before);
}

TEST_F(RobotInterfaceTest, TheTableAndTheInterfaceReachTheSameRobots)
{
    uint64_t robot = 0;
    // Created through the table, updated through the interface, destroyed through the table. The
    // second destroy through the interface then answers ObjectExpired.
    ASSERT_EQ(table->CreateRobot("{}", &robot), TVLError_None);
    apply({{JointTag_LeftLeg, {0, -43, 0, 0, 60, 0}}});
    ASSERT_EQ(robots->UpdateRobot(avatarHandle, robot), TVLError_None);
    float angle = 0;
    ASSERT_EQ(table->GetRobotRawJointAngle(RobotJoint_LeftKnee, &angle, robot), TVLError_None);
    EXPECT_NEAR(angle, -60 * kDegree, 2e-5);
    const char* viaTable = nullptr;
    ASSERT_EQ(table->GetRobotRosFrameJson(&viaTable, false, robot), TVLError_None);
    // The table's frame text is non-null and begins as a JSON object.
    EXPECT_EQ(viaTable[0], '{');
    EXPECT_EQ(table->DestroyRobot(robot), TVLError_None);
    EXPECT_EQ(robots->DestroyRobot(robot), TVLError_ObjectExpired);
}

TEST_F(RobotInterfaceTest, ACCallerDrivesARobotThroughTheTable)
{
    // A non-zero result names the step of the C caller that went wrong.
    EXPECT_EQ(tvl_c_robot_round_trip(), 0);
}

} // namespace
