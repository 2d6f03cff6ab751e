/** @file
 * @brief Tavelin::ITVLJoint: the joints of an avatar's skeleton.
 */
#ifndef TAVELIN_ITVL_JOINT_H
#define TAVELIN_ITVL_JOINT_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLGroundingState;
using ::ETVLJointTag;

/**
 * @brief One joint of an avatar's skeleton, and the skeleton tables by tag.
 *
 * Obtain it with `TVLGetGenericInterface("ITVLJoint_4", &p)`; C callers use
 * TVLJoint_ProcTable. Joint handles come from ITVLAvatar::GetAvatarJoints,
 * ITVLAvatar::GetAvatarJointByName, ITVLAvatar::GetAvatarRootJoint and GetJointChild;
 * joints belong to their avatar.
 *
 * Pose queries read the avatar's latest skeleton frame in the application's render
 * convention: TVLError_NoData (12) before the first frame, TVLError_Unsupported (6) when
 * the convention cannot be expressed. Handle-based operations answer
 * TVLError_UnknownHandle (4) for a handle never issued and TVLError_ObjectExpired (3) for
 * a joint whose avatar is gone, and TVLError_BadArgument (5) for a null pointer they need.
 *
 * Threads: read one avatar's joints from one thread at a time, and not while the same
 * application is being polled on another thread.
 */
class ITVLJoint {
public:
    /**
     * @brief The joint's name, such as "Hips".
     * @param[out] name the text, owned by the library and valid for its life.
     * @param handle the joint.
     * @retval TVLError_None written.
     */
    virtual ETVLError GetJointName(const char** name, uint64_t handle) = 0;
    /**
     * @brief Local rotation relative to the parent joint, as a quaternion (x, y, z, w).
     * @retval TVLError_None written.
     * @retval TVLError_NoData before the first frame.
     * @retval TVLError_Unsupported the render convention cannot express it.
     */
    virtual ETVLError GetJointLocalRotation(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    /**
     * @brief The three streamed Euler angles, unconverted, in degrees and stream channel order.
     * @retval TVLError_None written.
     * @retval TVLError_NoData before the first frame.
     */
    virtual ETVLError GetJointLocalRotationByEuler(float* e0, float* e1, float* e2, uint64_t handle) = 0;
    /**
     * @brief Local translation relative to the parent.
     * @retval TVLError_None written.
     * @retval TVLError_NoTransformation the frame carries none for this joint (frames
     *         without displacement carry it for the root only).
     * @retval TVLError_NoData before the first frame.
     * @retval TVLError_Unsupported the render convention cannot express it.
     */
    virtual ETVLError GetJointLocalPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    /**
     * @brief Not offered: the host does not stream a rest pose.
     * @retval TVLError_Unsupported always, for valid arguments.
     */
    virtual ETVLError GetJointDefaultLocalPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    /**
     * @brief Child joint handles.
     * @param[out] handles the array to fill, or null to ask for the number.
     * @param[in,out] count the array's size in, the number of children out.
     * @param handle the joint.
     * @retval TVLError_None the number (null array, `*count` 0), or the handles and the number.
     * @retval TVLError_BadArgument a null array with a non-zero `*count`.
     * @retval TVLError_BufferTooSmall `*count` is below the number (nothing written).
     */
    virtual ETVLError GetJointChild(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    /** @{ */
    /**
     * @brief The joint's body part (ITVLBodyPart) or sensor module (ITVLSensorModule),
     * which calc frames carry (ITVLSettings::SetSettingsCalcData).
     * @retval TVLError_None written; the object belongs to the avatar.
     * @retval TVLError_NoData until a calc frame has created it.
     */
    virtual ETVLError GetJointBodyPart(uint64_t* bodyPart, uint64_t handle) = 0;
    virtual ETVLError GetJointSensorModule(uint64_t* sensorModule, uint64_t handle) = 0;
    /** @} */
    /**
     * @brief The joint's tag (ETVLJointTag).
     * @retval TVLError_None written.
     */
    virtual ETVLError GetJointTag(ETVLJointTag* tag, uint64_t handle) = 0;
    /** @{ */
    /**
     * @brief Skeleton tables by tag, no avatar needed: a tag's name, its children's tags
     * and its parent's tag (JointTag_Invalid for the root).
     *
     * Names are owned by the library and valid for its life. Children: a `*count` of 0
     * with a null array writes the number (0 for a tag without children); an array of at
     * least that many gets the tags, and `*count` is left as it was.
     * @retval TVLError_None written.
     * @retval TVLError_BadArgument a tag outside 0..59, a null pointer, or (children) an
     *         array with a `*count` of 0 or a null array with a non-zero `*count`.
     * @retval TVLError_BufferTooSmall (children) `*count` is below the number of children.
     */
    virtual ETVLError GetJointNameByTag(const char** name, ETVLJointTag tag) = 0;
    virtual ETVLError GetJointChildJointTag(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag) = 0;
    virtual ETVLError GetJointParentJointTag(ETVLJointTag* parent, ETVLJointTag tag) = 0;
    /** @} */
    /**
     * @brief Whether the joint touched the ground in the latest frame with grounding data.
     * @retval TVLError_None written.
     * @retval TVLError_NoData before any frame with grounding data.
     */
    virtual ETVLError GetJointGroundingState(ETVLGroundingState* state, uint64_t handle) = 0;
    /**
     * @brief The joint's 30 groundable-point floats, unconverted.
     * @param[out] points the array to fill, or null to ask for the number.
     * @param[in,out] count the array's size in; a null array writes 30 whatever it held.
     * @param[out] info optional: the point information is written when given.
     * @param handle the joint.
     * @retval TVLError_None written.
     * @retval TVLError_BufferTooSmall `*count` is below 30.
     * @retval TVLError_NoData the latest frame has no record for the joint.
     */
    virtual ETVLError GetJointGroundablePoints(float* points, uint32_t* count, uint32_t* info, uint64_t handle) = 0;
    /** @{ */
    /**
     * @brief Rotation (quaternion x, y, z, w) and position in the avatar's space, in the
     * application's render convention.
     * @retval TVLError_None written.
     * @retval TVLError_NoTransformation (position) the joint carries no translation in the frame.
     * @retval TVLError_NoData before the first frame.
     * @retval TVLError_Unsupported the render convention cannot express it.
     */
    virtual ETVLError GetJointGlobalRotation(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    virtual ETVLError GetJointGlobalPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    /** @} */
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_JOINT_H
