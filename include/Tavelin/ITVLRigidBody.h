// ITVLRigidBody: a tracked prop of an avatar, as the newest skeleton frame that carried
// it describes it. Obtain it with TVLGetGenericInterface("ITVLRigidBody_1", &p); handles
// come from ITVLAvatar::GetAvatarRigidBodies and ITVLApplication::GetApplicationRigidBodies.
//
// Rotation and position are in the application's render convention, as joints are. 12
// before any frame carried the body; 4 for a handle never issued, 3 once the avatar is
// gone. Read between polls of its application.
#ifndef TAVELIN_ITVL_RIGID_BODY_H
#define TAVELIN_ITVL_RIGID_BODY_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;
using ::ETVLJointTag;

class ITVLRigidBody {
public:
    // 6 when the render convention cannot express it.
    virtual ETVLError GetRigidBodyRotation(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    virtual ETVLError GetRigidBodyPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    // The tracking status, as the host reports it.
    virtual ETVLError GetRigidBodyStatus(int32_t* status, uint64_t handle) = 0;
    // The body's id; answers even before a frame carried it.
    virtual ETVLError GetRigidBodyId(int32_t* id, uint64_t handle) = 0;
    // The joint the body is attached to; JointTag_Invalid for none, 6 for a host bone
    // number that names no joint.
    virtual ETVLError GetRigidBodyJointTag(ETVLJointTag* tag, uint64_t handle) = 0;
    // Only items of a hub carry an axis and angle: 4 for an avatar's rigid body.
    virtual ETVLError GetRigidBodyAxisAngle(float* x, float* y, float* z, float* angle, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_RIGID_BODY_H
