// The robot's JSON frame, parsed back and compared with the solver's state: members in
// their fixed order, the root pose with its sign change, the named joints in the
// configuration's order, the 59 link poses, both layouts, and the time stamp.
#include <Tavelin/Tavelin.h>

#include "robot/robot.h"

#include "fake_skeleton.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using test::FakeSkeleton;
using test::hostRotation;
using test::kHostX;
using test::kHostY;
using Json = nlohmann::ordered_json;

std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

Json frameOf(const eba::Robot& robot, bool compact = true)
{
    std::string text;
    robot.GetRosFrameJson(text, compact);
    return Json::parse(text);
}

TEST(RosFrameJson, CarriesTheSolverStateInItsFixedOrder)
{
    FakeSkeleton skeleton;
    skeleton.setHips({20, 95, 30});
    skeleton.setLocal(JointTag_Hips, hostRotation(kHostY, 40));
    skeleton.setLocal(JointTag_LeftLeg, hostRotation(kHostX, 60));
    skeleton.setLocal(JointTag_RightForeArm, hostRotation(kHostY, 30) * hostRotation(kHostX, 10));
    eba::Robot robot;
    ASSERT_TRUE(robot.Load(R"({"urdfJointNames": ["right_knee", "never", "left_knee", "right_knee", "índice"],
        "retargetJoints": [{"rawJoint": 17, "retargetJoint": "left_knee", "sign": -1},
                           {"rawJoint": 23, "retargetJoint": "right_knee"},
                           {"rawJoint": 37, "retargetJoint": "índice"},
                           {"rawJoint": 3, "retargetJoint": "not_listed"}]})"));
    ASSERT_EQ(robot.Update(&skeleton, FakeSkeleton::kAvatar, &skeleton), TVLError_None);
    const Json frame = frameOf(robot);

    EXPECT_EQ(keysOf(frame), (std::vector<std::string>{"sn", "timestamp", "root_pos_x", "root_pos_y", "root_pos_z",
                                                       "root_rot_x", "root_rot_y", "root_rot_z", "root_rot_w",
                                                       "joint_positions", "link_poses"}));
    EXPECT_EQ(frame["sn"], "xxxx");
    ASSERT_TRUE(frame["timestamp"].is_array());
    ASSERT_EQ(frame["timestamp"].size(), 2u);
    EXPECT_TRUE(frame["timestamp"][0].is_number_integer());
    EXPECT_TRUE(frame["timestamp"][1].is_number_integer());

    // The root as GetRobotRoot* reads it, at full precision.
    EXPECT_EQ(frame["root_pos_x"].get<double>(), robot.rootPosition().x);
    EXPECT_EQ(frame["root_pos_y"].get<double>(), robot.rootPosition().y);
    EXPECT_EQ(frame["root_pos_z"].get<double>(), robot.rootPosition().z);
    EXPECT_EQ(frame["root_rot_x"].get<double>(), -robot.rootRotation().x);
    EXPECT_EQ(frame["root_rot_y"].get<double>(), robot.rootRotation().y);
    EXPECT_EQ(frame["root_rot_z"].get<double>(), -robot.rootRotation().z);
    EXPECT_EQ(frame["root_rot_w"].get<double>(), robot.rootRotation().w);
    float x, y, z, w;
    robot.GetRootRotation(&x, &y, &z, &w);
    EXPECT_EQ(static_cast<float>(frame["root_rot_z"].get<double>()), z);
    EXPECT_NEAR(z, std::sin(20 * test::kDegree), 1e-6);

    // Listed names with an angle, in list order, each once; widened from float.
    const Json& positions = frame["joint_positions"];
    EXPECT_EQ(keysOf(positions), (std::vector<std::string>{"right_knee", "left_knee", "índice"}));
    EXPECT_EQ(positions["left_knee"].get<double>(), static_cast<double>(robot.GetRetargetJointAngle("left_knee")));
    EXPECT_NEAR(positions["left_knee"].get<double>(), 60 * test::kDegree, 2e-5);

    // 59 link poses in tag order, Spine3 not among them: local position, then the local
    // rotation with x and z negated.
    const Json& poses = frame["link_poses"];
    ASSERT_EQ(poses.size(), eba::kBrenvikBoneCount);
    const std::vector<std::string> names = keysOf(poses);
    for (size_t tag = 0; tag < eba::kBrenvikBoneCount; ++tag) {
        SCOPED_TRACE(names[tag]);
        const char* libraryName = nullptr;
        ASSERT_EQ(CTVLJoint::Manager::get()->GetJointNameByTag(&libraryName, static_cast<ETVLJointTag>(tag)),
                  TVLError_None);
        EXPECT_EQ(names[tag], libraryName);
        const Json& pose = poses[names[tag]];
        ASSERT_EQ(pose.size(), 7u);
        const glm::dvec3& p = robot.localPosition(tag);
        const glm::dquat& q = robot.localRotation(tag);
        const double expected[7] = {p.x, p.y, p.z, -q.x, q.y, -q.z, q.w};
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(pose[i].get<double>(), expected[i]) << i;
    }
    EXPECT_EQ(poses.count("Spine3"), 0u);
    // The forearm's pose is the one after the arm re-bend, not the avatar's.
    const Json& forearm = poses["RightForeArm"];
    const glm::dquat& solved = robot.localRotation(JointTag_RightForeArm);
    EXPECT_EQ(forearm[6].get<double>(), solved.w);
}

TEST(RosFrameJson, JointPositionsStayNullUntilAListedNameHasAnAngle)
{
    FakeSkeleton skeleton;
    for (const char* config :
         {"{}", R"({"urdfJointNames": []})",
          R"({"urdfJointNames": ["knee"], "retargetJoints": [{"rawJoint": 17, "retargetJoint": "other"}]})"}) {
        SCOPED_TRACE(config);
        eba::Robot robot;
        ASSERT_TRUE(robot.Load(config));
        ASSERT_EQ(robot.Update(&skeleton, FakeSkeleton::kAvatar, &skeleton), TVLError_None);
        const Json frame = frameOf(robot);
        EXPECT_TRUE(frame["joint_positions"].is_null());
        EXPECT_EQ(frame["link_poses"].size(), 59u);
    }
}

// The single-line and the indented layouts, through the interface, before any update:
// the identity root and the origin, negated zeros keeping their sign.
TEST(RosFrameJson, BothLayoutsBeforeTheFirstUpdate)
{
    void* out = nullptr;
    ASSERT_EQ(TVLGetGenericInterface("ITVLRobot_1", &out), TVLError_None);
    auto* robots = static_cast<ITVLRobot*>(out);
    uint64_t robot = 0;
    ASSERT_EQ(robots->CreateRobot("{}", &robot), TVLError_None);

    const char* text = nullptr;
    ASSERT_EQ(robots->GetRobotRosFrameJson(&text, true, robot), TVLError_None);
    const std::string compact = text;
    EXPECT_EQ(compact.rfind("{\"sn\":\"xxxx\",\"timestamp\":[", 0), 0u) << compact;
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find(' '), std::string::npos);
    EXPECT_NE(compact.find("\"root_pos_x\":0.0,\"root_pos_y\":0.0,\"root_pos_z\":0.0,\"root_rot_x\":-0.0,"
                           "\"root_rot_y\":0.0,\"root_rot_z\":-0.0,\"root_rot_w\":1.0,\"joint_positions\":null,"
                           "\"link_poses\":{\"Hips\":[0.0,0.0,0.0,-0.0,0.0,-0.0,1.0],"),
              std::string::npos)
        << compact;

    const char* indented = nullptr;
    ASSERT_EQ(robots->GetRobotRosFrameJson(&indented, false, robot), TVLError_None);
    const std::string pretty = indented;
    EXPECT_EQ(pretty.rfind("{\n    \"sn\": \"xxxx\",\n    \"timestamp\": [\n        ", 0), 0u) << pretty;
    EXPECT_NE(pretty.find("    \"root_pos_x\": 0.0,\n    \"root_pos_y\": 0.0,\n    \"root_pos_z\": 0.0,\n"
                          "    \"root_rot_x\": -0.0,\n    \"root_rot_y\": 0.0,\n    \"root_rot_z\": -0.0,\n"
                          "    \"root_rot_w\": 1.0,\n    \"joint_positions\": null,\n"),
              std::string::npos)
        << pretty;
    // The same document either way, but for the time stamp.
    Json a = Json::parse(compact), b = Json::parse(pretty);
    a.erase("timestamp");
    b.erase("timestamp");
    EXPECT_EQ(a, b);
    EXPECT_EQ(robots->DestroyRobot(robot), TVLError_None);
}

// Seconds and nanoseconds since the configuration was loaded: the time stamp lies
// between what the test's own clock saw before the robot was made and after the frame.
TEST(RosFrameJson, TheTimeStampCountsFromTheLoad)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point beforeLoad = Clock::now();
    eba::Robot robot;
    ASSERT_TRUE(robot.Load("{}"));
    const Clock::time_point afterLoad = Clock::now();

    const auto stamp = [&](int64_t* lower, int64_t* upper) {
        const Clock::time_point before = Clock::now();
        const Json frame = frameOf(robot);
        const Clock::time_point after = Clock::now();
        *lower = std::chrono::duration_cast<std::chrono::nanoseconds>(before - afterLoad).count();
        *upper = std::chrono::duration_cast<std::chrono::nanoseconds>(after - beforeLoad).count();
        const int64_t seconds = frame["timestamp"][0].get<int64_t>();
        const int64_t nanoseconds = frame["timestamp"][1].get<int64_t>();
        EXPECT_GE(nanoseconds, 0);
        EXPECT_LT(nanoseconds, 1000000000);
        return seconds * 1000000000 + nanoseconds;
    };
    int64_t lower = 0, upper = 0;
    const int64_t first = stamp(&lower, &upper);
    // The nanoseconds go through floating point: allow a few units.
    EXPECT_GE(first, lower - 10);
    EXPECT_LE(first, upper + 10);
    EXPECT_LT(first, 1000000000);

    // Past the first whole second the seconds count up and the rest stays below 1e9.
    int64_t later = 0;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            later = stamp(&lower, &upper);
            return later >= 1000000000;
        },
        std::chrono::seconds(5)));
    EXPECT_GE(later, lower - 10);
    EXPECT_LE(later, upper + 10);
}

} // namespace
