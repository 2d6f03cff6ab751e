// The retargeting solver fed poses through the avatar and joint interfaces (a stand-in
// avatar, tests/robot/fake_skeleton.h): joint angles of simple poses against values
// worked out here from the pose (a knee bent by 60 degrees reads -60), for every
// lower-body model; every angle of random human poses finite, wrapped and within its
// limits; and the frames that used to corrupt memory or leak NaN (a failed tag query,
// frames without displacement, NaN from the avatar, straight limbs, zero leg lengths).
#include "robot/robot.h"

#include "fake_skeleton.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <cmath>
#include <random>
#include <string>

namespace {

using namespace Tavelin;
using test::FakeSkeleton;
using test::hostRotation;
using test::kDegree;
using test::kHostX;
using test::kHostY;
using test::kHostZ;
using test::kPi;

constexpr float kFloatPi = 3.14159274f; // the float nearest pi, just above it

// A configuration with one retarget entry per raw joint, "j0" to "j63", each limited to
// +-limit radians, plus `extra` members.
std::string everyJointConfig(const std::string& extra = "", double limit = 2.5)
{
    std::string text = "{" + extra + (extra.empty() ? "" : ",") + "\"retargetJoints\": [";
    for (int type = 0; type < eba::kRobotJointTypes; ++type) {
        if (type) text += ",";
        text += "{\"rawJoint\": " + std::to_string(type) + ", \"retargetJoint\": \"j" + std::to_string(type) +
                "\", \"min\": " + std::to_string(-limit) + ", \"max\": " + std::to_string(limit) + "}";
    }
    return text + "]}";
}

class SolverTest : public ::testing::Test {
protected:
    void load(const std::string& text) { ASSERT_TRUE(robot->Load(text.c_str())) << text; }
    // A new solver, as CreateRobot makes one, loaded with `text`.
    void remake(const std::string& text)
    {
        robot = std::make_unique<eba::Robot>();
        load(text);
    }
    int update(uint64_t avatar = FakeSkeleton::kAvatar) { return robot->Update(&skeleton, avatar, &skeleton); }

    // The raw angle of `type`; fails the test when it was never computed.
    float raw(int type)
    {
        float angle = 0;
        EXPECT_EQ(robot->GetRawJointAngle(static_cast<eba::RobotJointType>(type), &angle), TVLError_None) << type;
        return angle;
    }

    FakeSkeleton skeleton;
    std::unique_ptr<eba::Robot> robot = std::make_unique<eba::Robot>();
};

// Simple poses and the raw angles they must give, each worked out from the pose alone.
// In the robot's frame a rotation about the performer's left axis (host X) is one about
// Y with the same sense, and one about the up axis (host Y) is one about Z with the
// opposite sense. The solver's decompositions subtract their pre-rotations again, so:
// a knee bent by phi reads -phi, an ankle flexed by w reads w, a spine twisted by psi
// reads -psi at the waist and a head turned by psi reads psi; arms hanging down read 0
// at the shoulder; a finger segment bent by theta reads |theta|.
TEST_F(SolverTest, SimplePosesInLegModeAgainstWorkedOutAngles)
{
    const struct {
        const char* name;
        std::function<void(FakeSkeleton&)> pose;
        std::vector<std::pair<int, double>> expected; // raw joint type, radians
    } cases[] = {
        {"T-pose (every rotation the identity)",
         [](FakeSkeleton&) {},
         {{RobotJoint_LeftShoulder1, -kPi / 2}, {RobotJoint_LeftShoulder2, kPi / 2},
          // The straight elbow folds the shoulder's third angle back by 90 degrees, which
          // the +-179 degree clamp stops at -179.
          {RobotJoint_LeftShoulder3, -179 * kDegree}, {RobotJoint_LeftElbow1, 0}, {RobotJoint_LeftElbow2, 0},
          {RobotJoint_LeftWrist1, 0}, {RobotJoint_LeftWrist2, 0}, {RobotJoint_RightShoulder1, kPi / 2},
          {RobotJoint_RightShoulder2, -kPi / 2}, {RobotJoint_LeftHip1, 0}, {RobotJoint_LeftHip2, 0},
          {RobotJoint_LeftHip3, 0}, {RobotJoint_RightHip1, 0}, {RobotJoint_LeftKnee, 0}, {RobotJoint_RightKnee, 0},
          {RobotJoint_LeftAnkle1, 0}, {RobotJoint_LeftAnkle2, 0}, {RobotJoint_WaistZ, 0}, {RobotJoint_WaistX, 0},
          {RobotJoint_WaistY, 0}, {RobotJoint_Head1, 0}, {RobotJoint_Head2, 0}, {RobotJoint_Head3, 0},
          {RobotJoint_LeftHandThumb1A, 0}, {RobotJoint_LeftHandIndex2, 0}, {RobotJoint_RightHandPinky3, 0}}},
        {"rest pose: arms hanging down",
         [](FakeSkeleton& s) {
             s.setLocal(JointTag_LeftArm, hostRotation(kHostZ, -90));
             s.setLocal(JointTag_RightArm, hostRotation(kHostZ, 90));
         },
         {{RobotJoint_LeftShoulder1, 0}, {RobotJoint_LeftShoulder2, 0}, {RobotJoint_LeftShoulder3, 0},
          {RobotJoint_RightShoulder1, 0}, {RobotJoint_RightShoulder2, 0}, {RobotJoint_RightShoulder3, 0},
          {RobotJoint_LeftElbow1, 0}, {RobotJoint_RightElbow1, 0}}},
        {"knees bent, ankles flexed",
         [](FakeSkeleton& s) {
             s.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 60));
             s.setLocal(JointTag_RightLeg, hostRotation(kHostX, 35));
             s.setLocal(JointTag_LeftFoot, hostRotation(kHostX, -20));
             s.setLocal(JointTag_RightFoot, hostRotation(kHostX, 25));
         },
         {{RobotJoint_LeftKnee, -60 * kDegree}, {RobotJoint_RightKnee, -35 * kDegree},
          {RobotJoint_LeftAnkle1, -20 * kDegree}, {RobotJoint_RightAnkle1, 25 * kDegree},
          {RobotJoint_LeftAnkle2, 0}, {RobotJoint_LeftHip1, 0}, {RobotJoint_LeftHip2, 0}}},
        {"waist twisted, head turned",
         [](FakeSkeleton& s) {
             s.setLocal(JointTag_Spine1, hostRotation(kHostY, 25));
             s.setLocal(JointTag_Neck, hostRotation(kHostY, -20));
             s.setLocal(JointTag_Head, hostRotation(kHostY, 50));
         },
         {{RobotJoint_WaistZ, -25 * kDegree}, {RobotJoint_WaistX, 0}, {RobotJoint_WaistY, 0},
          {RobotJoint_Head1, 30 * kDegree}, {RobotJoint_Head2, 0}, {RobotJoint_Head3, 0}}},
        {"elbows bent forward",
         [](FakeSkeleton& s) {
             s.setLocal(JointTag_LeftArm, hostRotation(kHostZ, -90));
             s.setLocal(JointTag_LeftForeArm, hostRotation(kHostY, -70));
         },
         {{RobotJoint_LeftElbow1, 70 * kDegree}, {RobotJoint_LeftElbow2, 0}, {RobotJoint_LeftWrist1, 0}}},
        {"fingers bent",
         [](FakeSkeleton& s) {
             s.setLocal(JointTag_LeftHandIndex2, hostRotation(kHostZ, 40));
             s.setLocal(JointTag_LeftHandPinky1, hostRotation(kHostZ, -75));
             s.setLocal(JointTag_RightHandMiddle3, hostRotation(kHostY, 15));
             s.setLocal(JointTag_LeftHandThumb1, hostRotation(kHostX, 30));
         },
         {{RobotJoint_LeftHandIndex2, 40 * kDegree}, {RobotJoint_LeftHandPinky1, 75 * kDegree},
          {RobotJoint_RightHandMiddle3, 15 * kDegree}, {RobotJoint_LeftHandIndex1, 0},
          {RobotJoint_LeftHandThumb1A, 30 * kDegree}, {RobotJoint_LeftHandThumb1B, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        skeleton = FakeSkeleton();
        remake("{}");
        c.pose(skeleton);
        ASSERT_EQ(update(), TVLError_None);
        for (const auto& [type, angle] : c.expected) EXPECT_NEAR(raw(type), angle, 2e-5) << "raw joint " << type;
    }
}

TEST_F(SolverTest, RootPoseFollowsTheHipsWithLegsAndTheFeetOnABase)
{
    skeleton.setHips({20, 90, 30});
    skeleton.setLocal(JointTag_Hips, hostRotation(kHostY, 40));
    const float half = static_cast<float>(20 * kDegree);
    const struct {
        const char* config;
        float position[3];
        float rotation[4]; // x, y, z, w as callers read them
    } cases[] = {
        // Legs: the hips' pose, in the robot frame (front, left, up) and in metres; the
        // sign change of the output brings the turn about the up axis back to +40.
        {"{}", {0.30f, 0.20f, 0.90f}, {0, 0, std::sin(half), std::cos(half)}},
        // On a base: between the feet on the ground, heading where the feet point.
        {R"({"lowerBodyMode": 2})", {0.30f, 0.20f, 0}, {0, 0, std::sin(half), std::cos(half)}},
        {R"({"lowerBodyMode": 1})", {0.30f, 0.20f, 0}, {0, 0, std::sin(half), std::cos(half)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        remake(c.config);
        float p[3], q[4];
        robot->GetRootPosition(&p[0], &p[1], &p[2]);
        robot->GetRootRotation(&q[0], &q[1], &q[2], &q[3]);
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_EQ(p[2], 0.0f);
        EXPECT_EQ(q[3], 1.0f);
        ASSERT_EQ(update(), TVLError_None);
        robot->GetRootPosition(&p[0], &p[1], &p[2]);
        robot->GetRootRotation(&q[0], &q[1], &q[2], &q[3]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.position[i], 1e-6) << i;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.rotation[i], 1e-6) << i;
    }
}

// On a base the knees lose the ankles' first angle: knee -60 and ankle 15 give -75.
TEST_F(SolverTest, WheeledBaseFoldsTheAnklesIntoTheKnees)
{
    load(R"({"lowerBodyMode": 2})");
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 60));
    skeleton.setLocal(JointTag_LeftFoot, hostRotation(kHostX, 15));
    skeleton.setLocal(JointTag_RightLeg, hostRotation(kHostX, 10));
    ASSERT_EQ(update(), TVLError_None);
    EXPECT_NEAR(raw(RobotJoint_LeftKnee), -75 * kDegree, 2e-5);
    EXPECT_NEAR(raw(RobotJoint_LeftAnkle1), 15 * kDegree, 2e-5);
    EXPECT_NEAR(raw(RobotJoint_RightKnee), -10 * kDegree, 2e-5);
}

// Feet pointing straight down (or up) have no heading on the ground: the base keeps the
// one it had rather than turning to NaN; one such foot leaves the other to decide.
TEST_F(SolverTest, ABaseKeepsItsHeadingWhenNoFootHasOne)
{
    load(R"({"lowerBodyMode": 2})");
    skeleton.setLocal(JointTag_Hips, hostRotation(kHostY, 40));
    ASSERT_EQ(update(), TVLError_None);
    const glm::dquat turned = robot->rootRotation();

    skeleton.setLocal(JointTag_Hips, hostRotation(kHostY, -70));
    skeleton.setLocal(JointTag_LeftFoot, hostRotation(kHostX, 90));
    skeleton.setLocal(JointTag_RightFoot, hostRotation(kHostX, -90));
    ASSERT_EQ(update(), TVLError_None);
    EXPECT_EQ(robot->rootRotation(), turned);

    skeleton.setLocal(JointTag_RightFoot, glm::dquat(1, 0, 0, 0));
    ASSERT_EQ(update(), TVLError_None);
    float x, y, z, w;
    robot->GetRootRotation(&x, &y, &z, &w);
    EXPECT_NEAR(z, std::sin(-35 * kDegree), 1e-6);
    EXPECT_NEAR(w, std::cos(-35 * kDegree), 1e-6);
}

// Squatting legs: the first standing frame calibrates the leg lengths (knee height 0.52
// m, thigh 0.43 m); later frames place knee and ankle on the triangle of those lengths
// and the hip height, limited to 10 to 90 % of the standing height.
TEST_F(SolverTest, SquattingLegsSolveTheLegTriangleOfTheCalibratedLengths)
{
    load(R"({"lowerBodyMode": 1})");
    const double shin = 0.52, thigh = 0.43;
    const auto interior = [](double a, double b, double opposite) {
        return std::acos((a * a + b * b - opposite * opposite) / (2 * a * b));
    };
    const struct {
        const char* name;
        double hipsCentimetres;
        double effectiveHeight; // metres
    } frames[] = {
        {"standing: above 90 %, so the legs bend as at 90 %", 95, 0.9 * 0.95},
        {"a squat", 70, 0.70},
        {"sitting on the floor: below 10 %", 5, 0.1 * 0.95},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        skeleton.setHips({0, frame.hipsCentimetres, 0});
        ASSERT_EQ(update(), TVLError_None);
        const double e = frame.effectiveHeight;
        EXPECT_NEAR(raw(RobotJoint_LeftKnee), interior(thigh, shin, e), 1e-5);
        EXPECT_NEAR(raw(RobotJoint_RightKnee), interior(thigh, shin, e), 1e-5);
        EXPECT_NEAR(raw(RobotJoint_LeftAnkle1), interior(shin, e, thigh), 1e-5);
        EXPECT_NEAR(raw(RobotJoint_RightAnkle1), interior(shin, e, thigh), 1e-5);
        // Upright, so no pitch: the hips lean by exactly the triangle's hip angle.
        EXPECT_NEAR(raw(RobotJoint_LeftHip2), -interior(thigh, e, shin), 1e-5);
        EXPECT_NEAR(raw(RobotJoint_WaistZ), 0, 1e-6);
    }
}

// A robot whose first frames carry no leg positions (a stream without displacement)
// has no lengths to calibrate with: it keeps the avatar's own knees, stays finite, and
// calibrates on the first frame that has them.
TEST_F(SolverTest, SquattingLegsCalibrateOnlyWithPositiveLengths)
{
    load(R"({"lowerBodyMode": 1})");
    skeleton.withoutDisplacement = true;
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 40));
    EXPECT_EQ(update(), TVLError_NoTransformation);
    EXPECT_NEAR(raw(RobotJoint_LeftKnee), -40 * kDegree, 2e-5);
    for (int type = 0; type < eba::kRobotJointTypes; ++type) EXPECT_TRUE(std::isfinite(raw(type))) << type;

    // Knees above the hips (a handstand) give a negative thigh: no calibration either.
    skeleton.withoutDisplacement = false;
    skeleton.setLocal(JointTag_Hips, hostRotation(kHostZ, 180));
    EXPECT_EQ(update(), TVLError_None);
    EXPECT_NEAR(raw(RobotJoint_LeftKnee), -40 * kDegree, 2e-5);

    skeleton.setLocal(JointTag_Hips, glm::dquat(1, 0, 0, 0));
    skeleton.setHips({0, 70, 0});
    EXPECT_EQ(update(), TVLError_None);
    // Calibrated on this frame: knees at 0.27 m, thighs 0.43 m, and the hips at 0.70 m
    // are above 90 % of that, so the legs bend as at 0.63 m.
    const double shin = 0.27, thigh = 0.43, e = 0.9 * 0.70;
    EXPECT_NEAR(raw(RobotJoint_LeftKnee), std::acos((shin * shin + thigh * thigh - e * e) / (2 * shin * thigh)), 1e-5);
}

// The named angles: sign and offset, the +-179 degree clamp, the configured limits for
// body joints, and fingers that skip both limit and speed.
TEST_F(SolverTest, RetargetEntriesMapRawAnglesOntoNamedJoints)
{
    load(R"({"retargetJoints": [
        {"rawJoint": 17, "retargetJoint": "left_knee", "sign": -1, "offset": 5, "min": 0, "max": 0.5},
        {"rawJoint": 17, "retargetJoint": "left_knee_free", "sign": -1},
        {"rawJoint": 37, "retargetJoint": "left_index_2", "sign": -1, "offset": 10, "min": 0, "max": 0.1},
        {"rawJoint": 26, "retargetJoint": "waist", "offset": 400},
        {"rawJoint": 99, "retargetJoint": "nothing"}],
        "urdfJointNames": ["left_knee"]})");
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 60));
    skeleton.setLocal(JointTag_LeftHandIndex2, hostRotation(kHostZ, 40));
    ASSERT_EQ(update(), TVLError_None);
    // The first update after construction moves freely (no earlier one to limit it by).
    EXPECT_NEAR(robot->GetRetargetJointAngle("left_knee"), 0.5, 1e-6);              // 65 degrees, limited
    EXPECT_NEAR(robot->GetRetargetJointAngle("left_knee_free"), 60 * kDegree, 2e-5); // sign only
    EXPECT_NEAR(robot->GetRetargetJointAngle("left_index_2"), -30 * kDegree, 2e-5);  // no limits on fingers
    EXPECT_NEAR(robot->GetRetargetJointAngle("waist"), 179 * kDegree, 1e-6);         // 400 degrees, clamped
    EXPECT_EQ(robot->GetRetargetJointAngle("nothing"), 0.0f);                        // no such raw joint: 0
    float angle = 0;
    EXPECT_EQ(robot->GetRetargetJointAngle("right_knee", &angle), TVLError_BadArgument);

    remake(R"({"useAngleLimit": false, "retargetJoints": [
        {"rawJoint": 17, "retargetJoint": "left_knee", "sign": -1, "offset": 5, "min": 0, "max": 0.5}]})");
    ASSERT_EQ(update(), TVLError_None);
    EXPECT_NEAR(robot->GetRetargetJointAngle("left_knee"), 65 * kDegree, 2e-5);
}

// Body joints move at most 5.01 rad/s: a 1 rad jump between two updates moves only as
// far as the time between them allows. Fingers follow at once.
TEST_F(SolverTest, BodyJointsMoveAtMostFiveRadiansPerSecond)
{
    const char* const config = R"({"retargetJoints": [{"rawJoint": 17, "retargetJoint": "knee", "sign": -1},
                                                      {"rawJoint": 36, "retargetJoint": "index"}]})";
    load(config);
    using Clock = std::chrono::steady_clock;
    Clock::time_point before = Clock::now();
    ASSERT_EQ(update(), TVLError_None);
    EXPECT_EQ(robot->GetRetargetJointAngle("knee"), 0.0f);

    // The knee jumps by 1 rad: it moves no further than the time since the last update
    // allows (at most the time since before that update began).
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 57.3));
    skeleton.setLocal(JointTag_LeftHandIndex1, hostRotation(kHostZ, 57.3));
    const Clock::time_point beforeSecond = Clock::now();
    ASSERT_EQ(update(), TVLError_None);
    double elapsed = std::chrono::duration<double>(Clock::now() - before).count();
    float moved = robot->GetRetargetJointAngle("knee");
    EXPECT_GT(moved, 0.0f);
    EXPECT_LE(moved, 5.01 * elapsed + 1e-6) << "moved " << moved << " rad in " << elapsed << " s";
    EXPECT_NEAR(robot->GetRetargetJointAngle("index"), 57.3 * kDegree, 2e-5);

    // After a reload the named angles start again from 0 and ramp at the same speed.
    before = beforeSecond;
    load(config);
    ASSERT_EQ(update(), TVLError_None);
    elapsed = std::chrono::duration<double>(Clock::now() - before).count();
    moved = robot->GetRetargetJointAngle("knee");
    EXPECT_GT(moved, 0.0f);
    EXPECT_LE(moved, 5.01 * elapsed + 1e-6) << "moved " << moved << " rad in " << elapsed << " s";
}

// Near gimbal lock (the arm straight out) a shoulder's first angle swings freely; the
// solver holds the one it had while the arm stays within 5 degrees of straight, unless
// the shoulders are mounted at a positive angle.
TEST_F(SolverTest, AShoulderNearGimbalLockHoldsItsFirstAngle)
{
    load("{}");
    ASSERT_EQ(update(), TVLError_None); // T-pose: the left shoulder's first angle is -pi/2
    EXPECT_NEAR(raw(RobotJoint_LeftShoulder1), -kPi / 2, 2e-5);
    skeleton.setLocal(JointTag_LeftArm, hostRotation(kHostZ, 3) * hostRotation(kHostY, 2));
    ASSERT_EQ(update(), TVLError_None);
    EXPECT_NEAR(raw(RobotJoint_LeftShoulder1), -kPi / 2, 2e-5);

    // The same frame on a robot that held nothing, and on one with mounted shoulders.
    for (const char* config : {"{}", R"({"shoulderAngle": 10})"}) {
        SCOPED_TRACE(config);
        remake(config);
        ASSERT_EQ(update(), TVLError_None);
        EXPECT_GT(std::fabs(raw(RobotJoint_LeftShoulder1) + kPi / 2), 0.1);
    }
}

// A shoulder angle of any size wraps into (-pi, pi]: four whole turns mount like 0.
TEST_F(SolverTest, AnyShoulderAngleWrapsFully)
{
    load(R"({"shoulderAngle": 1440})");
    ASSERT_EQ(update(), TVLError_None);
    EXPECT_NEAR(raw(RobotJoint_LeftShoulder2), kPi / 2, 2e-5);
    EXPECT_NEAR(raw(RobotJoint_RightShoulder2), -kPi / 2, 2e-5);
}

TEST_F(SolverTest, UnhandledOrdersLeaveTheirAnglesUncomputed)
{
    load(R"({"spineOrder": {"axis1": 0, "axis2": 1, "axis3": 2}, "hipOrder": {"axis1": 1, "axis2": 0, "axis3": 2}})");
    ASSERT_EQ(update(), TVLError_None);
    float angle = 0;
    for (int type : {RobotJoint_WaistZ, RobotJoint_WaistX, RobotJoint_WaistY, RobotJoint_LeftHip1,
                     RobotJoint_LeftHip2, RobotJoint_LeftHip3, RobotJoint_RightHip1, RobotJoint_RightHip2,
                     RobotJoint_RightHip3})
        EXPECT_EQ(robot->GetRawJointAngle(static_cast<eba::RobotJointType>(type), &angle), TVLError_BadArgument)
            << type;
    EXPECT_EQ(robot->GetRawJointAngle(RobotJoint_LeftKnee, &angle), TVLError_None);
    // Before any update nothing is computed.
    remake("{}");
    for (int type = 0; type < eba::kRobotJointTypes; ++type)
        EXPECT_EQ(robot->GetRawJointAngle(static_cast<eba::RobotJointType>(type), &angle), TVLError_BadArgument);
}

// Every order the configuration allows, every lower-body model, mounted shoulders of
// any size, and seeded random poses within a human's range (straight limbs included,
// the most common pose): every raw angle finite and in (-pi, pi], every named angle
// finite, within +-179 degrees and, for body joints, within its limits.
TEST_F(SolverTest, RandomHumanPosesGiveFiniteWrappedLimitedAngles)
{
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> swing(-70, 70), small(-20, 20), unit(-1, 1);
    const char* const orders[] = {
        R"("spineOrder": {"axis1": 2, "axis2": 0, "axis3": 1}, "hipOrder": {"axis1": 2, "axis2": 1, "axis3": 0})",
        R"("spineOrder": {"axis1": 0, "axis2": 2, "axis3": 1}, "hipOrder": {"axis1": 1, "axis2": 2, "axis3": 0},
           "wristOrder": {"axis1": 1, "axis2": 0, "axis3": 1}, "headOrder": {"axis1": 2, "axis2": 1, "axis3": 2})",
        R"("spineOrder": {"axis1": 1, "axis2": 0, "axis3": 2}, "hipOrder": {"axis1": 0, "axis2": 2, "axis3": 1},
           "ankelOrder": {"axis1": 0, "axis2": 1, "axis3": 0}, "wristOrder": {"axis1": 2, "axis2": 1, "axis3": 0})",
    };
    const double limit = 2.0;
    for (int mode = 0; mode <= 2; ++mode)
        for (const char* order : orders)
            for (const char* shoulder : {"0", "-15", "30", "1000"}) {
                const std::string config = std::string(order) + ", \"lowerBodyMode\": " + std::to_string(mode) +
                                           ", \"shoulderAngle\": " + shoulder;
                SCOPED_TRACE(config);
                skeleton = FakeSkeleton();
                remake(everyJointConfig(config, limit));
                for (int frame = 0; frame < 12; ++frame) {
                    for (int tag = 1; tag < FakeSkeleton::kJoints; ++tag) {
                        // Every fourth frame keeps the limbs straight.
                        const bool straight = frame % 4 == 0 && tag != JointTag_LeftArm && tag != JointTag_RightArm;
                        const glm::dvec3 axis = glm::normalize(glm::dvec3(unit(random), unit(random), unit(random)));
                        const double degrees = straight ? 0 : (tag < JointTag_Spine ? swing(random) : small(random));
                        skeleton.setLocal(static_cast<ETVLJointTag>(tag), glm::angleAxis(degrees * kDegree, axis));
                    }
                    skeleton.setLocal(JointTag_Hips, hostRotation(kHostY, swing(random) * 2));
                    skeleton.setHips({small(random), 95 + small(random), small(random)});
                    ASSERT_EQ(update(), TVLError_None);
                    for (int type = 0; type < eba::kRobotJointTypes; ++type) {
                        float angle = 0;
                        if (robot->GetRawJointAngle(static_cast<eba::RobotJointType>(type), &angle)) continue;
                        ASSERT_TRUE(std::isfinite(angle)) << "raw " << type;
                        ASSERT_GT(angle, -kPi) << "raw " << type;
                        ASSERT_LE(angle, kFloatPi) << "raw " << type;
                        const std::string name = "j" + std::to_string(type);
                        ASSERT_EQ(robot->GetRetargetJointAngle(name, &angle), TVLError_None) << name;
                        ASSERT_TRUE(std::isfinite(angle)) << name;
                        ASSERT_LE(std::fabs(angle), 179 * kDegree + 1e-6) << name;
                        if (type < eba::kFirstFingerJoint) {
                            ASSERT_LE(std::fabs(angle), limit + 1e-6) << name;
                        }
                    }
                    float p[3], q[4];
                    robot->GetRootPosition(&p[0], &p[1], &p[2]);
                    robot->GetRootRotation(&q[0], &q[1], &q[2], &q[3]);
                    for (float value : {p[0], p[1], p[2], q[0], q[1], q[2], q[3]}) ASSERT_TRUE(std::isfinite(value));
                }
            }
}

// ---- frames that used to corrupt the solver ----

TEST_F(SolverTest, AnAvatarThatCannotBeListedChangesNothing)
{
    load(everyJointConfig());
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 60));
    ASSERT_EQ(update(), TVLError_None);
    std::string before;
    robot->GetRosFrameJson(before, true);
    const float knee = raw(RobotJoint_LeftKnee);
    const float named = robot->GetRetargetJointAngle("j17");

    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 10));
    skeleton.setHips({50, 50, 50});
    EXPECT_EQ(update(0x1234), TVLError_UnknownHandle);
    EXPECT_EQ(update(FakeSkeleton::kGoneAvatar), TVLError_ObjectExpired);
    EXPECT_EQ(robot->Update(nullptr, FakeSkeleton::kAvatar, &skeleton), TVLError_ObjectExpired);
    EXPECT_EQ(robot->Update(&skeleton, FakeSkeleton::kAvatar, nullptr), TVLError_ObjectExpired);
    EXPECT_EQ(raw(RobotJoint_LeftKnee), knee);
    EXPECT_EQ(robot->GetRetargetJointAngle("j17"), named);
    std::string after;
    robot->GetRosFrameJson(after, true);
    // Equal but for the time stamp, which comes second.
    EXPECT_EQ(after.substr(after.find("\"root_pos_x\"")), before.substr(before.find("\"root_pos_x\"")));
}

// A tag query that fails used to index the pose tables with whatever it left behind.
// The joint is skipped, the others update, and the failure is reported.
TEST_F(SolverTest, AJointWhoseTagCannotBeReadIsSkipped)
{
    load("{}");
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 60));
    ASSERT_EQ(update(), TVLError_None);

    for (const ETVLJointTag garbage :
         {static_cast<ETVLJointTag>(0x7FFF0000), static_cast<ETVLJointTag>(-5), JointTag_RightLeg, JointTag_Spine3}) {
        SCOPED_TRACE(static_cast<int>(garbage));
        skeleton.garbageTag = garbage;
        skeleton.failingTags = {{JointTag_LeftLeg, TVLError_ObjectExpired}};
        skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 20));
        skeleton.setLocal(JointTag_RightLeg, hostRotation(kHostX, 45));
        EXPECT_EQ(update(), TVLError_ObjectExpired);
        EXPECT_NEAR(raw(RobotJoint_LeftKnee), -60 * kDegree, 2e-5);  // kept
        EXPECT_NEAR(raw(RobotJoint_RightKnee), -45 * kDegree, 2e-5); // read
        skeleton.setLocal(JointTag_RightLeg, glm::dquat(1, 0, 0, 0));
    }
    skeleton.failingTags.clear();
    EXPECT_EQ(update(), TVLError_None);
    EXPECT_NEAR(raw(RobotJoint_LeftKnee), -20 * kDegree, 2e-5);
}

// Frames without displacement answer 11 for every position below the hips. Rotations
// still update; the positions keep their last values (zero before any), so the arm
// re-bend works from the last known bone lengths and writes no NaN.
TEST_F(SolverTest, FramesWithoutDisplacementKeepTheLastPositions)
{
    load(everyJointConfig());
    skeleton.setLocal(JointTag_LeftArm, hostRotation(kHostZ, -90));
    skeleton.setLocal(JointTag_LeftForeArm, hostRotation(kHostY, -70));
    ASSERT_EQ(update(), TVLError_None);
    const glm::dvec3 forearm = robot->localPosition(JointTag_LeftForeArm);
    EXPECT_NEAR(forearm.y, 0.28, 1e-7);

    skeleton.withoutDisplacement = true;
    skeleton.setLocal(JointTag_LeftForeArm, hostRotation(kHostY, -50));
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 30));
    skeleton.setHips({10, 90, 0});
    EXPECT_EQ(update(), TVLError_NoTransformation);
    EXPECT_EQ(robot->localPosition(JointTag_LeftForeArm), forearm);
    EXPECT_NEAR(robot->rootPosition().z, 0.90, 1e-7); // the hips still carry theirs
    EXPECT_NEAR(raw(RobotJoint_LeftElbow1), 50 * kDegree, 2e-5);
    EXPECT_NEAR(raw(RobotJoint_LeftKnee), -30 * kDegree, 2e-5);
    for (int type = 0; type < eba::kRobotJointTypes; ++type) EXPECT_TRUE(std::isfinite(raw(type))) << type;

    // A robot that never saw a position: zero-length bones, nothing to re-bend.
    remake(everyJointConfig());
    EXPECT_EQ(update(), TVLError_NoTransformation);
    EXPECT_EQ(robot->localPosition(JointTag_LeftForeArm), glm::dvec3(0.0));
    EXPECT_NEAR(raw(RobotJoint_LeftElbow1), 50 * kDegree, 2e-5);
    for (int type = 0; type < eba::kRobotJointTypes; ++type) {
        EXPECT_TRUE(std::isfinite(raw(type))) << type;
        EXPECT_TRUE(std::isfinite(robot->GetRetargetJointAngle("j" + std::to_string(type)))) << type;
    }
}

// NaN read from the avatar is not taken: the joint keeps its last pose, and no NaN
// reaches an angle (it used to end up as the joint's lower limit).
TEST_F(SolverTest, NonFiniteValuesFromTheAvatarAreNotTaken)
{
    load(everyJointConfig());
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 60));
    ASSERT_EQ(update(), TVLError_None);
    skeleton.nanJoints = {JointTag_LeftLeg, JointTag_Hips, JointTag_LeftForeArm, JointTag_Spine2};
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 10));
    ASSERT_EQ(update(), TVLError_None);
    EXPECT_NEAR(raw(RobotJoint_LeftKnee), -60 * kDegree, 2e-5);
    for (int type = 0; type < eba::kRobotJointTypes; ++type) {
        EXPECT_TRUE(std::isfinite(raw(type))) << type;
        const float named = robot->GetRetargetJointAngle("j" + std::to_string(type));
        EXPECT_TRUE(std::isfinite(named)) << type;
    }
    EXPECT_TRUE(std::isfinite(robot->rootPosition().x) && std::isfinite(robot->rootRotation().w));
}

// The pose tables start as identity rotations at the origin, so a frame asked for before
// any update, or a joint the avatar never lists, carries no garbage.
TEST_F(SolverTest, PoseTablesStartAtTheIdentity)
{
    for (size_t tag = 0; tag < eba::kPoseSlots; ++tag) {
        EXPECT_EQ(robot->localRotation(tag), glm::dquat(1, 0, 0, 0));
        EXPECT_EQ(robot->globalRotation(tag), glm::dquat(1, 0, 0, 0));
        EXPECT_EQ(robot->localPosition(tag), glm::dvec3(0.0));
        EXPECT_EQ(robot->globalPosition(tag), glm::dvec3(0.0));
    }
}

} // namespace
