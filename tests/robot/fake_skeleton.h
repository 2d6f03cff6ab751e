// A stand-in avatar for solver tests: answers the ITVLAvatar and ITVLJoint queries the
// solver makes from a pose the test sets, in the host's convention (Y up, front +Z, X to
// the performer's left, centimetres), with the failures a live avatar can report and
// some it never does. Globals are composed down the library's skeleton hierarchy. Test
// thread only; header-only.
#pragma once

#include <Tavelin/Tavelin.h>

#include "common/angles.h"
#include "entities/tvl_joint.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace Tavelin::test {

using Tavelin::kDegree;
using Tavelin::kPi;

// R(axis, degrees) in the host's frame, as a quaternion (w, x, y, z).
inline glm::dquat hostRotation(int axis, double degrees)
{
    glm::dvec3 unit(0.0);
    unit[axis] = 1;
    return glm::angleAxis(degrees * kDegree, unit);
}
constexpr int kHostX = 0; // the performer's left
constexpr int kHostY = 1; // up
constexpr int kHostZ = 2; // front

class FakeSkeleton final : public ITVLAvatar, public ITVLJoint {
public:
    static constexpr uint64_t kAvatar = 0xA11A;
    static constexpr uint64_t kGoneAvatar = 0xDEAD; // answers 3, as a destroyed avatar does
    static constexpr uint64_t kFirstJoint = 0x5000;
    static constexpr int kJoints = 59; // the current skeleton: every tag but Spine3

    FakeSkeleton()
    {
        for (int tag = 0; tag < kJoints; ++tag) {
            ETVLJointTag parent = JointTag_Invalid;
            CTVLJoint::Manager::get()->GetJointParentJointTag(&parent, static_cast<ETVLJointTag>(tag));
            parent_[tag] = parent;
            local_[tag] = glm::dquat(1, 0, 0, 0);
        }
        setStandardOffsets();
    }

    // ---- the pose ----

    void setLocal(ETVLJointTag tag, const glm::dquat& rotation) { local_[tag] = rotation; }
    void setOffset(ETVLJointTag tag, const glm::dvec3& centimetres) { offset_[tag] = centimetres; }
    void setHips(const glm::dvec3& centimetres) { offset_[JointTag_Hips] = centimetres; }
    const glm::dquat& local(ETVLJointTag tag) const { return local_[tag]; }

    glm::dquat globalRotation(int tag) const
    {
        return parent_[tag] < 0 ? local_[tag] : globalRotation(parent_[tag]) * local_[tag];
    }
    glm::dvec3 globalPosition(int tag) const
    {
        if (parent_[tag] < 0) return offset_[tag];
        return globalPosition(parent_[tag]) + globalRotation(parent_[tag]) * offset_[tag];
    }

    // ---- faults ----

    // Frames without displacement: positions of every joint but the hips answer 11, and
    // the outputs are filled with NaN to show that nothing reads them.
    bool withoutDisplacement = false;
    // GetJointTag of these joints fails with `tagFailure` and writes `garbageTag`.
    std::map<int, ETVLError> failingTags;
    ETVLJointTag garbageTag = static_cast<ETVLJointTag>(0x7FFF0000);
    // These joints answer 0 with NaN in every pose value.
    std::vector<int> nanJoints;
    // Queries answered, to tell whether an update read anything.
    int queries = 0;

    // ---- ITVLAvatar ----

    ETVLError GetAvatarJoints(uint64_t* joints, uint32_t* count, uint64_t handle) override
    {
        ++queries;
        if (handle == kGoneAvatar) return TVLError_ObjectExpired;
        if (handle != kAvatar) return TVLError_UnknownHandle;
        if (!joints) {
            *count = kJoints;
            return TVLError_None;
        }
        if (*count < kJoints) return TVLError_BufferTooSmall;
        // Depth-first, as a live avatar lists them; the solver must not care.
        for (int i = 0; i < kJoints; ++i) joints[i] = kFirstJoint + static_cast<uint64_t>(i);
        *count = kJoints;
        return TVLError_None;
    }
    ETVLError GetAvatarIndex(uint32_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetAvatarRootJoint(uint64_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetAvatarJointByName(const char*, uint64_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetAvatarName(const char**, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetAvatarRigidBodies(uint64_t*, uint32_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetAvatarJointHierarchy(const char**) override { return TVLError_Unsupported; }
    ETVLError GetAvatarPostureIndex(uint32_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetAvatarPostureTimeCode(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint64_t) override
    {
        return TVLError_Unsupported;
    }
    ETVLError GetAvatarPostureTime(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint64_t) override
    {
        return TVLError_Unsupported;
    }

    // ---- ITVLJoint ----

    ETVLError GetJointTag(ETVLJointTag* tag, uint64_t handle) override
    {
        ++queries;
        const int joint = jointOf(handle);
        if (joint < 0) return TVLError_UnknownHandle;
        const auto failing = failingTags.find(joint);
        if (failing != failingTags.end()) {
            *tag = garbageTag;
            return failing->second;
        }
        *tag = static_cast<ETVLJointTag>(joint);
        return TVLError_None;
    }
    ETVLError GetJointLocalRotation(float* x, float* y, float* z, float* w, uint64_t handle) override
    {
        const int joint = jointOf(handle);
        return joint < 0 ? TVLError_UnknownHandle : rotation(local_[joint], joint, x, y, z, w);
    }
    ETVLError GetJointGlobalRotation(float* x, float* y, float* z, float* w, uint64_t handle) override
    {
        const int joint = jointOf(handle);
        return joint < 0 ? TVLError_UnknownHandle : rotation(globalRotation(joint), joint, x, y, z, w);
    }
    ETVLError GetJointLocalPosition(float* x, float* y, float* z, uint64_t handle) override
    {
        const int joint = jointOf(handle);
        return joint < 0 ? TVLError_UnknownHandle : position(offset_[joint], joint, x, y, z);
    }
    ETVLError GetJointGlobalPosition(float* x, float* y, float* z, uint64_t handle) override
    {
        const int joint = jointOf(handle);
        return joint < 0 ? TVLError_UnknownHandle : position(globalPosition(joint), joint, x, y, z);
    }
    ETVLError GetJointName(const char**, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetJointLocalRotationByEuler(float*, float*, float*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetJointDefaultLocalPosition(float*, float*, float*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetJointChild(uint64_t*, uint32_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetJointBodyPart(uint64_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetJointSensorModule(uint64_t*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetJointNameByTag(const char**, ETVLJointTag) override { return TVLError_Unsupported; }
    ETVLError GetJointChildJointTag(ETVLJointTag*, uint32_t*, ETVLJointTag) override { return TVLError_Unsupported; }
    ETVLError GetJointParentJointTag(ETVLJointTag*, ETVLJointTag) override { return TVLError_Unsupported; }
    ETVLError GetJointGroundingState(ETVLGroundingState*, uint64_t) override { return TVLError_Unsupported; }
    ETVLError GetJointGroundablePoints(float*, uint32_t*, uint32_t*, uint64_t) override { return TVLError_Unsupported; }

private:
    static int jointOf(uint64_t handle)
    {
        return handle >= kFirstJoint && handle < kFirstJoint + kJoints ? static_cast<int>(handle - kFirstJoint) : -1;
    }

    bool isNan(int joint) const
    {
        for (int each : nanJoints)
            if (each == joint) return true;
        return false;
    }

    ETVLError rotation(const glm::dquat& q, int joint, float* x, float* y, float* z, float* w)
    {
        ++queries;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const bool poisoned = isNan(joint);
        *x = poisoned ? nan : static_cast<float>(q.x);
        *y = poisoned ? nan : static_cast<float>(q.y);
        *z = poisoned ? nan : static_cast<float>(q.z);
        *w = poisoned ? nan : static_cast<float>(q.w);
        return TVLError_None;
    }

    ETVLError position(const glm::dvec3& p, int joint, float* x, float* y, float* z)
    {
        ++queries;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        if (withoutDisplacement && joint != JointTag_Hips) {
            *x = *y = *z = nan;
            return TVLError_NoTransformation;
        }
        const bool poisoned = isNan(joint);
        *x = poisoned ? nan : static_cast<float>(p.x);
        *y = poisoned ? nan : static_cast<float>(p.y);
        *z = poisoned ? nan : static_cast<float>(p.z);
        return TVLError_None;
    }

    // A skeleton 1.8 m tall in a T-pose with every rotation the identity: legs straight
    // down, arms and fingers straight out along X, spine and neck straight up.
    void setStandardOffsets()
    {
        offset_[JointTag_Hips] = {0, 95, 0};
        const struct {
            ETVLJointTag right, left;
            glm::dvec3 rightOffset; // the left side mirrors X
        } sides[] = {
            {JointTag_RightUpLeg, JointTag_LeftUpLeg, {-9, 0, 0}},
            {JointTag_RightLeg, JointTag_LeftLeg, {0, -43, 0}},
            {JointTag_RightFoot, JointTag_LeftFoot, {0, -42, 0}},
            {JointTag_RightShoulder, JointTag_LeftShoulder, {-3, 14, 0}},
            {JointTag_RightArm, JointTag_LeftArm, {-14, 0, 0}},
            {JointTag_RightForeArm, JointTag_LeftForeArm, {-28, 0, 0}},
            {JointTag_RightHand, JointTag_LeftHand, {-25, 0, 0}},
        };
        for (const auto& side : sides) {
            offset_[side.right] = side.rightOffset;
            offset_[side.left] = {-side.rightOffset.x, side.rightOffset.y, side.rightOffset.z};
        }
        offset_[JointTag_Spine] = {0, 10, 0};
        offset_[JointTag_Spine1] = {0, 12, 0};
        offset_[JointTag_Spine2] = {0, 12, 0};
        offset_[JointTag_Neck] = {0, 16, 0};
        offset_[JointTag_Neck1] = {0, 5, 0};
        offset_[JointTag_Head] = {0, 6, 0};
        // Fingers: from the hand, an in-hand bone sideways (the thumb's first bone), then
        // segments straight out.
        for (int hand : {0, 1}) {
            const int thumb1 = hand == 0 ? JointTag_RightHandThumb1 : JointTag_LeftHandThumb1;
            const double outward = hand == 0 ? -1 : 1;
            for (int i = 0; i < 19; ++i) {
                const int tag = thumb1 + i;
                const bool firstOfFinger = i == 0 || i % 4 == 3;
                const double sideways = firstOfFinger ? 3.0 - 1.5 * (i / 4) : 0.0;
                offset_[tag] = {outward * (firstOfFinger ? 3.0 : 2.5), 0.0, sideways};
            }
        }
    }

    std::array<int, kJoints> parent_{};
    std::array<glm::dquat, kJoints> local_;
    std::array<glm::dvec3, kJoints> offset_{};
};

} // namespace Tavelin::test
