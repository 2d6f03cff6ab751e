// A robot fed by the stand-in host over loopback, as a robotics bridge runs it: the host
// streams, the application polls, the robot updates from each reported avatar. The
// still pose gives known values; the walk and a stream without displacement must keep
// every angle finite, wrapped and within its limits. The two shipped configurations
// load and drive their robots.
#include <Tavelin/Tavelin.h>

#include "common/angles.h"
#include "integration/live_application.h"
#include "tools/hostsim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

std::string robotConfiguration(const std::string& name)
{
    std::ifstream file(std::string(TAVELIN_EXAMPLE_ROBOTS_DIR) + "/" + name);
    EXPECT_TRUE(file) << name;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class RobotStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* out = nullptr;
        ASSERT_EQ(TVLGetGenericInterface("ITVLRobot_1", &out), TVLError_None);
        robots = static_cast<ITVLRobot*>(out);
    }
    void TearDown() override
    {
        if (robot) robots->DestroyRobot(robot);
    }

    void createRobot(const std::string& configuration)
    {
        ASSERT_EQ(robots->CreateRobot(configuration.c_str(), &robot), TVLError_None);
    }

    // Polls for `frames` updates of avatar 0, updating the robot from each, and checks
    // every output after each: raw angles finite and in (-pi, pi], named angles within
    // the configuration's limits, the frame text valid JSON. Returns the update results.
    std::vector<ETVLError> follow(LiveApplication& app, int frames, const nlohmann::json& configuration)
    {
        std::vector<ETVLError> results;
        WaitUntil(
            [&] {
                for (const TVLEvent_t& event : app.poll()) {
                    if (event.eventType != TVLEvent_AvatarUpdated) continue;
                    results.push_back(robots->UpdateRobot(event.eventData.u64[0], robot));
                    checkOutputs(configuration);
                }
                return static_cast<int>(results.size()) >= frames;
            },
            10s);
        EXPECT_GE(static_cast<int>(results.size()), frames) << "too few frames arrived";
        return results;
    }

    void checkOutputs(const nlohmann::json& configuration)
    {
        for (int type = 0; type < 64; ++type) {
            float angle = 0;
            if (robots->GetRobotRawJointAngle(static_cast<ETVLRobotJointType>(type), &angle, robot) != TVLError_None)
                continue;
            ASSERT_TRUE(std::isfinite(angle)) << type;
            ASSERT_GT(angle, -kPi) << type;
            ASSERT_LE(angle, 3.14159274f) << type;
        }
        for (const auto& entry : configuration.value("retargetJoints", nlohmann::json::array())) {
            const std::string name = entry.at("retargetJoint").get<std::string>();
            float angle = 0;
            ASSERT_EQ(robots->GetRobotRetargetJointAngle(name.c_str(), &angle, robot), TVLError_None) << name;
            ASSERT_TRUE(std::isfinite(angle)) << name;
            if (entry.at("rawJoint").get<int>() < 32) {
                ASSERT_GE(angle, entry.value("min", -3.1415927f)) << name;
                ASSERT_LE(angle, entry.value("max", 3.1415927f)) << name;
            }
        }
        const char* text = nullptr;
        ASSERT_EQ(robots->GetRobotRosFrameJson(&text, true, robot), TVLError_None);
        const nlohmann::json frame = nlohmann::json::parse(text);
        ASSERT_EQ(frame.at("link_poses").size(), 59u);
    }

    ITVLRobot* robots = nullptr;
    uint64_t robot = 0;
};

// The still pose: hips 95 cm up and turned 30 degrees left, legs straight, the left
// forearm bent 45 degrees about the vertical.
TEST_F(RobotStreamTest, TheStillPoseGivesItsKnownAngles)
{
    LiveApplication app;
    auto hostsim = streamTo(app, Transport::Tcp, {"--still"});
    const uint64_t avatar = waitForAvatar(app);
    ASSERT_NE(avatar, 0u);
    createRobot("{}");
    ASSERT_EQ(robots->UpdateRobot(avatar, robot), TVLError_None);

    float x, y, z, w;
    ASSERT_EQ(robots->GetRobotRootPosition(&x, &y, &z, robot), TVLError_None);
    EXPECT_NEAR(x, 0, 1e-5);
    EXPECT_NEAR(y, 0, 1e-5);
    EXPECT_NEAR(z, 0.95, 1e-5);
    ASSERT_EQ(robots->GetRobotRootRotation(&x, &y, &z, &w, robot), TVLError_None);
    EXPECT_NEAR(z, std::sin(15 * kDegree), 1e-5);
    EXPECT_NEAR(w, std::cos(15 * kDegree), 1e-5);
    float angle = 0;
    ASSERT_EQ(robots->GetRobotRawJointAngle(RobotJoint_LeftElbow1, &angle, robot), TVLError_None);
    EXPECT_NEAR(angle, 45 * kDegree, 1e-4);
    ASSERT_EQ(robots->GetRobotRawJointAngle(RobotJoint_LeftKnee, &angle, robot), TVLError_None);
    EXPECT_NEAR(angle, 0, 1e-4);
}

TEST_F(RobotStreamTest, TheShippedConfigurationsFollowTheWalk)
{
    for (const char* file : {"legged_humanoid.json", "wheeled_upper_body.json"}) {
        SCOPED_TRACE(file);
        const std::string text = robotConfiguration(file);
        const nlohmann::json configuration = nlohmann::json::parse(text);
        LiveApplication app;
        auto hostsim = streamTo(app, Transport::Udp, {});
        createRobot(text);
        for (ETVLError result : follow(app, 90, configuration)) EXPECT_EQ(result, TVLError_None);
        float x, y, z;
        ASSERT_EQ(robots->GetRobotRootPosition(&x, &y, &z, robot), TVLError_None);
        if (configuration.at("lowerBodyMode") == 2)
            EXPECT_EQ(z, 0.0f) << "a wheeled base stands on the ground";
        else
            EXPECT_NEAR(z, 0.95, 0.1) << "legs carry the hips";
        robots->DestroyRobot(robot);
        robot = 0;
    }
}

// Without displacement every joint below the hips has no position: each update answers
// 11 and the robot still follows the rotations.
TEST_F(RobotStreamTest, AStreamWithoutDisplacementStillDrivesTheRobot)
{
    const std::string text = robotConfiguration("legged_humanoid.json");
    LiveApplication app;
    auto hostsim = streamTo(app, Transport::Tcp, {"--no-displacement"});
    createRobot(text);
    for (ETVLError result : follow(app, 30, nlohmann::json::parse(text)))
        EXPECT_EQ(result, TVLError_NoTransformation);
}

} // namespace
