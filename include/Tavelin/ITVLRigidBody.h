/** @file
 * @brief Tavelin::ITVLRigidBody: a tracked prop of an avatar or of the tracking hub.
 */
#ifndef TAVELIN_ITVL_RIGID_BODY_H
#define TAVELIN_ITVL_RIGID_BODY_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;
using ::ETVLJointTag;

/**
 * ITVLRigidBody: a tracked prop of an avatar, as the newest skeleton frame that carried
 * it describes it. Obtain it with TVLGetGenericInterface("ITVLRigidBody_1", &p); handles
 * come from ITVLAvatar::GetAvatarRigidBodies and ITVLApplication::GetApplicationRigidBodies.
 *
 * Rotation and position are in the application's render convention, as joints are.
 * Operations answer TVLError_None with the values, TVLError_NoData (12) before any frame
 * carried the body, TVLError_UnknownHandle (4) for a handle never issued,
 * TVLError_ObjectExpired (3) once the avatar is gone, and TVLError_BadArgument (5) for a
 * null pointer. The rigid body belongs to its avatar (or, for hub items, to the hub).
 *
 * Threads: read between polls of its application.
 */
class ITVLRigidBody {
public:
    /** @{ */
    /// The body's rotation as a quaternion (x, y, z, w) and its position;
    /// TVLError_Unsupported when the render convention cannot express them.
    virtual ETVLError GetRigidBodyRotation(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    virtual ETVLError GetRigidBodyPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    /** @} */
    /// The tracking status, as the host reports it.
    virtual ETVLError GetRigidBodyStatus(int32_t* status, uint64_t handle) = 0;
    /// The body's id; answers even before a frame carried it.
    virtual ETVLError GetRigidBodyId(int32_t* id, uint64_t handle) = 0;
    /// The joint the body is attached to; JointTag_Invalid for none, TVLError_Unsupported for a
    /// host bone number that names no joint.
    virtual ETVLError GetRigidBodyJointTag(ETVLJointTag* tag, uint64_t handle) = 0;
    /// Only items of a hub carry an axis and angle: TVLError_UnknownHandle for an
    /// avatar's rigid body.
    virtual ETVLError GetRigidBodyAxisAngle(float* x, float* y, float* z, float* angle, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_RIGID_BODY_H
