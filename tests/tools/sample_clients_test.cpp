// The sample clients against tavelin-hostsim. The two avatar printers run for one
// second: each opens its application from its arguments, polls, and prints one line per
// avatar with the avatar's name, frame index and the positions of Hips, Head and both
// hands. record_take drives the host through capture, calibration and a recording.
// robot_bridge retargets the performer onto a robot and prints the robot's frame.
#include "tools/hostsim.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

struct Sample {
    const char* name;
    const char* path;
    Transport transport;
    const char* preset;
    // The line the still pose gives avatar 0 (Hips at 95 cm, the head and hands as the
    // pose puts them), after the frame index.
    const char* hipsAndHead;
    const char* unitLine;
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name; }

const Sample kSamples[] = {
    {"cpp_over_tcp", TAVELIN_PRINT_AVATARS_PATH, Transport::Tcp, "default",
     "  Hips (   0.00,   95.00,    0.00)  Head (", "positions in cm"},
    {"cpp_over_udp_in_metres", TAVELIN_PRINT_AVATARS_PATH, Transport::Udp, "unity3d",
     "  Hips (  -0.00,    0.95,    0.00)  Head (", "positions in m"},
    {"c_over_tcp", TAVELIN_PRINT_AVATARS_C_PATH, Transport::Tcp, "unreal4",
     "  Hips (   0.00,    0.00,   95.00)  Head (", "positions in cm"},
    {"c_over_udp", TAVELIN_PRINT_AVATARS_C_PATH, Transport::Udp, "default",
     "  Hips (   0.00,   95.00,    0.00)  Head (", "positions in cm"},
};

class SampleClient : public testing::TestWithParam<Sample> {};

TEST_P(SampleClient, PrintsEveryAvatarOnceASecond)
{
    const Sample& sample = GetParam();
    std::unique_ptr<Hostsim> hostsim;
    std::vector<std::string> arguments;
    const std::vector<std::string> motion = {"--still", "--avatars", "2"};
    if (sample.transport == Transport::Tcp) {
        std::vector<std::string> hostArguments = {"--tcp", "127.0.0.1:0"};
        hostArguments.insert(hostArguments.end(), motion.begin(), motion.end());
        hostsim = std::make_unique<Hostsim>(hostArguments);
        arguments = {"--tcp", "127.0.0.1:" + std::to_string(hostsim->port)};
    } else {
        // The sample cannot report the port it binds, so it gets one the system just
        // handed out and took back.
        uint16_t port = 0;
        {
            UdpPeer probe;
            port = probe.port();
        }
        std::vector<std::string> hostArguments = {"--udp", "127.0.0.1:" + std::to_string(port)};
        hostArguments.insert(hostArguments.end(), motion.begin(), motion.end());
        hostsim = std::make_unique<Hostsim>(hostArguments);
        arguments = {"--udp", std::to_string(port)};
    }
    arguments.insert(arguments.end(), {"--preset", sample.preset, "--duration", "1"});

    ChildProcess client(sample.path, arguments);
    ASSERT_EQ(client.waitForExit(10s), 0) << client.errors();
    const std::string& output = client.output();
    EXPECT_NE(output.find(sample.unitLine), std::string::npos) << output;
    // The report comes about a second in; how late exactly depends on the machine's load.
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(--- 1\.\d s\n)"))) << output;
    // One line per avatar, in index order, each with a frame index and four positions.
    const std::regex line(
        R"((Performer[01]) +frame +\d+  Hips \([^)]*\)  Head \([^)]*\)  LeftHand \([^)]*\)  RightHand \([ \d.,-]*\)\n)");
    std::vector<std::string> names;
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) names.push_back((*it)[1]);
    ASSERT_EQ(names, (std::vector<std::string>{"Performer0", "Performer1"})) << output;
    EXPECT_NE(output.find(sample.hipsAndHead), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(BothSamples, SampleClient, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

TEST(RecordTake, CalibratesRecordsAndPrintsTheNotifications)
{
    Hostsim hostsim({"--tcp", "127.0.0.1:0", "--still", "--calibration-seconds", "1"});
    ChildProcess client(TAVELIN_RECORD_TAKE_PATH, {"--tcp", "127.0.0.1:" + std::to_string(hostsim.port),
                                                   "--seconds", "1", "--take", "walk01"});
    ASSERT_EQ(client.waitForExit(30s), 0) << client.output() << client.errors();
    const std::string& output = client.output();
    // In this order, each once. The last pose's last progress may come in the same poll
    // as the result, which then stands for both: only some progress of it is certain.
    const char* const expected[] = {
        "notification: host master ",
        "start capture: Capture started (code 0)\n",
        "calibrating: APose, hold still in 3\n",
        "calibrating: SPose, ",
        "calibrate: Calibration finished (code 0)\n",
        "notification: recording started, take walk01\n",
        "start recording: Recording walk01 (code 0)\n",
    };
    size_t from = 0;
    for (const char* line : expected) {
        const size_t found = output.find(line, from);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << output;
        from = found + 1;
    }
    // The host announces the stop and the saved take before it answers the stop, but
    // when all three reach the same poll the answer comes first: a poll hands out command
    // replies before notifications. The notifications keep their own order.
    const size_t stopped = output.find("notification: recording stopped, take walk01\n", from);
    const size_t saved = output.find("notification: take saved as /takes/walk01.bvh\n", from);
    EXPECT_NE(output.find("stop recording: Saved /takes/walk01.bvh (code 0)\n", from), std::string::npos) << output;
    ASSERT_NE(stopped, std::string::npos) << output;
    ASSERT_NE(saved, std::string::npos) << output;
    EXPECT_LT(stopped, saved) << output;
}

TEST(RecordTake, AFailedCommandEndsTheSessionWithOne)
{
    Hostsim hostsim({"--tcp", "127.0.0.1:0", "--still", "--fail", "CalibrateMotion"});
    ChildProcess client(TAVELIN_RECORD_TAKE_PATH, {"--tcp", "127.0.0.1:" + std::to_string(hostsim.port)});
    ASSERT_EQ(client.waitForExit(30s), 1) << client.output() << client.errors();
    EXPECT_NE(client.output().find("calibrate: CalibrateMotion failed"), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("start recording"), std::string::npos) << "nothing is recorded after a failure";
}

// A failure reaches the user as words with its code: a host that is not there.
TEST(RobotBridge, SaysInWordsWhatFailed)
{
    const std::string robotFile = std::string(TAVELIN_EXAMPLE_ROBOTS_DIR) + "/legged_humanoid.json";
    ChildProcess client(TAVELIN_ROBOT_BRIDGE_PATH, {"--tcp", "127.0.0.1:" + std::to_string(closedTcpPort()), "--robot",
                                                    robotFile, "--duration", "1.5"});
    ASSERT_EQ(client.waitForExit(10s), 0) << client.errors();
    EXPECT_NE(client.output().find("error event: cannot connect to the host (16)"), std::string::npos)
        << client.output();
}

// robot_bridge follows the still pose with each shipped configuration and prints the
// robot's frame once a second, one JSON document a line: the hips turned 30 degrees
// left, the root on the hips (legs) or on the ground (a wheeled base), an angle for
// every joint the configuration names.
TEST(RobotBridge, PrintsTheRobotFrameOnceASecond)
{
    const struct {
        const char* file;
        Transport transport;
        double rootHeight;
    } cases[] = {{"legged_humanoid.json", Transport::Tcp, 0.95}, {"wheeled_upper_body.json", Transport::Udp, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string robotFile = std::string(TAVELIN_EXAMPLE_ROBOTS_DIR) + "/" + c.file;
        std::unique_ptr<Hostsim> hostsim;
        std::vector<std::string> arguments;
        if (c.transport == Transport::Tcp) {
            hostsim = std::make_unique<Hostsim>(std::vector<std::string>{"--tcp", "127.0.0.1:0", "--still"});
            arguments = {"--tcp", "127.0.0.1:" + std::to_string(hostsim->port)};
        } else {
            uint16_t port = 0;
            {
                UdpPeer probe;
                port = probe.port();
            }
            hostsim = std::make_unique<Hostsim>(
                std::vector<std::string>{"--udp", "127.0.0.1:" + std::to_string(port), "--still"});
            arguments = {"--udp", std::to_string(port)};
        }
        arguments.insert(arguments.end(), {"--robot", robotFile, "--duration", "1.5"});
        ChildProcess client(TAVELIN_ROBOT_BRIDGE_PATH, arguments);
        ASSERT_EQ(client.waitForExit(10s), 0) << client.errors();
        const std::string& output = client.output();
        EXPECT_TRUE(std::regex_search(output, std::regex(R"(--- 1\.\d s: \d+ updates\n)"))) << output;

        std::ifstream file(robotFile);
        const nlohmann::json configuration = nlohmann::json::parse(file);
        std::vector<std::string> named;
        for (const auto& name : configuration.at("urdfJointNames")) named.push_back(name.get<std::string>());

        std::istringstream lines(output);
        int frames = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] != '{') continue;
            ++frames;
            const nlohmann::ordered_json frame = nlohmann::ordered_json::parse(line);
            EXPECT_NEAR(frame.at("root_pos_z").get<double>(), c.rootHeight, 1e-5);
            EXPECT_NEAR(frame.at("root_rot_z").get<double>(), std::sin(15 * 3.14159265358979 / 180), 1e-5);
            std::vector<std::string> keys;
            for (const auto& item : frame.at("joint_positions").items()) keys.push_back(item.key());
            EXPECT_EQ(keys, named);
            EXPECT_EQ(frame.at("link_poses").size(), 59u);
        }
        EXPECT_EQ(frames, 1) << output;
    }
}

TEST(RobotBridge, BadArgumentsExitWithTwoAndUnusableConfigurationsWithOne)
{
    const std::string robotFile = std::string(TAVELIN_EXAMPLE_ROBOTS_DIR) + "/legged_humanoid.json";
    const std::vector<std::vector<std::string>> usage = {{},
                                                         {"--udp", "7001"},
                                                         {"--robot", robotFile},
                                                         {"--tcp", "127.0.0.1", "--robot", robotFile},
                                                         {"--udp", "7001", "--robot", robotFile, "--avatar", "x"},
                                                         {"--udp", "7001", "--robot", robotFile, "--duration", "0"}};
    for (const auto& arguments : usage) {
        SCOPED_TRACE(std::to_string(arguments.size()) + " arguments");
        ChildProcess client(TAVELIN_ROBOT_BRIDGE_PATH, arguments);
        ASSERT_EQ(client.waitForExit(), 2);
        EXPECT_NE(client.errors().find("usage:"), std::string::npos);
    }
    // A file that is not there, and one that is no robot configuration (CreateRobot: 5).
    for (const std::string& file : {robotFile + ".missing", hostsimDataFile("wave.bvh")}) {
        SCOPED_TRACE(file);
        ChildProcess client(TAVELIN_ROBOT_BRIDGE_PATH, {"--udp", "7001", "--robot", file});
        ASSERT_EQ(client.waitForExit(), 1);
        EXPECT_NE(client.errors().find(file), std::string::npos) << client.errors();
    }
}

TEST(SampleClientUsage, BadArgumentsExitWithTwo)
{
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--udp"},
                                                       {"--udp", "0"},
                                                       {"--tcp", "127.0.0.1"},
                                                       {"--udp", "7001", "--preset", "blender"},
                                                       {"--udp", "7001", "--duration", "-1"}};
    for (const char* path : {TAVELIN_PRINT_AVATARS_PATH, TAVELIN_PRINT_AVATARS_C_PATH})
        for (const auto& arguments : bad) {
            SCOPED_TRACE(std::string(path) + " with " + std::to_string(arguments.size()) + " arguments");
            ChildProcess client(path, arguments);
            ASSERT_EQ(client.waitForExit(), 2);
            EXPECT_NE(client.errors().find("usage:"), std::string::npos);
        }
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"--tcp", "127.0.0.1"}, {"--tcp", "127.0.0.1:7003", "--seconds", "0"}, {"--udp", "7001"}}) {
        SCOPED_TRACE("record_take with " + std::to_string(arguments.size()) + " arguments");
        ChildProcess client(TAVELIN_RECORD_TAKE_PATH, arguments);
        ASSERT_EQ(client.waitForExit(), 2);
        EXPECT_NE(client.errors().find("usage:"), std::string::npos);
    }
}

} // namespace
