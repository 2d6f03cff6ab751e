// The robot's state as one JSON document for a ROS-side consumer: the root pose, the
// retargeted angles under the robot description's joint names, and the local pose of
// every skeleton joint. Members keep their insertion order.
#include "robot/robot.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>

namespace eba {

const char* const BrenvikBoneNames[kBrenvikBoneCount] = {
    "Hips",              "RightUpLeg",        "RightLeg",          "RightFoot",         "LeftUpLeg",
    "LeftLeg",           "LeftFoot",          "Spine",             "Spine1",            "Spine2",
    "Neck",              "Neck1",             "Head",              "RightShoulder",     "RightArm",
    "RightForeArm",      "RightHand",         "RightHandThumb1",   "RightHandThumb2",   "RightHandThumb3",
    "RightInHandIndex",  "RightHandIndex1",   "RightHandIndex2",   "RightHandIndex3",   "RightInHandMiddle",
    "RightHandMiddle1",  "RightHandMiddle2",  "RightHandMiddle3",  "RightInHandRing",   "RightHandRing1",
    "RightHandRing2",    "RightHandRing3",    "RightInHandPinky",  "RightHandPinky1",   "RightHandPinky2",
    "RightHandPinky3",   "LeftShoulder",      "LeftArm",           "LeftForeArm",       "LeftHand",
    "LeftHandThumb1",    "LeftHandThumb2",    "LeftHandThumb3",    "LeftInHandIndex",   "LeftHandIndex1",
    "LeftHandIndex2",    "LeftHandIndex3",    "LeftInHandMiddle",  "LeftHandMiddle1",   "LeftHandMiddle2",
    "LeftHandMiddle3",   "LeftInHandRing",    "LeftHandRing1",     "LeftHandRing2",     "LeftHandRing3",
    "LeftInHandPinky",   "LeftHandPinky1",    "LeftHandPinky2",    "LeftHandPinky3",
};

void Robot::GetRosFrameJson(std::string& out, bool compact) const
{
    using Json = nlohmann::ordered_json;

    // Seconds and nanoseconds since the configuration was loaded. The fraction goes
    // through floating point, so the nanoseconds may differ from the exact remainder by
    // a few units.
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - loadTime_).count();
    const int64_t wholeSeconds = elapsed / 1000000000;
    const double fraction = static_cast<double>(elapsed) * 1e-9 - static_cast<double>(wholeSeconds);
    const auto seconds = static_cast<int32_t>(wholeSeconds);
    const auto nanoseconds = static_cast<int32_t>(fraction * 1e9);

    Json frame;
    frame["sn"] = "xxxx";
    frame["timestamp"] = Json::array({seconds, nanoseconds});
    frame["root_pos_x"] = rootPosition_.x;
    frame["root_pos_y"] = rootPosition_.y;
    frame["root_pos_z"] = rootPosition_.z;
    frame["root_rot_x"] = -rootRotation_.x;
    frame["root_rot_y"] = rootRotation_.y;
    frame["root_rot_z"] = -rootRotation_.z;
    frame["root_rot_w"] = rootRotation_.w;

    // Null until a listed name has an angle; a name listed twice keeps its first place.
    Json& positions = frame["joint_positions"];
    for (const std::string& name : config_.urdfJointNames) {
        const RetargetSlot* slot = retargetSlot(name);
        if (slot && slot->computed) positions[name] = static_cast<double>(slot->value);
    }

    Json& poses = frame["link_poses"];
    poses = Json::object();
    for (size_t tag = 0; tag < kBrenvikBoneCount; ++tag) {
        const glm::dvec3& p = localPosition_[tag];
        const glm::dquat& q = localRotation_[tag];
        poses[BrenvikBoneNames[tag]] = Json::array({p.x, p.y, p.z, -q.x, q.y, -q.z, q.w});
    }

    // Names come from parsed JSON and are valid UTF-8; replacing rather than throwing
    // keeps a frame coming whatever a future source of names holds.
    out = frame.dump(compact ? -1 : 4, ' ', false, Json::error_handler_t::replace);
}

} // namespace eba
