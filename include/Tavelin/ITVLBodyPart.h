/** @file
 * @brief Tavelin::ITVLBodyPart: what the host derived for one body segment.
 */
#ifndef TAVELIN_ITVL_BODY_PART_H
#define TAVELIN_ITVL_BODY_PART_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLBodyPart: what the host's processing derived for one body segment, as the newest
 * calc frame carries it. Obtain it with TVLGetGenericInterface("ITVLBodyPart_1", &p);
 * handles come from ITVLJoint::GetJointBodyPart.
 *
 * Values are exactly as streamed. Every operation answers TVLError_None with the values,
 * TVLError_NoData (12) before any frame, or when the newest frame does not carry the item
 * (the second sensor-suit generation carries no body-part values),
 * TVLError_UnknownHandle (4) for a handle never issued, TVLError_ObjectExpired (3) once
 * the avatar is gone, and TVLError_BadArgument (5) for a null pointer. The body part
 * belongs to its avatar.
 *
 * Threads: read between polls of its application.
 */
class ITVLBodyPart {
public:
    /// The segment's position, as streamed.
    virtual ETVLError GetJointPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    /// The segment's displacement speed, as streamed.
    virtual ETVLError GetJointDisplacementSpeed(float* x, float* y, float* z, uint64_t handle) = 0;
    /// The segment's orientation as a quaternion (x, y, z, w).
    virtual ETVLError GetBodyPartPosture(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_BODY_PART_H
