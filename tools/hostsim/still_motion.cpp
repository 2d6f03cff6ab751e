// The still pose: standing on straight legs with both soles flat on the floor, turned
// 30 degrees to the left, leaning forward a little, head turned to the right, arms
// lowered with the elbows bent. Angles in degrees, listed as turn about Y, then X,
// then Z (rotation R(Y) R(X) R(Z)); every joint not listed stays at rest.
//
//   Hips          Y 30               at (0, 95, 0) cm for avatar 0
//   Spine         X 10
//   Neck          X -5
//   Head          Y -20, X 10
//   RightArm      X -10, Z 60        RightForeArm  Y 30      RightHand  Z 10
//   LeftArm       Z -60              LeftForeArm   Y -45
//   RightHandIndex1  Z 20            LeftHandThumb1  Y 15
#include "still_motion.h"

namespace hostsim {
namespace {

struct StillJoint {
    size_t joint;
    double y, x, z;
};

constexpr StillJoint kStillPose[] = {
    {0, 30, 0, 0},    // Hips
    {7, 0, 10, 0},    // Spine
    {10, 0, -5, 0},   // Neck
    {12, -20, 10, 0}, // Head
    {14, 0, -10, 60}, // RightArm
    {15, 30, 0, 0},   // RightForeArm
    {16, 0, 0, 10},   // RightHand
    {21, 0, 0, 20},   // RightHandIndex1
    {37, 0, 0, -60},  // LeftArm
    {38, -45, 0, 0},  // LeftForeArm
    {40, 15, 0, 0},   // LeftHandThumb1
};

} // namespace

StillMotion::StillMotion(uint32_t avatar) : pose_(restPose({150.0 * avatar, kRestHipsHeight, 0}))
{
    const EulerOrder yxz = EulerOrder::fromIndex(2);
    for (const StillJoint& entry : kStillPose)
        pose_.joints[entry.joint].rotation = fromEuler(yxz, {entry.y, entry.x, entry.z});
}

Pose StillMotion::pose(uint64_t, double) const { return pose_; }

} // namespace hostsim
