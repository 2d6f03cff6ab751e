// One pose of the 59-joint body, local to each parent, and the global transforms that
// forward kinematics makes of it (for rigid bodies, foot contact and calc data).
#pragma once

#include "rotation.h"
#include "skeleton.h"

#include <array>

namespace hostsim {

struct JointPose {
    Quat rotation;    // relative to the parent joint
    Vec3 translation; // from the parent, in its frame; for Hips the position in the room
};

struct Pose {
    std::array<JointPose, kJointCount> joints;
};

// Every joint at its rest offset and rotation; Hips at `hips` (cm).
Pose restPose(const Vec3& hips = {0, kRestHipsHeight, 0});

struct GlobalPose {
    std::array<Quat, kJointCount> rotation;
    std::array<Vec3, kJointCount> position;
};

GlobalPose forwardKinematics(const Pose& pose);

constexpr size_t kRightFoot = 3;
constexpr size_t kLeftFoot = 6;
// Sole point `i` of a foot (kRightFoot or kLeftFoot) in the room.
Vec3 solePoint(const GlobalPose& pose, size_t foot, size_t i);

} // namespace hostsim
