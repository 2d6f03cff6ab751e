// The retargeting solver: reading one avatar frame into the pose tables, the raw joint
// angles of every body part, the lower-body models and the mapping of raw angles onto
// the robot's named joints.
//
// No non-finite value ever reaches a table of angles: a value read from the avatar is
// taken only when its query succeeded and it is finite, every cosine is clamped, zero
// lengths are guarded, and an angle that still comes out non-finite is not stored, so
// the previous one stays.
#include "robot/robot.h"

#include "common/angles.h"

#include <Tavelin/TVLJointTag.h>

#include <algorithm>
#include <cmath>

namespace eba {
namespace {

using Tavelin::kDegree;
using Tavelin::kPi;
constexpr double kHalfPi = kPi / 2;
constexpr float kDegreeF = static_cast<float>(kPi / 180);
// Within this of a straight shoulder (second angle at 90 degrees) the first angle is
// held: near gimbal lock it swings freely while meaning nothing.
constexpr float kGimbalHold = 0.0872664600610733f; // 5 degrees
constexpr double kStraightElbow = 0.01745329238474369; // 1 degree
// Body retargeted angles move at most this fast, in radians per second.
constexpr float kMaxSpeed = 5.01f;
// Below this length a direction built from the avatar's single-precision pose is
// rounding noise (an axis within 0.006 degrees of the one it is measured against), and
// no direction is taken from it.
constexpr double kNoDirection = 1e-4;

constexpr EulerOrder kXZY{kAxisX, kAxisZ, kAxisY};
constexpr EulerOrder kYXZ{kAxisY, kAxisX, kAxisZ};
constexpr EulerOrder kZXY{kAxisZ, kAxisX, kAxisY};
constexpr EulerOrder kZYX{kAxisZ, kAxisY, kAxisX};
constexpr EulerOrder kYZX{kAxisY, kAxisZ, kAxisX};
constexpr EulerOrder kYXY{kAxisY, kAxisX, kAxisY};
constexpr EulerOrder kYZY{kAxisY, kAxisZ, kAxisY};

// Row 1, column 0 and row 2, column 0 of the rotation matrix of q.
double m10(const glm::dquat& q) { return 2 * (q.x * q.y + q.w * q.z); }
double m20(const glm::dquat& q) { return 2 * (q.x * q.z - q.w * q.y); }

RobotJointType joint(int type) { return static_cast<RobotJointType>(type); }

// The joints whose global pose the solver uses: the hips (the root), the legs (the
// squat calibration and the base under the feet) and the chest (the body's pitch).
bool isPlacedGlobally(size_t tag)
{
    return tag <= JointTag_LeftFoot || tag == JointTag_Spine2;
}

// v wrapped into (-pi, pi] and rounded to float, staying inside once rounded: the float
// nearest pi lies above pi, so a value that rounds onto it goes to about -pi instead.
float wrappedFloat(double v)
{
    float wrapped = static_cast<float>(v > -kPi && v <= kPi ? v : WrapToPi(v));
    if (static_cast<double>(wrapped) > kPi) wrapped = static_cast<float>(static_cast<double>(wrapped) - 2 * kPi);
    return wrapped;
}

bool isFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// A joint's position in the solver frame: (z, x, y), centimetres to metres.
glm::dvec3 solverPosition(const float* p)
{
    return glm::dvec3(static_cast<double>(p[2]), static_cast<double>(p[0]), static_cast<double>(p[1])) * 0.01;
}

// A joint's rotation (x, y, z, w) in the solver frame: (w, -z, x, -y).
glm::dquat solverRotation(const float* q)
{
    return glm::dquat(static_cast<double>(q[3]), -static_cast<double>(q[2]), static_cast<double>(q[0]),
                      -static_cast<double>(q[1]));
}

} // namespace

Robot::Robot() : loadTime_(Clock::now())
{
    localRotation_.fill(glm::dquat(1.0, 0.0, 0.0, 0.0));
    globalRotation_.fill(glm::dquat(1.0, 0.0, 0.0, 0.0));
    localPosition_.fill(glm::dvec3(0.0));
    globalPosition_.fill(glm::dvec3(0.0));
}

bool Robot::Load(const char* text)
{
    Unload();
    RetargetingConfig parsed;
    if (!parseRetargetingConfig(text, parsed)) return false;
    config_ = std::move(parsed);
    for (const RetargetJoint& entry : config_.retargetJoints)
        retargetSlots_.push_back(&retargetAngles_[entry.retargetJoint]);
    std::vector<std::string_view> names;
    for (const auto& [name, slot] : retargetAngles_) {
        names.push_back(name);
        retargetByPosition_.push_back(&slot);
    }
    retargetIndex_.assign(std::move(names));
    shoulderAngle_ = config_.shoulderAngle;
    loadTime_ = Clock::now();
    lowerLeg_ = 0;
    upperLeg_ = 0;
    heldRightShoulder1_ = 0;
    heldLeftShoulder1_ = 0;
    return true;
}

void Robot::Unload()
{
    rawComputed_.reset();
    retargetSlots_.clear();
    retargetIndex_.clear();
    retargetByPosition_.clear();
    retargetAngles_.clear();
    config_.retargetJoints.clear();
}

int Robot::Update(Tavelin::ITVLAvatar* avatars, uint64_t avatarHandle, Tavelin::ITVLJoint* joints,
                  Tavelin::ITVLAvatarPose* poses)
{
    if (!avatars || !joints) return TVLError_ObjectExpired;
    if (!poses || avatarHandle != listedAvatar_) {
        listedAvatar_ = 0;
        // An avatar that cannot be listed is no frame at all: answer why, change nothing.
        uint32_t count = 0;
        if (const ETVLError listed = avatars->GetAvatarJoints(nullptr, &count, avatarHandle)) return listed;
        jointHandles_.resize(count);
        if (count != 0) {
            if (const ETVLError listed = avatars->GetAvatarJoints(jointHandles_.data(), &count, avatarHandle))
                return listed;
            jointHandles_.resize(count);
        }
        jointTags_.assign(jointHandles_.size(), JointTag_Invalid);
    }

    // The whole frame in two calls: rows by tag, NaN where a joint's own read fails.
    constexpr size_t kRows = TVL_AVATAR_POSE_ROWS;
    float* globalPositions = nullptr;
    float* globalRotations = nullptr;
    float* localPositions = nullptr;
    float* localRotations = nullptr;
    if (poses) {
        poseRows_.resize(2 * (3 + 4) * kRows);
        globalPositions = poseRows_.data();
        globalRotations = globalPositions + 3 * kRows;
        localPositions = globalRotations + 4 * kRows;
        localRotations = localPositions + 3 * kRows;
        uint32_t rows = kRows;
        if (const ETVLError read = poses->GetAvatarGlobalPose(globalPositions, globalRotations, &rows, avatarHandle))
            return read;
        if (const ETVLError read = poses->GetAvatarLocalPose(localPositions, localRotations, &rows, avatarHandle))
            return read;
    }

    int result = TVLError_None;
    for (size_t i = 0; i < jointHandles_.size(); ++i) {
        const uint64_t handle = jointHandles_[i];
        ETVLJointTag tag = static_cast<ETVLJointTag>(jointTags_[i]);
        if (!poses || (tag == JointTag_Invalid && listedAvatar_ == 0)) {
            if (const ETVLError tagged = joints->GetJointTag(&tag, handle)) {
                result = tagged;
                continue;
            }
            jointTags_[i] = tag;
        } else if (tag == JointTag_Invalid) {
            continue; // its tag could not be read when the avatar was listed
        }
        if (tag < 0 || static_cast<size_t>(tag) >= kPoseSlots) continue;
        const size_t slot = static_cast<size_t>(tag);

        // A value from its pose row when the row holds one; else from the joint's own
        // query, which says why it has none.
        const auto take = [&](const float* rows, size_t width, float* value, auto query) {
            if (rows && slot < kRows && !std::isnan(rows[width * slot])) {
                std::copy_n(rows + width * slot, width, value);
                return TVLError_None;
            }
            return query();
        };
        // Global poses are read only where the solver uses them: the other joints'
        // global poses would be stored and never looked at.
        float globalRotation[4], globalPosition[3], localRotation[4], localPosition[3];
        ETVLError globalRotated = TVLError_Unsupported;
        ETVLError globalPlaced = TVLError_Unsupported;
        if (isPlacedGlobally(slot)) {
            float* q = globalRotation;
            globalRotated = take(globalRotations, 4, q, [&] {
                return joints->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], handle);
            });
            float* p = globalPosition;
            globalPlaced = take(globalPositions, 3, p,
                                [&] { return joints->GetJointGlobalPosition(&p[0], &p[1], &p[2], handle); });
        }
        float* q = localRotation;
        const ETVLError localRotated = take(localRotations, 4, q, [&] {
            return joints->GetJointLocalRotation(&q[0], &q[1], &q[2], &q[3], handle);
        });
        float* p = localPosition;
        const ETVLError localPlaced =
            take(localPositions, 3, p, [&] { return joints->GetJointLocalPosition(&p[0], &p[1], &p[2], handle); });

        // Each value on its own: frames without displacement still turn every joint.
        if (!globalRotated && isFinite(globalRotation, 4)) {
            globalRotation_[slot] = solverRotation(globalRotation);
            if (slot == JointTag_Hips) rootRotation_ = globalRotation_[slot];
        }
        if (!globalPlaced && isFinite(globalPosition, 3)) {
            globalPosition_[slot] = solverPosition(globalPosition);
            if (slot == JointTag_Hips) rootPosition_ = globalPosition_[slot];
        }
        if (!localRotated && isFinite(localRotation, 4)) localRotation_[slot] = solverRotation(localRotation);
        if (!localPlaced && isFinite(localPosition, 3)) localPosition_[slot] = solverPosition(localPosition);

        if (localPlaced)
            result = localPlaced;
        else if (localRotated)
            result = localRotated;
        else if (isPlacedGlobally(slot) && globalPlaced)
            result = globalPlaced;
        else if (isPlacedGlobally(slot) && globalRotated)
            result = globalRotated;
    }
    if (poses) listedAvatar_ = avatarHandle;
    dataFlag_ = true;
    Calculate();
    return result;
}

void Robot::Calculate()
{
    rebuildThigh(JointTag_LeftUpLeg, JointTag_LeftLeg);
    rebuildThigh(JointTag_RightUpLeg, JointTag_RightLeg);
    rebendArm(JointTag_LeftArm, JointTag_LeftForeArm, JointTag_LeftHand);
    rebendArm(JointTag_RightArm, JointTag_RightForeArm, JointTag_RightHand);
    calcWaist();
    calcHead();
    calcLeg(true);
    calcLeftArm();
    calcLeg(false);
    calcRightArm();
    calcFingers(true);
    calcFingers(false);
    if (config_.lowerBodyMode == 1)
        calcLowerBodyMode1();
    else if (config_.lowerBodyMode == 2)
        calcLowerBodyMode2();
    retarget();
    dataFlag_ = false;
}

// The thigh keeps its Z axis and turns about it until its X axis is perpendicular to the
// shin's Y axis. A shin along the thigh's Z axis leaves no such turn; the thigh stays.
void Robot::rebuildThigh(size_t upLeg, size_t leg)
{
    const glm::dquat knee = localRotation_[upLeg] * localRotation_[leg];
    const glm::dvec3 shinY = knee * glm::dvec3(0.0, 1.0, 0.0);
    const glm::dvec3 thighZ = localRotation_[upLeg] * glm::dvec3(0.0, 0.0, 1.0);
    const glm::dvec3 perpendicular = glm::cross(shinY, thighZ);
    const double length = glm::length(perpendicular);
    if (!(length > kNoDirection)) return;
    localRotation_[upLeg] = quatFromXZ(perpendicular / length, thighZ);
}

// Solves the arm as a two-bone chain reaching the hand where it is, bending toward a
// point 0.1 m along the upper arm's X axis from the elbow, and keeps only the forearm's
// rotation relative to the solved upper arm.
void Robot::rebendArm(size_t arm, size_t foreArm, size_t hand)
{
    IkTransform root;
    root.rotation = localRotation_[arm];
    IkTransform elbowLocal;
    elbowLocal.translation = localPosition_[foreArm];
    elbowLocal.rotation = localRotation_[foreArm];
    IkTransform handLocal;
    handLocal.translation = localPosition_[hand];
    handLocal.rotation = localRotation_[hand];
    IkTransform targetLocal = elbowLocal;
    targetLocal.translation += glm::dvec3(0.1, 0.0, 0.0);

    IkTransform elbow = root * elbowLocal;
    IkTransform wrist = elbow * handLocal;
    const glm::dvec3 effector = wrist.translation;
    const glm::dvec3 jointTarget = (root * targetLocal).translation;
    TwoBonesIK(root, elbow, wrist, jointTarget, effector, true, static_cast<double>(0.98f), 1.0);
    localRotation_[foreArm] = IkTransform::GetRelativeTransform(elbow, root).rotation;
}

void Robot::calcWaist()
{
    const glm::dquat spine = localRotation_[JointTag_Spine] * localRotation_[JointTag_Spine1] *
                             localRotation_[JointTag_Spine2];
    const EulerOrder& order = config_.spineOrder;
    const auto decompose = [&] { return QuatToEuler(axisRotation(order.axis1, kHalfPi) * spine, order); };
    // Whatever the order: about Z to WaistZ, about X to WaistX, about Y to WaistY.
    if (order == kXZY) {
        const EulerAngle e = decompose();
        SetRawJointAngle(RobotJoint_WaistX, static_cast<float>(e.a1 - kHalfPi));
        SetRawJointAngle(RobotJoint_WaistZ, static_cast<float>(e.a2));
        SetRawJointAngle(RobotJoint_WaistY, static_cast<float>(e.a3));
    } else if (order == kYXZ) {
        const EulerAngle e = decompose();
        SetRawJointAngle(RobotJoint_WaistY, static_cast<float>(e.a1 - kHalfPi));
        SetRawJointAngle(RobotJoint_WaistX, static_cast<float>(e.a2));
        SetRawJointAngle(RobotJoint_WaistZ, static_cast<float>(e.a3));
    } else if (order == kZXY) {
        const EulerAngle e = decompose();
        SetRawJointAngle(RobotJoint_WaistZ, static_cast<float>(e.a1 - kHalfPi));
        SetRawJointAngle(RobotJoint_WaistX, static_cast<float>(e.a2));
        SetRawJointAngle(RobotJoint_WaistY, static_cast<float>(e.a3));
    }
}

void Robot::calcHead()
{
    const glm::dquat neck =
        localRotation_[JointTag_Neck] * localRotation_[JointTag_Neck1] * localRotation_[JointTag_Head];
    const EulerOrder& order = config_.headOrder;
    const double offset = (m10(neck) >= 0 ? 30 : 150) * kDegree;
    const EulerAngle e = QuatToEuler(axisRotation(order.axis1, offset) * neck, order);
    SetRawJointAngle(RobotJoint_Head1, static_cast<float>(offset - e.a1));
    SetRawJointAngle(RobotJoint_Head2, static_cast<float>(e.a2));
    SetRawJointAngle(RobotJoint_Head3, static_cast<float>(e.a3));
}

void Robot::calcLeg(bool left)
{
    const size_t upLeg = left ? JointTag_LeftUpLeg : JointTag_RightUpLeg;
    const size_t leg = left ? JointTag_LeftLeg : JointTag_RightLeg;
    const size_t foot = left ? JointTag_LeftFoot : JointTag_RightFoot;
    const int hip1 = left ? RobotJoint_LeftHip1 : RobotJoint_RightHip1;
    const int hip2 = hip1 + 1, hip3 = hip1 + 2, knee = hip1 + 3, ankle1 = hip1 + 4, ankle2 = hip1 + 5;

    const glm::dquat& thigh = localRotation_[upLeg];
    const EulerOrder& hipOrder = config_.hipOrder;
    if (hipOrder == kZYX) {
        const double alpha = left ? (m10(thigh) <= 0 ? 175 : 90) * kDegree : (m10(thigh) > 0 ? 5 : 90) * kDegree;
        const EulerAngle e = QuatToEuler(axisRotation(kAxisZ, alpha) * thigh, hipOrder);
        SetRawJointAngle(joint(hip1), static_cast<float>(e.a1 - alpha));
        SetRawJointAngle(joint(hip2), static_cast<float>(e.a2));
        SetRawJointAngle(joint(hip3), static_cast<float>(e.a3));
    } else if (hipOrder == kYZX || hipOrder == kXZY) {
        const double alpha = (m20(thigh) >= 0 ? 150 : 90) * kDegree;
        const EulerAngle e = QuatToEuler(axisRotation(hipOrder.axis1, alpha) * thigh, hipOrder);
        SetRawJointAngle(joint(hip2), static_cast<float>(e.a1 - alpha));
        SetRawJointAngle(joint(hip1), static_cast<float>(e.a2));
        SetRawJointAngle(joint(hip3), static_cast<float>(e.a3));
    }

    const EulerAngle bend = QuatToEuler(axisRotation(kAxisY, 30 * kDegree) * localRotation_[leg], kYXZ);
    SetRawJointAngle(joint(knee), static_cast<float>(30 * kDegree - bend.a1));

    const EulerOrder& ankleOrder = config_.ankelOrder;
    const EulerAngle ankle = QuatToEuler(axisRotation(ankleOrder.axis1, kHalfPi) * localRotation_[foot], ankleOrder);
    SetRawJointAngle(joint(ankle1), static_cast<float>(ankle.a1 - kHalfPi));
    SetRawJointAngle(joint(ankle2), static_cast<float>(ankle.a2));
}

void Robot::calcLeftArm()
{
    const double shoulderAngle = static_cast<double>(shoulderAngle_);
    const glm::dquat arm = localRotation_[JointTag_LeftShoulder] * localRotation_[JointTag_LeftArm];
    const glm::dquat mounted = axisRotation(kAxisX, shoulderAngle * kDegree) * arm;
    const glm::dvec3 down = arm * glm::dvec3(0.0, -1.0, 0.0);
    const double alpha = (down.x > 0 ? 175 : 90) * kDegree;
    const EulerAngle e = QuatToEuler(axisRotation(kAxisY, alpha) * mounted, kYXY);
    const float s0 = static_cast<float>(e.a1 - alpha);
    const float s1 = static_cast<float>((shoulderAngle + 90) * kDegree - e.a2);
    const float s2 = static_cast<float>(e.a3 + kHalfPi);
    SetRawJointAngle(RobotJoint_LeftShoulder1, s0);
    SetRawJointAngle(RobotJoint_LeftShoulder2, s1);
    SetRawJointAngle(RobotJoint_LeftShoulder3, s2);
    if (shoulderAngle_ <= 0) {
        const float fromStraight = std::fabs(s1 - static_cast<float>(kHalfPi));
        if (fromStraight < kGimbalHold && heldLeftShoulder1_ != 0) {
            SetRawJointAngle(RobotJoint_LeftShoulder1, heldLeftShoulder1_);
            SetRawJointAngle(RobotJoint_LeftShoulder3, s2 + (s0 - heldLeftShoulder1_));
        } else if (std::isfinite(s0)) {
            heldLeftShoulder1_ = s0;
        }
    }

    const EulerAngle elbow =
        QuatToEuler(axisRotation(kAxisY, 100 * kDegree) * localRotation_[JointTag_LeftForeArm], kYZY);
    if (std::fabs(elbow.a2) < kStraightElbow) {
        SetRawJointAngle(RobotJoint_LeftShoulder3,
                         static_cast<float>(Clamp180(GetRawJointAngle(RobotJoint_LeftShoulder3) - kHalfPi)));
        SetRawJointAngle(RobotJoint_LeftElbow1, 0);
        SetRawJointAngle(RobotJoint_LeftElbow2, 0);
    } else {
        SetRawJointAngle(RobotJoint_LeftShoulder3,
                         static_cast<float>(Clamp180(GetRawJointAngle(RobotJoint_LeftShoulder3) + elbow.a1 -
                                                     100 * kDegree - kHalfPi)));
        SetRawJointAngle(RobotJoint_LeftElbow1, static_cast<float>(elbow.a2));
        SetRawJointAngle(RobotJoint_LeftElbow2, static_cast<float>(elbow.a3));
    }

    const glm::dquat& hand = localRotation_[JointTag_LeftHand];
    const EulerOrder& wristOrder = config_.wristOrder;
    const double wristAlpha = (m20(hand) > 0 ? 170 : 90) * kDegree;
    const EulerAngle wrist = QuatToEuler(axisRotation(wristOrder.axis1, wristAlpha) * hand, wristOrder);
    SetRawJointAngle(RobotJoint_LeftElbow2,
                     static_cast<float>(Clamp180(GetRawJointAngle(RobotJoint_LeftElbow2) + wrist.a1 - wristAlpha)));
    SetRawJointAngle(RobotJoint_LeftWrist1, static_cast<float>(-wrist.a2));
    SetRawJointAngle(RobotJoint_LeftWrist2, static_cast<float>(wrist.a3));
}

void Robot::calcRightArm()
{
    const double shoulderAngle = static_cast<double>(shoulderAngle_);
    const glm::dquat arm = localRotation_[JointTag_RightShoulder] * localRotation_[JointTag_RightArm];
    const glm::dquat mounted = axisRotation(kAxisX, -shoulderAngle * kDegree) * arm;
    const glm::dvec3 up = arm * glm::dvec3(0.0, 1.0, 0.0);
    const double alpha = (up.x > 0 ? 175 : 90) * kDegree;
    const EulerAngle e = QuatToEuler(axisRotation(kAxisY, alpha) * mounted, kYXY);
    const float s7 = static_cast<float>(alpha - e.a1);
    const float s8 = static_cast<float>(-e.a2 - (shoulderAngle + 90) * kDegree);
    const float s9 = static_cast<float>(-e.a3 - kHalfPi);
    SetRawJointAngle(RobotJoint_RightShoulder1, s7);
    SetRawJointAngle(RobotJoint_RightShoulder2, s8);
    SetRawJointAngle(RobotJoint_RightShoulder3, s9);
    if (shoulderAngle_ <= 0) {
        const float fromStraight = std::fabs(s8 + static_cast<float>(kHalfPi));
        if (fromStraight < kGimbalHold && heldRightShoulder1_ != 0) {
            SetRawJointAngle(RobotJoint_RightShoulder1, heldRightShoulder1_);
            SetRawJointAngle(RobotJoint_RightShoulder3, s9 + (s7 - heldRightShoulder1_));
        } else if (std::isfinite(s7)) {
            heldRightShoulder1_ = s7;
        }
    }

    const EulerAngle elbow =
        QuatToEuler(axisRotation(kAxisY, 80 * kDegree) * localRotation_[JointTag_RightForeArm], kYZY);
    if (std::fabs(elbow.a2) < kStraightElbow) {
        SetRawJointAngle(RobotJoint_RightShoulder3,
                         static_cast<float>(Clamp180(GetRawJointAngle(RobotJoint_RightShoulder3) + kHalfPi)));
        SetRawJointAngle(RobotJoint_RightElbow1, 0);
        SetRawJointAngle(RobotJoint_RightElbow2, 0);
    } else {
        SetRawJointAngle(RobotJoint_RightShoulder3,
                         static_cast<float>(Clamp180(GetRawJointAngle(RobotJoint_RightShoulder3) + 80 * kDegree -
                                                     elbow.a1 + kHalfPi)));
        SetRawJointAngle(RobotJoint_RightElbow1, static_cast<float>(-elbow.a2));
        SetRawJointAngle(RobotJoint_RightElbow2, static_cast<float>(-elbow.a3));
    }

    const glm::dquat& hand = localRotation_[JointTag_RightHand];
    const EulerOrder& wristOrder = config_.wristOrder;
    const double wristAlpha = (m20(hand) > 0 ? 170 : 90) * kDegree;
    const EulerAngle wrist = QuatToEuler(axisRotation(wristOrder.axis1, wristAlpha) * hand, wristOrder);
    SetRawJointAngle(RobotJoint_RightElbow2,
                     static_cast<float>(Clamp180(GetRawJointAngle(RobotJoint_RightElbow2) + wristAlpha - wrist.a1)));
    SetRawJointAngle(RobotJoint_RightWrist1, static_cast<float>(-wrist.a2));
    SetRawJointAngle(RobotJoint_RightWrist2, static_cast<float>(wrist.a3));
}

void Robot::calcFingers(bool left)
{
    const int thumb1 = left ? JointTag_LeftHandThumb1 : JointTag_RightHandThumb1;
    const int first = left ? RobotJoint_LeftHandThumb1A : RobotJoint_RightHandThumb1A;
    const EulerAngle thumb = QuatToEuler(localRotation_[static_cast<size_t>(thumb1)], kYZX);
    SetRawJointAngle(joint(first), static_cast<float>(Clamp180(thumb.a1)));
    SetRawJointAngle(joint(first + 1), static_cast<float>(Clamp180(thumb.a2)));
    // From the thumb's base: thumb 2 and 3, then index, middle, ring and little finger 1
    // to 3; each finger's in-hand joint (the one before its first) bends nothing.
    static constexpr int kBends[] = {1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18};
    int type = first + 2;
    for (const int offset : kBends) {
        const glm::dquat& rotation = localRotation_[static_cast<size_t>(thumb1 + offset)];
        SetRawJointAngle(joint(type++), static_cast<float>(std::fabs(Angle360To180(glm::angle(rotation)))));
    }
}

// Heading and position of a base under the feet: the mean of the feet's horizontal
// forward axes, between the feet on the ground. A foot pointing straight up or down has
// no heading and is left out; when neither foot has one, or they point in opposite
// directions, the previous heading stays.
void Robot::calcWheeledPosition()
{
    glm::dvec2 sum(0.0);
    for (const size_t foot : {size_t{JointTag_RightFoot}, size_t{JointTag_LeftFoot}}) {
        const glm::dquat& q = globalRotation_[foot];
        const glm::dvec2 forward(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z));
        const double length = glm::length(forward);
        if (length > kNoDirection) sum += forward / length;
    }
    const double length = glm::length(sum);
    if (length > kNoDirection) wheeledHeading_ = glm::dvec3(sum / length, 0.0);
    const double yaw = std::atan2(wheeledHeading_.y, wheeledHeading_.x);
    rootRotation_ = glm::dquat(std::cos(yaw / 2), 0.0, 0.0, std::sin(yaw / 2));
    const glm::dvec3& right = globalPosition_[JointTag_RightFoot];
    const glm::dvec3& left = globalPosition_[JointTag_LeftFoot];
    rootPosition_ = glm::dvec3((right.x + left.x) / 2, (right.y + left.y) / 2, 0.0);
}

void Robot::calcLowerBodyMode1()
{
    calcWheeledPosition();
    float hipHeight = static_cast<float>(
        (globalPosition_[JointTag_RightUpLeg].z + globalPosition_[JointTag_LeftUpLeg].z) / 2);
    // The calibration needs a standing pose with positive lengths: a frame without leg
    // positions (all zero) or with the knees above the hips would make the limits
    // meaningless and the triangle below divide by zero.
    if (lowerLeg_ <= 0) {
        const float kneeHeight =
            static_cast<float>((globalPosition_[JointTag_RightLeg].z + globalPosition_[JointTag_LeftLeg].z) / 2);
        const float thigh = hipHeight - kneeHeight;
        if (kneeHeight > 0 && thigh > 0 && std::isfinite(hipHeight)) {
            lowerLeg_ = kneeHeight;
            upperLeg_ = thigh;
            maxHipHeight_ = 0.9f * (upperLeg_ + lowerLeg_);
            minHipHeight_ = 0.1f * (upperLeg_ + lowerLeg_);
        }
    }
    const bool calibrated = lowerLeg_ > 0;

    float hip = 0;
    if (calibrated) {
        const float e = std::clamp(hipHeight, minHipHeight_, maxHipHeight_);
        const float d = lowerLeg_;
        const float h = upperLeg_;
        const auto angle = [](float cosine) { return std::acos(std::clamp(cosine, -1.0f, 1.0f)); };
        const float ankle = angle((d * d + e * e - h * h) / (2 * d * e));
        hip = angle((e * e + h * h - d * d) / (2 * h * e));
        const float knee = angle((d * d + h * h - e * e) / (2 * h * d));
        SetRawJointAngle(RobotJoint_RightAnkle1, ankle);
        SetRawJointAngle(RobotJoint_LeftAnkle1, ankle);
        SetRawJointAngle(RobotJoint_RightKnee, knee);
        SetRawJointAngle(RobotJoint_LeftKnee, knee);
    }

    // Body pitch: how far the chest's forward axis leaves the horizontal. A chest whose
    // forward axis points straight up or down pitches against the base's heading.
    const glm::dvec3 forward = globalRotation_[JointTag_Spine2] * glm::dvec3(1.0, 0.0, 0.0);
    const glm::dvec3 horizontal(forward.x, forward.y, 0.0);
    const double horizontalLength = glm::length(horizontal);
    const glm::dvec3 level = horizontalLength > kNoDirection ? horizontal / horizontalLength : wheeledHeading_;
    const glm::dvec3 side(level.y, -level.x, 0.0);
    const double pitch = angleBetween(forward, level, side);
    SetRawJointAngle(RobotJoint_LeftShoulder1,
                     static_cast<float>(GetRawJointAngle(RobotJoint_LeftShoulder1) + 0.7f * pitch));
    SetRawJointAngle(RobotJoint_RightShoulder1,
                     static_cast<float>(GetRawJointAngle(RobotJoint_RightShoulder1) - 0.7f * pitch));
    SetRawJointAngle(RobotJoint_WaistZ,
                     static_cast<float>(Clamp90(angleBetween(wheeledHeading_, level, glm::dvec3(0.0, 0.0, 1.0)))));

    if (calibrated) {
        const EulerAngle e =
            QuatToEuler(axisRotation(kAxisY, kHalfPi) * globalRotation_[JointTag_Hips], kYXZ);
        const float lean = static_cast<float>(0.3f * pitch + (e.a1 - kHalfPi - static_cast<double>(hip)));
        SetRawJointAngle(RobotJoint_RightHip2, lean);
        SetRawJointAngle(RobotJoint_LeftHip2, lean);
    }
}

// A wheeled base has no ankles: the knees lose the ankles' first angle.
void Robot::calcLowerBodyMode2()
{
    calcWheeledPosition();
    SetRawJointAngle(RobotJoint_RightKnee,
                     GetRawJointAngle(RobotJoint_RightKnee) - GetRawJointAngle(RobotJoint_RightAnkle1));
    SetRawJointAngle(RobotJoint_LeftKnee,
                     GetRawJointAngle(RobotJoint_LeftKnee) - GetRawJointAngle(RobotJoint_LeftAnkle1));
}

void Robot::retarget()
{
    const Clock::time_point now = Clock::now();
    const float seconds =
        static_cast<float>(std::chrono::duration_cast<std::chrono::microseconds>(now - lastRetargetTime_).count()) *
        0.001f * 0.001f;
    lastRetargetTime_ = now;
    const float maxStep = kMaxSpeed * seconds;

    for (size_t i = 0; i < config_.retargetJoints.size(); ++i) {
        const RetargetJoint& entry = config_.retargetJoints[i];
        RetargetSlot& slot = *retargetSlots_[i];
        const float raw = GetRawJointAngle(joint(entry.rawJoint));
        float v = static_cast<float>(Clamp180(static_cast<float>(entry.sign) * raw + entry.offset * kDegreeF));
        if (!std::isfinite(v)) continue;
        if (entry.rawJoint < kFirstFingerJoint) {
            // A body joint starts from 0 and moves at a limited speed.
            const float previous = slot.computed ? slot.value : 0.0f;
            if (config_.useAngleLimit) v = std::min(entry.max, std::max(entry.min, v));
            if (std::fabs(v - previous) > maxStep) v = v > previous ? previous + maxStep : previous - maxStep;
        }
        slot.value = v;
        slot.computed = true;
    }
}

void Robot::SetRawJointAngle(RobotJointType type, float v)
{
    if (type < 0 || type >= kRobotJointTypes || !std::isfinite(v)) return;
    rawAngles_[type] = wrappedFloat(static_cast<double>(v));
    rawComputed_.set(type);
}

int Robot::GetRawJointAngle(RobotJointType type, float* angle) const
{
    if (type < 0 || type >= kRobotJointTypes || !rawComputed_.test(type)) return TVLError_BadArgument;
    *angle = wrappedFloat(static_cast<double>(rawAngles_[type]));
    return TVLError_None;
}

float Robot::GetRawJointAngle(RobotJointType type) const
{
    float angle = 0;
    GetRawJointAngle(type, &angle);
    return angle;
}

int Robot::GetRetargetJointAngle(std::string_view name, float* angle) const
{
    const RetargetSlot* slot = retargetSlot(name);
    if (!slot || !slot->computed) return TVLError_BadArgument;
    *angle = slot->value;
    return TVLError_None;
}

const Robot::RetargetSlot* Robot::retargetSlot(std::string_view name) const
{
    const size_t position = retargetIndex_.find(name);
    return position == Tavelin::NameIndex::kNotFound ? nullptr : retargetByPosition_[position];
}

float Robot::GetRetargetJointAngle(std::string_view name) const
{
    float angle = 0;
    GetRetargetJointAngle(name, &angle);
    return angle;
}

void Robot::GetRootRotation(float* x, float* y, float* z, float* w) const
{
    *x = static_cast<float>(-rootRotation_.x);
    *y = static_cast<float>(rootRotation_.y);
    *z = static_cast<float>(-rootRotation_.z);
    *w = static_cast<float>(rootRotation_.w);
}

void Robot::GetRootPosition(float* x, float* y, float* z) const
{
    *x = static_cast<float>(rootPosition_.x);
    *y = static_cast<float>(rootPosition_.y);
    *z = static_cast<float>(rootPosition_.z);
}

} // namespace eba
