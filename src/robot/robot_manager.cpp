// The ITVLRobot operations: check the arguments, resolve the robot handle, then run the
// solver. Every failure these operations document is 5, so an exception (only running
// out of memory can raise one) is reported as 5 too.
#include "robot/tvl_robot.h"

#include "common/abi_guard.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_avatar_pose.h"
#include "entities/tvl_joint.h"

namespace Tavelin {
namespace {

// Every operation below starts from a fresh entry built with TVLError_BadArgument, then adds its
// argument checks and the handle lookup to it.
Entry robotEntry() { return Entry(TVLError_BadArgument); }

// The solver's integer results are cast straight to ETVLError, so each code the solver returns
// must already carry the enumeration's numbering; 5 from GetRawJointAngle, for example, passes
// through unchanged.
ETVLError code(int result) { return static_cast<ETVLError>(result); }

} // namespace

CTVLRobot::Manager* CTVLRobot::Manager::get()
{
    // A function-local static is constructed once, on the first call, and C++ makes that first
    // construction thread-safe; the constructor is private, so this is the only instance.
    static Manager instance;
    return &instance;
}

ETVLError CTVLRobot::Manager::CreateRobot(const char* configuration, uint64_t* handle)
{
    return robotEntry().needs(configuration, handle).run([&] {
        auto robot = std::make_shared<CTVLRobot>();
        // The solver is loaded before the robot is adopted, so a configuration that fails to load
        // never gets a handle and the robot is freed when `robot` goes out of scope; `*handle` is
        // written only on success.
        if (!robot->solver().Load(configuration)) return TVLError_BadArgument;
        *handle = adopt(std::move(robot));
        return TVLError_None;
    });
}

ETVLError CTVLRobot::Manager::SetRobotFPS(int32_t fps, uint64_t handle)
{
    return robotEntry().on(*this, handle, [&](CTVLRobot& robot) {
        // The rate is stored as given, with no range check here.
        robot.solver().SetFPS(fps);
        return TVLError_None;
    });
}

ETVLError CTVLRobot::Manager::UpdateRobot(uint64_t avatar, uint64_t handle)
{
    // The robot handle first, as every operation on a robot; then the avatar, through
    // the same interfaces a caller reads it with.
    return robotEntry().on(*this, handle, [&](CTVLRobot& robot) {
        return code(robot.solver().Update(CTVLAvatar::Manager::get(), avatar, CTVLJoint::Manager::get(),
                                          CTVLAvatarPose::Manager::get()));
    });
}

ETVLError CTVLRobot::Manager::GetRobotRawJointAngle(ETVLRobotJointType type, float* angle, uint64_t handle)
{
    // The type is bounded to 0 to 63 here, so the solver's 64-entry tables are never indexed with
    // an out-of-range type.
    return robotEntry()
        .needs(angle)
        .expects(type >= 0 && type < eba::kRobotJointTypes)
        .on(*this, handle, [&](CTVLRobot& robot) { return code(robot.solver().GetRawJointAngle(type, angle)); });
}

ETVLError CTVLRobot::Manager::GetRobotRetargetJointAngle(const char* name, float* angle, uint64_t handle)
{
    return robotEntry().needs(name, angle).on(*this, handle, [&](CTVLRobot& robot) {
        return code(robot.solver().GetRetargetJointAngle(name, angle));
    });
}

ETVLError CTVLRobot::Manager::GetRobotRosFrameJson(const char** text, bool compact, uint64_t handle)
{
    return robotEntry().needs(text).on(*this, handle, [&](CTVLRobot& robot) {
        // The returned text lives in the robot's own string and stays valid only until the next
        // frame request on this robot or its destruction.
        robot.rosFrameJson(text, compact);
        return TVLError_None;
    });
}

ETVLError CTVLRobot::Manager::GetRobotRootRotation(float* x, float* y, float* z, float* w, uint64_t handle)
{
    return robotEntry().needs(x, y, z, w).on(*this, handle, [&](CTVLRobot& robot) {
        robot.solver().GetRootRotation(x, y, z, w);
        return TVLError_None;
    });
}

ETVLError CTVLRobot::Manager::GetRobotRootPosition(float* x, float* y, float* z, uint64_t handle)
{
    return robotEntry().needs(x, y, z).on(*this, handle, [&](CTVLRobot& robot) {
        robot.solver().GetRootPosition(x, y, z);
        return TVLError_None;
    });
}

ETVLError CTVLRobot::Manager::DestroyRobot(uint64_t handle)
{
    // This goes through `run` rather than `on`, because `destroy` resolves and removes the handle
    // itself.
    return robotEntry().run([&] { return destroy(handle); });
}

ETVLError CTVLRobot::Manager::RunRobotStep(uint64_t handle)
{
    return robotEntry().on(*this, handle, [&](CTVLRobot& robot) {
        // The solver's Step has an empty body, so this call only checks the handle.
        robot.solver().Step();
        return TVLError_None;
    });
}

} // namespace Tavelin
