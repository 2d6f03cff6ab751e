// ITVLJoint: one joint of an avatar's skeleton, and the skeleton tables by tag.
// Obtain it with TVLGetGenericInterface("ITVLJoint_4", &p).
//
// Pose queries read the avatar's latest skeleton frame in the application's render
// convention: 12 (no data) before the first frame, 6 when the convention cannot be
// expressed. Handle-based operations answer 4 for a handle never issued and 3 for a
// joint whose avatar is gone. Read one avatar's joints from one thread at a time, and
// not while the same application is being polled on another thread.
#ifndef TAVELIN_ITVL_JOINT_H
#define TAVELIN_ITVL_JOINT_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLGroundingState;
using ::ETVLJointTag;

class ITVLJoint {
public:
    // The joint's name; valid for the life of the library.
    virtual ETVLError GetJointName(const char** name, uint64_t handle) = 0;
    // Local rotation relative to the parent joint, as a quaternion.
    virtual ETVLError GetJointLocalRotation(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    // The three streamed Euler angles, unconverted, in degrees and stream channel order.
    virtual ETVLError GetJointLocalRotationByEuler(float* e0, float* e1, float* e2, uint64_t handle) = 0;
    // Local translation relative to the parent. 11 when the frame carries none for this
    // joint (frames without displacement carry it for the root only).
    virtual ETVLError GetJointLocalPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    // 6: the host does not stream a rest pose.
    virtual ETVLError GetJointDefaultLocalPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    // Child joint handles. Null array: with *count 0 writes the number, else 5. Array:
    // 2 when *count is below the number; else writes handles and the number.
    virtual ETVLError GetJointChild(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    // 12 until a calc frame has created the joint's body part or sensor module.
    virtual ETVLError GetJointBodyPart(uint64_t* bodyPart, uint64_t handle) = 0;
    virtual ETVLError GetJointSensorModule(uint64_t* sensorModule, uint64_t handle) = 0;
    virtual ETVLError GetJointTag(ETVLJointTag* tag, uint64_t handle) = 0;
    // By tag, no avatar needed; 5 for a tag outside 0..59 or a null pointer.
    virtual ETVLError GetJointNameByTag(const char** name, ETVLJointTag tag) = 0;
    virtual ETVLError GetJointChildJointTag(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag) = 0;
    virtual ETVLError GetJointParentJointTag(ETVLJointTag* parent, ETVLJointTag tag) = 0;
    // 12 before any frame with grounding data.
    virtual ETVLError GetJointGroundingState(ETVLGroundingState* state, uint64_t handle) = 0;
    // The joint's 30 groundable-point floats, unconverted. Null array: writes 30 to *count
    // whatever it held. Array: 2 when *count is below 30. 12 when the latest frame has no
    // record for it. `info` is optional: the point information is written when given.
    virtual ETVLError GetJointGroundablePoints(float* points, uint32_t* count, uint32_t* info, uint64_t handle) = 0;
    // Rotation and position in the avatar's space. Position: 11 when the joint carries no
    // translation in the frame.
    virtual ETVLError GetJointGlobalRotation(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    virtual ETVLError GetJointGlobalPosition(float* x, float* y, float* z, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_JOINT_H
