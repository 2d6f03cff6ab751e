// The retargeting solver: one avatar frame, read through the public avatar and joint
// interfaces, becomes 64 raw robot joint angles, the angles of the robot description's
// named joints and a root pose. One thread at a time (no lock); owned by its CTVLRobot.
//
// The solver frame: a position (x, y, z) read from a joint becomes (z, x, y) * 0.01 (the
// caller's centimetres in metres), a rotation (x, y, z, w) becomes (w, -z, x, -y). The
// pre-rotations and signs of the decompositions are tuned to that frame; the root and
// pose outputs negate x and z of every quaternion on the way out.
#pragma once

#include <Tavelin/ITVLAvatar.h>
#include <Tavelin/ITVLAvatarPose.h>
#include <Tavelin/ITVLJoint.h>
#include <Tavelin/TVLTypes.h>

#include "common/name_index.h"
#include "robot/ik_math.h"
#include "robot/retargeting_config.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace eba {

using RobotJointType = ::ETVLRobotJointType;

constexpr int kRobotJointTypes = 64;
constexpr int kFirstFingerJoint = 32;
// Slots of the pose tables: every joint tag, Spine3 of the legacy skeleton included.
constexpr size_t kPoseSlots = 60;
// The skeleton joint names of the JSON frame, for tags 0 to 58 (Spine3 is not in it).
constexpr size_t kBrenvikBoneCount = 59;
extern const char* const BrenvikBoneNames[kBrenvikBoneCount];

class Robot {
public:
    using Clock = std::chrono::steady_clock;

    Robot();
    virtual ~Robot() = default;
    // The angle tables point into themselves.
    Robot(const Robot&) = delete;
    Robot& operator=(const Robot&) = delete;

    // Replaces the configuration with the one in `text`: clears both angle tables and the
    // retarget entries first, then, on success, resets the squat calibration and the held
    // shoulder angles and restarts the frame clock. False for text that is not one JSON
    // object of the configuration's shape; the solver is then left without retarget
    // entries or angles (CreateRobot discards it).
    bool Load(const char* text);
    void Unload();

    // Reads every joint of the avatar `avatarHandle` (the global pose only of the hips,
    // the legs and Spine2, whose global pose Calculate uses) and runs Calculate. Returns
    // 0; the avatar query's code (4 never issued, 3 gone) with nothing changed when the
    // avatar cannot be listed; 3 when an interface is missing; otherwise the code of the
    // latest failed joint query (11 for frames without displacement). A value whose
    // query failed, or that is not finite, keeps its previous value; a joint whose tag
    // cannot be read is skipped.
    //
    // With `poses`, the avatar's joints are listed once per avatar and each frame is
    // read in two whole-pose calls; only a value whose row is NaN is asked of its joint
    // again, for the code its own query answers. Values and results are the same.
    int Update(Tavelin::ITVLAvatar* avatars, uint64_t avatarHandle, Tavelin::ITVLJoint* joints,
               Tavelin::ITVLAvatarPose* poses = nullptr);
    void Calculate();

    void SetFPS(int fps) { fps_ = fps; }
    int fps() const { return fps_; }
    void Step() {}

    // Stores v wrapped into (-pi, pi]; a non-finite v is not stored (the previous angle stays).
    void SetRawJointAngle(RobotJointType type, float v);
    // 0 and the angle, or 5 when the type was never computed since the last load.
    int GetRawJointAngle(RobotJointType type, float* angle) const;
    float GetRawJointAngle(RobotJointType type) const; // 0 when absent
    int GetRetargetJointAngle(std::string_view name, float* angle) const;
    float GetRetargetJointAngle(std::string_view name) const; // 0 when absent

    // The root pose for callers: x and z of the quaternion negated; metres.
    void GetRootRotation(float* x, float* y, float* z, float* w) const;
    void GetRootPosition(float* x, float* y, float* z) const;

    // The frame as one JSON document (single-line when `compact`, else indented by four).
    void GetRosFrameJson(std::string& out, bool compact) const;

    const RetargetingConfig& config() const { return config_; }

    // The pose tables by joint tag, in the solver frame: identity rotations and zero
    // positions until an update delivers the joint. Global poses are kept only for the
    // hips, the legs and Spine2.
    const glm::dquat& localRotation(size_t tag) const { return localRotation_[tag]; }
    const glm::dvec3& localPosition(size_t tag) const { return localPosition_[tag]; }
    const glm::dquat& globalRotation(size_t tag) const { return globalRotation_[tag]; }
    const glm::dvec3& globalPosition(size_t tag) const { return globalPosition_[tag]; }
    const glm::dquat& rootRotation() const { return rootRotation_; }
    const glm::dvec3& rootPosition() const { return rootPosition_; }

private:
    void rebuildThigh(size_t upLeg, size_t leg);
    void rebendArm(size_t arm, size_t foreArm, size_t hand);
    void calcWaist();
    void calcHead();
    void calcLeg(bool left);
    void calcLeftArm();
    void calcRightArm();
    void calcFingers(bool left);
    void calcWheeledPosition();
    void calcLowerBodyMode1();
    void calcLowerBodyMode2();
    void retarget();

    RetargetingConfig config_;
    std::array<glm::dquat, kPoseSlots> localRotation_;
    std::array<glm::dvec3, kPoseSlots> localPosition_;
    std::array<glm::dquat, kPoseSlots> globalRotation_;
    std::array<glm::dvec3, kPoseSlots> globalPosition_;
    // The raw angles by type, and which of them have been computed since the last load.
    std::array<float, kRobotJointTypes> rawAngles_{};
    std::bitset<kRobotJointTypes> rawComputed_;
    // The retargeted angles by name. Every configured name has its slot from the load
    // on, so each frame reaches its slots without a lookup; a slot counts as an angle
    // only once computed.
    struct RetargetSlot {
        float value = 0;
        bool computed = false;
    };
    std::map<std::string, RetargetSlot, std::less<>> retargetAngles_;
    std::vector<RetargetSlot*> retargetSlots_; // one per configured entry, in order
    // The slots of retargetAngles_ in its order, found by name through retargetIndex_:
    // callers read the angles by name every frame.
    std::vector<const RetargetSlot*> retargetByPosition_;
    Tavelin::NameIndex retargetIndex_;
    // The slot of a configured name; null for any other.
    const RetargetSlot* retargetSlot(std::string_view name) const;
    glm::dquat rootRotation_{1.0, 0.0, 0.0, 0.0};
    glm::dvec3 rootPosition_{0.0};
    float shoulderAngle_ = 0; // degrees
    Clock::time_point loadTime_;
    int fps_ = 90;
    // Squat calibration (mode 1): taken once per load, from the first frame whose leg
    // lengths are positive.
    float lowerLeg_ = 0;
    float upperLeg_ = 0;
    float maxHipHeight_ = 0;
    float minHipHeight_ = 0;
    Clock::time_point lastRetargetTime_{};
    // First shoulder angles held while a shoulder is near gimbal lock.
    float heldRightShoulder1_ = 0;
    float heldLeftShoulder1_ = 0;
    bool dataFlag_ = false;
    glm::dvec3 wheeledHeading_{1.0, 0.0, 0.0};
    std::vector<uint64_t> jointHandles_; // reused by every Update
    // With whole-pose reads: the avatar whose joints jointHandles_ lists (0: none), and
    // each joint's tag (JointTag_Invalid when it could not be read).
    uint64_t listedAvatar_ = 0;
    std::vector<int32_t> jointTags_;
    std::vector<float> poseRows_; // global and local positions and rotations, by tag
};

} // namespace eba
