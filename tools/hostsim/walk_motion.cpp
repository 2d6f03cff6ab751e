// The walking cycle. Angles are in degrees; each joint's rotation is built in the order
// Y, X, Z (turn, then swing, then raise), which keeps the swing of a lowered arm a
// rotation about the body's side axis. In the rest pose the arms point along -X (right)
// and +X (left), the legs down, and the person faces +Z.
#include "walk_motion.h"

#include "common/angles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hostsim {
namespace {

using Tavelin::kPi;
constexpr double kStridePeriod = 1.1; // seconds for two steps
constexpr double kRadius = 200.0;     // cm
constexpr double kSpeed = 118.0;      // cm/s, about 4.2 km/h

const EulerOrder kYXZ = EulerOrder::fromIndex(2);

Quat yxz(double y, double x, double z) { return fromEuler(kYXZ, {y, x, z}); }

// Leg of one side; `phase` is 0 when the thigh passes the vertical moving forward.
void leg(Pose& pose, size_t upLeg, double phase)
{
    const double hipFlexion = 22 * std::sin(phase); // forward is positive
    const double swing = std::max(0.0, std::cos(phase));
    const double knee = 6 + 42 * swing * swing * swing;
    pose.joints[upLeg].rotation = yxz(0, -hipFlexion, 0);
    pose.joints[upLeg + 1].rotation = yxz(0, knee, 0);
    pose.joints[upLeg + 2].rotation = yxz(0, -0.45 * (knee - 6) + 6 * std::sin(phase), 0);
}

// Arm of one side: `side` is -1 for the right arm, +1 for the left. The arms swing
// against the legs of the same side.
void arm(Pose& pose, size_t arm, double side, double phase)
{
    const double swing = 18 * std::sin(phase);
    pose.joints[arm].rotation = yxz(0, -swing, -side * 75);
    pose.joints[arm + 1].rotation = yxz(-side * (18 + 8 * (1 + std::sin(phase))), 0, 0);
    pose.joints[arm + 2].rotation = yxz(0, 0, -side * 6);
}

// Thumb, then four fingers, each an in-hand bone and three phalanges; they curl and
// open slowly, each finger a little behind the one before.
void fingers(Pose& pose, size_t hand, double side, double seconds)
{
    const size_t thumb = hand + 1;
    const double thumbCurl = 12 + 8 * std::sin(2 * kPi * seconds / 2.4);
    for (size_t j = 0; j < 3; ++j)
        pose.joints[thumb + j].rotation = yxz(side * thumbCurl * 0.6, 0, -side * thumbCurl * 0.3);
    for (size_t finger = 0; finger < 4; ++finger) {
        const size_t first = hand + 4 + 4 * finger; // the in-hand bone
        const double curl = 18 + 14 * std::sin(2 * kPi * seconds / 2.4 - 0.5 * static_cast<double>(finger));
        const double scale[3] = {1.0, 1.25, 0.8};
        pose.joints[first].rotation = yxz(0, 0, -side * 3);
        for (size_t j = 0; j < 3; ++j) pose.joints[first + 1 + j].rotation = yxz(0, 0, -side * curl * scale[j]);
    }
}

} // namespace

WalkMotion::WalkMotion(uint32_t avatar, uint32_t avatarCount)
    : startAngle_(2 * kPi * avatar / std::max<uint32_t>(avatarCount, 1)), timeShift_(0.37 * avatar)
{
}

Pose WalkMotion::pose(uint64_t, double seconds) const
{
    const double t = seconds + timeShift_;
    const double phase = 2 * kPi * t / kStridePeriod;
    Pose pose = restPose();

    // Round the circle anticlockwise seen from above; the walker faces along it.
    const double angle = startAngle_ + kSpeed / kRadius * seconds;
    const double heading = angle * 180 / kPi + 90;
    pose.joints[0].translation = {kRadius * std::sin(angle), 0, kRadius * std::cos(angle)};
    pose.joints[0].rotation = yxz(heading + 5 * std::sin(phase), 0, 2.5 * std::cos(phase));

    leg(pose, 1, phase);       // RightUpLeg, RightLeg, RightFoot
    leg(pose, 4, phase + kPi); // LeftUpLeg, LeftLeg, LeftFoot

    // The trunk turns against the pelvis and leans a little into the walk.
    pose.joints[7].rotation = yxz(-4 * std::sin(phase), 4, 0);
    pose.joints[8].rotation = yxz(-2 * std::sin(phase), 1, 0);
    pose.joints[9].rotation = yxz(-2 * std::sin(phase), 1, 0);
    pose.joints[10].rotation = yxz(0, -4, 0);
    pose.joints[11].rotation = yxz(0, 2 * std::sin(2 * kPi * t / 3.1), 0);
    pose.joints[12].rotation = yxz(35 * std::sin(2 * kPi * t / 5.0), -2, 0); // looks round

    arm(pose, 14, -1, phase + kPi); // RightArm, RightForeArm, RightHand
    arm(pose, 37, +1, phase);       // LeftArm, LeftForeArm, LeftHand
    fingers(pose, 16, -1, t);
    fingers(pose, 39, +1, t);

    // Stand on the floor: the pelvis rises and falls so that the lowest point of either
    // sole just touches it, which also makes the bob of the walk.
    const GlobalPose global = forwardKinematics(pose);
    double lowest = std::numeric_limits<double>::infinity();
    for (size_t foot : {kRightFoot, kLeftFoot})
        for (size_t i = 0; i < solePoints().size(); ++i) lowest = std::min(lowest, solePoint(global, foot, i).y);
    pose.joints[0].translation.y = -lowest;
    return pose;
}

} // namespace hostsim
