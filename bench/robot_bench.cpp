// One robot step as a robotics bridge takes it each frame, against the avatar read it
// depends on. Both sides apply the same skeleton frame first (so the avatar's pose
// cache is as fresh as after a poll), then the robot side updates a robot from the
// avatar and reads every raw and every named angle, the baseline reads every joint's
// local rotation, global rotation and global position through ITVLJoint handles.
#include "bench_frame.h"
#include "interface_named.h"
#include "repetition_collector.h"

#include <Tavelin/Tavelin.h>

#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"
#include "robot/robot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;

BvhPackagePtr parsedFrame()
{
    const std::vector<uint8_t> bytes = bench::skeletonFrame();
    BvhPackagePtr parsed;
    bvh::PackageParser parser([&](BvhPackagePtr package) { parsed = std::move(package); });
    parser.parse(bytes.data(), bytes.size());
    if (!parsed) {
        std::fprintf(stderr, "the bench frame does not parse\n");
        std::exit(1);
    }
    return parsed;
}

// An avatar in the host's own convention, which robots are configured for.
std::shared_ptr<CTVLAvatar> hostAvatar()
{
    const CTVLRenderSettings render;
    auto avatar = makeReclaimed<CTVLAvatar>();
    avatar->setBvhEuler2Quat(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, render));
    avatar->setCoordinateSystem(std::make_shared<CoordinateSystem>(render));
    return avatar;
}

// One named angle per raw joint, "j0" to "j63", every one listed for the JSON frame.
std::string everyJointConfiguration()
{
    std::string entries, names;
    for (int type = 0; type < eba::kRobotJointTypes; ++type) {
        const std::string name = "j" + std::to_string(type);
        entries += (type ? "," : "") + std::string("{\"rawJoint\":") + std::to_string(type) +
                   ",\"retargetJoint\":\"" + name + "\",\"min\":-2,\"max\":2}";
        names += (type ? "," : "") + ("\"" + name + "\"");
    }
    return "{\"retargetJoints\":[" + entries + "],\"urdfJointNames\":[" + names + "]}";
}

std::vector<std::string> jointNames()
{
    std::vector<std::string> names;
    for (int type = 0; type < eba::kRobotJointTypes; ++type) names.push_back("j" + std::to_string(type));
    return names;
}

void BM_ApplyUpdateRobotAndReadAngles(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = hostAvatar();
    const uint64_t avatarHandle = avatar->handle();
    auto* robots = bench::interfaceNamed<ITVLRobot>("ITVLRobot_1");
    uint64_t robot = 0;
    if (robots->CreateRobot(everyJointConfiguration().c_str(), &robot) != TVLError_None)
        state.SkipWithError("the configuration is refused");
    const std::vector<std::string> names = jointNames();

    uint64_t failures = 0;
    for (auto _ : state) {
        (*avatar)(frame);
        failures += robots->UpdateRobot(avatarHandle, robot) != TVLError_None;
        for (int type = 0; type < eba::kRobotJointTypes; ++type) {
            float angle = 0;
            failures += robots->GetRobotRawJointAngle(static_cast<ETVLRobotJointType>(type), &angle, robot) != 0;
            benchmark::DoNotOptimize(angle);
        }
        for (const std::string& name : names) {
            float angle = 0;
            failures += robots->GetRobotRetargetJointAngle(name.c_str(), &angle, robot) != 0;
            benchmark::DoNotOptimize(angle);
        }
    }
    robots->DestroyRobot(robot);
    // Under the default orders every raw angle is computed; a failure here means the step
    // measured is not the full one.
    if (failures) state.SkipWithError("an update or a read failed");
}
BENCHMARK(BM_ApplyUpdateRobotAndReadAngles);

// The baseline: the same frame applied and every joint read through its handle.
void BM_ApplyAndReadThroughHandles(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = hostAvatar();
    auto* joint = bench::interfaceNamed<ITVLJoint>("ITVLJoint_4");
    std::vector<uint64_t> handles;
    for (const auto& each : avatar->joints()) handles.push_back(each->handle());

    uint64_t failures = 0;
    for (auto _ : state) {
        (*avatar)(frame);
        for (uint64_t handle : handles) {
            float local[4], global[4], position[3];
            failures += joint->GetJointLocalRotation(&local[0], &local[1], &local[2], &local[3], handle) != 0;
            failures += joint->GetJointGlobalRotation(&global[0], &global[1], &global[2], &global[3], handle) != 0;
            failures += joint->GetJointGlobalPosition(&position[0], &position[1], &position[2], handle) != 0;
            benchmark::DoNotOptimize(local);
            benchmark::DoNotOptimize(global);
            benchmark::DoNotOptimize(position);
        }
    }
    if (failures) state.SkipWithError("a joint read failed");
}
BENCHMARK(BM_ApplyAndReadThroughHandles);

// The solver's own arithmetic on the tables the update filled, without reading the avatar.
void BM_SolverCalculateOnly(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = hostAvatar();
    (*avatar)(frame);
    eba::Robot robot;
    if (!robot.Load(everyJointConfiguration().c_str())) state.SkipWithError("the configuration is refused");
    robot.Update(CTVLAvatar::Manager::get(), avatar->handle(), CTVLJoint::Manager::get());
    for (auto _ : state) robot.Calculate();
}
BENCHMARK(BM_SolverCalculateOnly);

// The JSON frame of the same robot, which a bridge builds once per published frame.
void BM_RosFrameJson(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = hostAvatar();
    (*avatar)(frame);
    eba::Robot robot;
    if (!robot.Load(everyJointConfiguration().c_str())) state.SkipWithError("the configuration is refused");
    robot.Update(CTVLAvatar::Manager::get(), avatar->handle(), CTVLJoint::Manager::get());
    std::string text;
    for (auto _ : state) {
        robot.GetRosFrameJson(text, true);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_RosFrameJson);

} // namespace

int main(int argc, char** argv)
{
    bench::RepetitionCollector collector;
    bench::runAll(argc, argv, collector);
    bench::printRatioRow(
        "apply + UpdateRobot + read 64 raw and 64 named angles / apply + read 59 joints through ITVLJoint",
        collector.describeTime("BM_ApplyUpdateRobotAndReadAngles"),
        collector.describeTime("BM_ApplyAndReadThroughHandles"),
        collector.ratio("BM_ApplyUpdateRobotAndReadAngles", "BM_ApplyAndReadThroughHandles"), 2.0);
    bench::printRow("  of which the solver's arithmetic (Calculate)", collector.describeTime("BM_SolverCalculateOnly"),
                    "-", "-", "(reported)", "-");
    bench::printRow("  the robot's JSON frame, single line", collector.describeTime("BM_RosFrameJson"), "-", "-",
                    "(reported)", "-");
    return 0;
}
