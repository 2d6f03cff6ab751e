// Applying a skeleton frame to an avatar and reading every joint's pose, against the
// arithmetic no reader can skip: one Euler-to-quaternion conversion per joint. Also the
// cost of one poll that delivers one avatar event and reads nothing.
#include "bench_frame.h"
#include "interface_named.h"
#include "repetition_collector.h"

#include <Tavelin/Tavelin.h>

#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "common/event_context.h"
#include "entities/joint_tables.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "entities/tvl_tracker.h"
#include "formats/bvh.h"
#include "formats/tracker_package.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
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

// An avatar as the poll makes it: default settings, converters of the Unity3D preset.
std::shared_ptr<CTVLAvatar> unityAvatar()
{
    const auto render = CTVLRenderSettings::create_unity3d_Render_Settings();
    auto avatar = makeReclaimed<CTVLAvatar>();
    avatar->setBvhEuler2Quat(std::make_shared<BvhEuler2Quat>(CTVLSettings::BVH_SETTINGS{}.rotation, *render));
    avatar->setCoordinateSystem(std::make_shared<CoordinateSystem>(*render));
    return avatar;
}

// The skeleton path itself: what a poll does to the avatar, then every read on the joint
// objects the handles name.
void BM_ApplyAndReadAllJoints(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    const std::vector<std::shared_ptr<CTVLJoint>>& joints = avatar->joints();
    if (joints.size() != bench::kJoints) state.SkipWithError("the avatar does not have 59 joints");

    uint64_t failures = 0;
    for (auto _ : state) {
        (*avatar)(frame);
        for (const auto& joint : joints) {
            float local[4], global[4], position[3];
            failures += joint->getLocalRotation(&local[0], &local[1], &local[2], &local[3]) != 0;
            failures += joint->getGlobalRotation(&global[0], &global[1], &global[2], &global[3]) != 0;
            failures += joint->getGlobalPosition(&position[0], &position[1], &position[2]) != 0;
            benchmark::DoNotOptimize(local);
            benchmark::DoNotOptimize(global);
            benchmark::DoNotOptimize(position);
        }
    }
    if (failures) state.SkipWithError("a joint read failed");
}
BENCHMARK(BM_ApplyAndReadAllJoints);

// The same reads as a caller makes them, through ITVLJoint: each also resolves its
// handle in the joint registry.
void BM_ApplyAndReadThroughHandles(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    ITVLJoint* joint = bench::interfaceNamed<ITVLJoint>("ITVLJoint_4");
    std::vector<uint64_t> handles;
    for (const auto& each : avatar->joints()) handles.push_back(each->handle());
    if (handles.size() != bench::kJoints) state.SkipWithError("the avatar does not have 59 joints");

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

// The whole-skeleton read a caller makes instead: what a poll does to the avatar, then
// one ITVLAvatarPose call for every joint's global position and rotation.
void BM_ApplyAndGlobalPose(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    const uint64_t handle = avatar->handle();
    ITVLAvatarPose* pose = bench::interfaceNamed<ITVLAvatarPose>("ITVLAvatarPose_1");
    std::array<float, 3 * TVL_AVATAR_POSE_ROWS> positions{};
    std::array<float, 4 * TVL_AVATAR_POSE_ROWS> rotations{};

    uint64_t failures = 0;
    for (auto _ : state) {
        (*avatar)(frame);
        uint32_t count = TVL_AVATAR_POSE_ROWS;
        failures += pose->GetAvatarGlobalPose(positions.data(), rotations.data(), &count, handle) != 0;
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(rotations.data());
        benchmark::ClobberMemory();
    }
    if (failures) state.SkipWithError("the pose read failed");
}
BENCHMARK(BM_ApplyAndGlobalPose);

// Applying alone, so that the pose call's own share can be told apart.
void BM_ApplyOnly(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    for (auto _ : state) {
        (*avatar)(frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ApplyOnly);

// One handle resolution, as every ITVLJoint read starts: the reads above make 177.
void BM_ResolveJointHandle(benchmark::State& state)
{
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    const uint64_t handle = avatar->joints().front()->handle();
    ITVLJoint* joint = bench::interfaceNamed<ITVLJoint>("ITVLJoint_4");
    for (auto _ : state) {
        ETVLJointTag tag = JointTag_Invalid;
        joint->GetJointTag(&tag, handle);
        benchmark::DoNotOptimize(tag);
    }
}
BENCHMARK(BM_ResolveJointHandle);

// The same on two threads at once, each on its own joint of one avatar, while a third
// thread makes avatars (59 joints each), registers their joints and drops them: readers
// share nothing that the others write.
void BM_ResolveJointHandleWhileChurning(benchmark::State& state)
{
    static std::shared_ptr<CTVLAvatar> avatar;
    static std::atomic<bool> stop{false};
    static std::thread churn;
    if (state.thread_index() == 0) {
        avatar = unityAvatar();
        for (const auto& each : avatar->joints()) each->handle();
        stop = false;
        churn = std::thread([] {
            while (!stop) {
                auto other = makeReclaimed<CTVLAvatar>();
                for (const auto& each : other->joints()) each->handle();
            }
        });
    }
    ITVLJoint* joint = bench::interfaceNamed<ITVLJoint>("ITVLJoint_4");
    uint64_t handle = 0;
    for (auto _ : state) {
        if (!handle) handle = avatar->joints()[static_cast<size_t>(state.thread_index()) * 7]->handle();
        ETVLJointTag tag = JointTag_Invalid;
        joint->GetJointTag(&tag, handle);
        benchmark::DoNotOptimize(tag);
    }
    if (state.thread_index() == 0) {
        stop = true;
        churn.join();
        avatar.reset();
    }
}
BENCHMARK(BM_ResolveJointHandleWhileChurning)->Threads(2);

// One reader and one thread that makes and drops avatars: the two threads a machine of
// two cores runs at once without either waiting for the other.
void BM_ResolveJointHandleBesideChurn(benchmark::State& state)
{
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    const uint64_t handle = avatar->joints()[7]->handle();
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            auto other = makeReclaimed<CTVLAvatar>();
            for (const auto& each : other->joints()) each->handle();
        }
    });
    ITVLJoint* joint = bench::interfaceNamed<ITVLJoint>("ITVLJoint_4");
    for (auto _ : state) {
        ETVLJointTag tag = JointTag_Invalid;
        joint->GetJointTag(&tag, handle);
        benchmark::DoNotOptimize(tag);
    }
    stop = true;
    churn.join();
}
BENCHMARK(BM_ResolveJointHandleBesideChurn);

// The baseline's conversion, written out for the one convention benchmarked: YXZ order,
// Unity3D (left-handed, clockwise), so the Y and Z angles are reversed and the X angle,
// reversed twice, is not. Radians are rounded to single precision and the trigonometry
// runs in double precision, as the library must to match the host's numbers.
struct Quaternion {
    double x, y, z, w;
};

Quaternion halfTurn(int axis, float degrees)
{
    const float radians = static_cast<float>(static_cast<double>(degrees / 180.0f) * 3.14159265358979323846);
    const double half = static_cast<double>(radians) / 2.0;
    const double s = std::sin(half);
    return {axis == 0 ? s : 0.0, axis == 1 ? s : 0.0, axis == 2 ? s : 0.0, std::cos(half)};
}

Quaternion operator*(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

std::array<float, 4> unityRotation(const float* angles)
{
    const Quaternion q = halfTurn(1, -angles[0]) * halfTurn(0, angles[1]) * halfTurn(2, -angles[2]);
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

std::vector<float> frameAngles(const BvhPackagePtr& frame)
{
    std::vector<float> angles(3 * bench::kJoints);
    for (size_t joint = 0; joint < bench::kJoints; ++joint)
        frame->eulerAngles(joint, JointTag_Hips, &angles[3 * joint]); // every joint has 6 channels here
    return angles;
}

void BM_EulerToQuaternion59(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::vector<float> angles = frameAngles(frame);

    // The baseline must compute what the library answers, or the ratio means nothing.
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    (*avatar)(frame);
    for (const auto& joint : avatar->joints()) {
        float q[4];
        joint->getLocalRotation(&q[0], &q[1], &q[2], &q[3]);
        const std::array<float, 4> expected = unityRotation(&angles[3 * joint->offset()]);
        if (q[0] != expected[0] || q[1] != expected[1] || q[2] != expected[2] || q[3] != expected[3])
            state.SkipWithError("the baseline conversion differs from the library's");
    }

    for (auto _ : state) {
        for (size_t joint = 0; joint < bench::kJoints; ++joint) {
            std::array<float, 4> q = unityRotation(&angles[3 * joint]);
            benchmark::DoNotOptimize(q);
        }
    }
}
BENCHMARK(BM_EulerToQuaternion59);

// The floor of the reads above: the same conversions, then each joint's global rotation
// and position from its parent's, in one loop in skeleton order with nothing between
// them. A lazy reader cannot reach it: its conversions are taken one read apart, so the
// processor cannot overlap one joint's trigonometry with the next one's as it does here.
using Rotation = std::array<float, 4>; // x, y, z, w
using Position = std::array<float, 3>;

Rotation product(const Rotation& a, const Rotation& b)
{
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// v rotated by the unit quaternion q: t = 2 (qv x v); v + qw t + qv x t.
Position rotated(const Rotation& q, const Position& v)
{
    const Position t{2.0f * (q[1] * v[2] - q[2] * v[1]), 2.0f * (q[2] * v[0] - q[0] * v[2]),
                     2.0f * (q[0] * v[1] - q[1] * v[0])};
    const Position u{q[1] * t[2] - q[2] * t[1], q[2] * t[0] - q[0] * t[2], q[0] * t[1] - q[1] * t[0]};
    return {v[0] + q[3] * t[0] + u[0], v[1] + q[3] * t[1] + u[1], v[2] + q[3] * t[2] + u[2]};
}

void BM_ForwardKinematicsFloor(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    const std::vector<float> angles = frameAngles(frame);
    const auto render = CTVLRenderSettings::create_unity3d_Render_Settings();
    const CoordinateSystem coordinates(*render);

    // Each joint's parent as a motion-block offset (-1 for the root), and its offset from
    // the parent in the caller's convention: both fixed by the skeleton and the frame.
    const std::shared_ptr<CTVLAvatar> avatar = unityAvatar();
    (*avatar)(frame);
    std::vector<int> parent(bench::kJoints, -1);
    std::vector<Position> offsets(bench::kJoints);
    for (const auto& joint : avatar->joints()) {
        const size_t at = joint->offset();
        const ETVLJointTag parentTag = bvh::kHierarchy.parent(joint->tag());
        if (parentTag != JointTag_Invalid) parent[at] = static_cast<int>(*bvh::kHierarchy.offset(parentTag));
        Position& offset = offsets[at];
        if (frame->translation(at, joint->tag(), offset.data()) != TVLError_None ||
            !coordinates(offset[0], offset[1], offset[2]))
            state.SkipWithError("a joint of the bench frame has no offset");
    }

    std::vector<Rotation> globals(bench::kJoints);
    std::vector<Position> positions(bench::kJoints);
    const auto walk = [&] {
        for (size_t joint = 0; joint < bench::kJoints; ++joint) {
            const Rotation local = unityRotation(&angles[3 * joint]);
            const int up = parent[joint];
            if (up < 0) {
                globals[joint] = local;
                positions[joint] = offsets[joint];
                continue;
            }
            const Position offset = rotated(globals[static_cast<size_t>(up)], offsets[joint]);
            const Position& base = positions[static_cast<size_t>(up)];
            globals[joint] = product(globals[static_cast<size_t>(up)], local);
            positions[joint] = {base[0] + offset[0], base[1] + offset[1], base[2] + offset[2]};
        }
    };

    // The floor must compute what the library answers, or the ratio means nothing.
    walk();
    for (const auto& joint : avatar->joints()) {
        Rotation global;
        Position position;
        joint->getGlobalRotation(&global[0], &global[1], &global[2], &global[3]);
        joint->getGlobalPosition(&position[0], &position[1], &position[2]);
        if (global != globals[joint->offset()] || position != positions[joint->offset()])
            state.SkipWithError("the forward kinematics differ from the library's");
    }

    for (auto _ : state) {
        walk();
        benchmark::DoNotOptimize(globals.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ForwardKinematicsFloor);

// A tracker as a poll leaves it: the host's list of 8 devices, a frame with their poses
// and the Unity3D preset's converters.
constexpr int32_t kDevices = 8;

std::vector<uint8_t> trackerFrameBytes()
{
    test::TrackerFrame frame;
    frame.timeCode = 12.5;
    for (int32_t id = 1; id <= kDevices; ++id)
        frame.records.push_back({id, {10.0f * id, 120.0f, -5.0f * id}, {-30.0f + 7.0f * id, 90.0f - id, 3.0f * id}});
    return frame.bytes();
}

std::string deviceName(int32_t id) { return "device" + std::to_string(id); }

std::shared_ptr<CTVLTracker> unityTracker(TrackerPackagePtr& frame)
{
    const auto render = CTVLRenderSettings::create_unity3d_Render_Settings();
    auto tracker = makeReclaimed<CTVLTracker>(std::weak_ptr<zozud::MessageSender>());
    tracker->setConverters(std::make_shared<BvhEuler2Quat>(CTVLSettings::BVH_SETTINGS{}.rotation, *render),
                           std::make_shared<CoordinateSystem>(*render));
    nlohmann::json devices = nlohmann::json::array();
    for (int32_t id = 1; id <= kDevices; ++id) devices.push_back({{"name", deviceName(id)}, {"devId", id}});
    (*tracker)(std::make_shared<const tracker::MessagePackage>(
        std::make_shared<const nlohmann::json>(nlohmann::json{{"devices", std::move(devices)}})));
    const std::vector<uint8_t> bytes = trackerFrameBytes();
    auto made = std::make_shared<tracker::TrackerPackage>();
    if (!made->init(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "the bench tracker frame does not decode\n");
        std::exit(1);
    }
    frame = made;
    (*tracker)(frame);
    return tracker;
}

// Every device's rotation and position by name, as a caller reads them through the
// tracker's handle.
void BM_ReadTrackerPoses(benchmark::State& state)
{
    TrackerPackagePtr frame;
    const std::shared_ptr<CTVLTracker> tracker = unityTracker(frame);
    const uint64_t handle = tracker->handle();
    ITVLTracker* api = bench::interfaceNamed<ITVLTracker>("ITVLTracker_1");
    std::vector<std::string> names;
    for (int32_t id = 1; id <= kDevices; ++id) names.push_back(deviceName(id));

    uint64_t failures = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            float rotation[4], position[3];
            failures += api->GetTrackerRotation(&rotation[0], &rotation[1], &rotation[2], &rotation[3], name.c_str(),
                                                handle) != 0;
            failures += api->GetTrackerPosition(&position[0], &position[1], &position[2], name.c_str(), handle) != 0;
            benchmark::DoNotOptimize(rotation);
            benchmark::DoNotOptimize(position);
        }
    }
    if (failures) state.SkipWithError("a tracker read failed");
}
BENCHMARK(BM_ReadTrackerPoses);

// The arithmetic of those reads no caller can skip: one Euler-to-quaternion conversion
// per device.
void BM_TrackerConversions(benchmark::State& state)
{
    TrackerPackagePtr frame;
    const std::shared_ptr<CTVLTracker> tracker = unityTracker(frame);
    std::vector<float> angles;
    for (const auto& entry : frame->trackerDatas())
        angles.insert(angles.end(), entry.second.euler.begin(), entry.second.euler.end());

    // The baseline must compute what the library answers, or the ratio means nothing.
    for (int32_t id = 1; id <= kDevices; ++id) {
        float q[4];
        tracker->getRotation(&q[0], &q[1], &q[2], &q[3], deviceName(id).c_str());
        const std::array<float, 4> expected = unityRotation(&angles[3 * static_cast<size_t>(id - 1)]);
        if (q[0] != expected[0] || q[1] != expected[1] || q[2] != expected[2] || q[3] != expected[3])
            state.SkipWithError("the baseline conversion differs from the library's");
    }

    for (auto _ : state) {
        for (size_t device = 0; device < static_cast<size_t>(kDevices); ++device) {
            std::array<float, 4> q = unityRotation(&angles[3 * device]);
            benchmark::DoNotOptimize(q);
        }
    }
}
BENCHMARK(BM_TrackerConversions);

// The network thread's store of one frame, then one poll (size, then events) that
// applies it and reports its avatar, through the public application interface.
void BM_StoreAndPollOneEvent(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    auto application = std::make_shared<CTVLApplication>();
    application->setRenderSettings(CTVLRenderSettings::create_unity3d_Render_Settings());
    const uint64_t handle = CTVLApplication::Manager::get()->adopt(application);
    void* out = nullptr;
    TVLGetGenericInterface("ITVLApplication_4", &out);
    auto* api = static_cast<ITVLApplication*>(out);

    benchmark::IterationCount events = 0;
    std::array<TVLEvent_t, 4> buffer{};
    for (auto _ : state) {
        application->cachePackage(0, frame);
        uint32_t count = 0;
        api->PollApplicationNextEvent(nullptr, &count, handle);
        api->PollApplicationNextEvent(buffer.data(), &count, handle);
        events += count;
    }
    if (events != state.iterations()) state.SkipWithError("not exactly one event per poll");
    api->DestroyApplication(handle);
}
BENCHMARK(BM_StoreAndPollOneEvent);

// The store alone, so the poll's own share can be told apart.
void BM_StoreOnly(benchmark::State& state)
{
    const BvhPackagePtr frame = parsedFrame();
    auto application = std::make_shared<CTVLApplication>();
    for (auto _ : state) application->cachePackage(0, frame);
}
BENCHMARK(BM_StoreOnly);

// What stamping costs: every stored package carries the process's processor time, and
// that clock is a system call, where the monotonic clock is read without entering the
// kernel. Outside a receive call, as here, each store reads it once.
void BM_ProcessorClock(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(processorSeconds());
}
BENCHMARK(BM_ProcessorClock);

void BM_MonotonicClock(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_MonotonicClock);

} // namespace

int main(int argc, char** argv)
{
    // --write-frame=PATH: only writes the benchmarks' skeleton frame, for the Python
    // package's benchmark to feed the same bytes.
    const std::string writeFrame = "--write-frame=";
    if (argc == 2 && std::string(argv[1]).rfind(writeFrame, 0) == 0) {
        const std::vector<uint8_t> bytes = bench::skeletonFrame();
        std::FILE* file = std::fopen(argv[1] + writeFrame.size(), "wb");
        const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (file) std::fclose(file);
        return written ? 0 : 1;
    }
    bench::RepetitionCollector collector;
    bench::runAll(argc, argv, collector);
    bench::printRatioRow("apply one frame + read 59 x (local rot, global rot, global pos), Unity3D / 59 conversions",
                         collector.describeTime("BM_ApplyAndReadAllJoints"),
                         collector.describeTime("BM_EulerToQuaternion59"),
                         collector.ratio("BM_ApplyAndReadAllJoints", "BM_EulerToQuaternion59"), 1.5);
    bench::printRatioRow("apply one frame + whole global pose in one call (ITVLAvatarPose), Unity3D / 59 conversions",
                         collector.describeTime("BM_ApplyAndGlobalPose"),
                         collector.describeTime("BM_EulerToQuaternion59"),
                         collector.ratio("BM_ApplyAndGlobalPose", "BM_EulerToQuaternion59"), 1.4);
    bench::printRow("  of which applying the frame", collector.describeTime("BM_ApplyOnly"), "-", "-", "(reported)",
                    "-");
    bench::printRow("  the arithmetic's floor: the conversions and forward kinematics in one loop",
                    collector.describeTime("BM_ForwardKinematicsFloor"),
                    collector.describeTime("BM_EulerToQuaternion59"),
                    bench::describe(collector.ratio("BM_ForwardKinematicsFloor", "BM_EulerToQuaternion59"), "x", 2),
                    "(reported)", "-");
    bench::printRatioRow("  the same reads through ITVLJoint handles (177 registry resolutions)",
                         collector.describeTime("BM_ApplyAndReadThroughHandles"),
                         collector.describeTime("BM_EulerToQuaternion59"),
                         collector.ratio("BM_ApplyAndReadThroughHandles", "BM_EulerToQuaternion59"), 2.0);
    bench::printTimeRow("  one joint handle resolution (ITVLJoint::GetJointTag)",
                        collector.spread("BM_ResolveJointHandle"), 5.0);
    bench::printTimeRow("  the same, 1 reading thread while another makes and drops avatars",
                        collector.spread("BM_ResolveJointHandleBesideChurn"), 5.0);
    bench::printRow("  the same, 2 reading threads while a third makes and drops avatars (3 threads, 2 cores)",
                    collector.describeTime("BM_ResolveJointHandleWhileChurning"), "-", "-", "(reported)", "-");
    bench::printRatioRow("read 8 tracker poses (rotation, position) through ITVLTracker, Unity3D / 8 conversions",
                         collector.describeTime("BM_ReadTrackerPoses"), collector.describeTime("BM_TrackerConversions"),
                         collector.ratio("BM_ReadTrackerPoses", "BM_TrackerConversions"), 2.0);
    const bench::Spread poll = collector.ratio("BM_StoreAndPollOneEvent", "BM_EulerToQuaternion59");
    bench::printRow("store one frame + poll its event, no reads / 59 conversions",
                    collector.describeTime("BM_StoreAndPollOneEvent"),
                    collector.describeTime("BM_EulerToQuaternion59"), bench::describe(poll, "x", 2), "(reported)",
                    "-");
    bench::printRow("  of which the network thread's store", collector.describeTime("BM_StoreOnly"), "-", "-",
                    "(reported)", "-");
    bench::printRow("  of which its processor-time stamp (one clock read) / a monotonic clock read",
                    collector.describeTime("BM_ProcessorClock"), collector.describeTime("BM_MonotonicClock"),
                    bench::describe(collector.ratio("BM_ProcessorClock", "BM_MonotonicClock"), "x", 1),
                    "(reported)", "-");
    return 0;
}
