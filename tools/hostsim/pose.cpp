// Rest pose and forward kinematics over the joint table.
#include "pose.h"

namespace hostsim {

Pose restPose(const Vec3& hips)
{
    Pose pose;
    for (size_t k = 0; k < kJointCount; ++k) pose.joints[k].translation = joints()[k].restOffset;
    pose.joints[0].translation = hips;
    return pose;
}

GlobalPose forwardKinematics(const Pose& pose)
{
    GlobalPose global;
    // Parents come before their children in the table, so one pass suffices.
    for (size_t k = 0; k < kJointCount; ++k) {
        const JointPose& local = pose.joints[k];
        const int parent = joints()[k].parent;
        if (parent < 0) {
            global.rotation[k] = local.rotation;
            global.position[k] = local.translation;
        } else {
            const auto p = static_cast<size_t>(parent);
            global.rotation[k] = global.rotation[p] * local.rotation;
            global.position[k] = global.position[p] + rotate(global.rotation[p], local.translation);
        }
    }
    return global;
}

Vec3 solePoint(const GlobalPose& pose, size_t foot, size_t i)
{
    return pose.position[foot] + rotate(pose.rotation[foot], solePoints()[i]);
}

} // namespace hostsim
