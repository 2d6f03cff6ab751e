// Robots: one retargeting solver per caller-created handle, with the text of its last
// JSON frame. Caller threads, one at a time per robot (no lock: an update and reads of
// the same robot must not overlap). Owned by the robot manager's owner list until
// DestroyRobot.
#pragma once

#include <Tavelin/ITVLRobot.h>

#include "common/handle_manager.h"
#include "robot/robot.h"

#include <memory>
#include <string>

namespace Tavelin {

class CTVLRobot {
public:
    class Manager;

    CTVLRobot() : solver_(std::make_unique<eba::Robot>()) {}

    eba::Robot& solver() { return *solver_; }
    // Builds the JSON frame into the robot's own text and points `text` at it.
    void rosFrameJson(const char** text, bool compact)
    {
        solver_->GetRosFrameJson(frameText_, compact);
        *text = frameText_.c_str();
    }

private:
    std::unique_ptr<eba::Robot> solver_;
    std::string frameText_;
};

class CTVLRobot::Manager final : public ITVLRobot, public owning_handle_manager<CTVLRobot> {
public:
    static Manager* get();

    ETVLError CreateRobot(const char* configuration, uint64_t* handle) override;
    ETVLError SetRobotFPS(int32_t fps, uint64_t handle) override;
    ETVLError UpdateRobot(uint64_t avatar, uint64_t handle) override;
    ETVLError GetRobotRawJointAngle(ETVLRobotJointType type, float* angle, uint64_t handle) override;
    ETVLError GetRobotRetargetJointAngle(const char* name, float* angle, uint64_t handle) override;
    ETVLError GetRobotRosFrameJson(const char** text, bool compact, uint64_t handle) override;
    ETVLError GetRobotRootRotation(float* x, float* y, float* z, float* w, uint64_t handle) override;
    ETVLError GetRobotRootPosition(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError DestroyRobot(uint64_t handle) override;
    ETVLError RunRobotStep(uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
