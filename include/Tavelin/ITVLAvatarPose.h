/** @file
 * @brief Tavelin::ITVLAvatarPose: a whole skeleton in one call, and when its frame arrived.
 */
#ifndef TAVELIN_ITVL_AVATAR_POSE_H
#define TAVELIN_ITVL_AVATAR_POSE_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

/**
 * @brief Every joint of an avatar in one call, in the caller's convention, and the timing
 * of the frame it shows.
 *
 * Obtain it with `TVLGetGenericInterface("ITVLAvatarPose_1", &p)`; C callers use
 * TVLAvatarPose_ProcTable. It takes the avatar handles of ITVLAvatar and answers for the
 * frame the application's last poll applied, like the joint reads of ITVLJoint.
 *
 * A pose is TVL_AVATAR_POSE_ROWS (60) rows, one per joint tag t (ETVLJointTag, Hips = 0
 * to Spine3 = 59): `positions[3t .. 3t+2]` (x, y, z) and `rotations[4t .. 4t+3]`
 * (x, y, z, w). Each row holds, bit for bit, what ITVLJoint's read of the joint with tag
 * t answers at that moment; a row whose joint read would fail (the avatar has no joint
 * of that tag, or the frame carries no position for it) is quiet NaN in every component
 * of that half. The whole pose is computed in one pass, parents before children, and
 * kept for the frame: joint reads after it cost a look-up.
 *
 * Operations check their pointers first (TVLError_BadArgument, 5), then the handle:
 * TVLError_UnknownHandle (4) for a handle never issued, TVLError_ObjectExpired (3) for
 * an avatar that is gone.
 *
 * Threads: as ITVLAvatar: read an avatar from one thread at a time, and not while its
 * application is being polled on another thread.
 */
class ITVLAvatarPose {
public:
    /**
     * @brief Every joint's global (avatar-space) position and rotation: the rows of
     * ITVLJoint::GetJointGlobalPosition and ITVLJoint::GetJointGlobalRotation.
     *
     * Count protocol: both arrays null asks for the number of rows (`*count` must be 0;
     * 60 is written). Otherwise `*count` is the capacity in rows; either array may be
     * null to skip that half.
     * @param[out] positions 3 floats per row, or null.
     * @param[out] rotations 4 floats per row, or null.
     * @param[in,out] count the capacity in rows in, 60 out.
     * @param handle the avatar.
     * @retval TVLError_None the rows and 60 written (or 60 alone for the size query).
     * @retval TVLError_BadArgument a null `count`, or both arrays null with `*count` not 0.
     * @retval TVLError_BufferTooSmall `*count` below 60; nothing written.
     */
    virtual ETVLError GetAvatarGlobalPose(float* positions, float* rotations, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief Every joint's local position and rotation (relative to its parent): the rows
     * of ITVLJoint::GetJointLocalPosition and ITVLJoint::GetJointLocalRotation, with the
     * count protocol and answers of GetAvatarGlobalPose.
     */
    virtual ETVLError GetAvatarLocalPose(float* positions, float* rotations, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief When and how the frame the last poll applied arrived (TVLFrameTiming_t).
     * @param[in,out] timing `timing->size` in (the caller's sizeof, at least 32); the
     *        record out.
     * @param handle the avatar.
     * @retval TVLError_None written.
     * @retval TVLError_BadArgument `timing->size` below 32; nothing written.
     * @retval TVLError_NoData no poll has applied a frame to this avatar yet.
     */
    virtual ETVLError GetAvatarFrameTiming(TVLFrameTiming_t* timing, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_AVATAR_POSE_H
