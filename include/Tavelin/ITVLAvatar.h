/** @file
 * @brief Tavelin::ITVLAvatar: one captured body.
 */
#ifndef TAVELIN_ITVL_AVATAR_H
#define TAVELIN_ITVL_AVATAR_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

/**
 * @brief One captured body, made by the first frame of its avatar index and updated by
 * every poll that reports it (TVLEvent_AvatarUpdated, 0x100).
 *
 * Obtain it with `TVLGetGenericInterface("ITVLAvatar_4", &p)`; C callers use
 * TVLAvatar_ProcTable. Avatar handles come from TVLEvent_AvatarUpdated events
 * (`eventData.u64[0]`) and ITVLApplication::GetApplicationAvatars; the avatar belongs to
 * its application.
 *
 * Handle-based operations answer TVLError_UnknownHandle (4) for a handle never issued and
 * TVLError_ObjectExpired (3) for an avatar that is gone (its application was destroyed,
 * or its settings changed), and TVLError_BadArgument (5) for a null pointer they need.
 *
 * Threads: read an avatar from one thread at a time, and not while its application is
 * being polled on another thread.
 */
class ITVLAvatar {
public:
    /**
     * @brief The avatar index of the latest frame.
     * @retval TVLError_None written.
     * @retval TVLError_NoData before any frame.
     */
    virtual ETVLError GetAvatarIndex(uint32_t* index, uint64_t handle) = 0;
    /**
     * @brief The handle of the root joint (Hips), read through ITVLJoint.
     * @retval TVLError_None written.
     */
    virtual ETVLError GetAvatarRootJoint(uint64_t* joint, uint64_t handle) = 0;
    /**
     * @brief Every joint's handle, in depth-first order.
     * @param[out] joints the array to fill, or null to ask for the number.
     * @param[in,out] count the array's size in, the number of joints out.
     * @param handle the avatar.
     * @retval TVLError_None the number (null array, `*count` 0), or the handles and the number.
     * @retval TVLError_BadArgument a null array with a non-zero `*count`.
     * @retval TVLError_BufferTooSmall `*count` is below the number (nothing written).
     */
    virtual ETVLError GetAvatarJoints(uint64_t* joints, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief The joint of that exact name (see ITVLJoint::GetJointNameByTag).
     * @retval TVLError_None written.
     * @retval TVLError_NoSuchJoint the avatar has no joint of that name.
     */
    virtual ETVLError GetAvatarJointByName(const char* name, uint64_t* joint, uint64_t handle) = 0;
    /**
     * @brief The avatar's name in the latest frame.
     *
     * The text belongs to the avatar and stays valid until the avatar's next frame.
     * @retval TVLError_None written.
     */
    virtual ETVLError GetAvatarName(const char** name, uint64_t handle) = 0;
    /**
     * @brief Rigid bodies seen in this avatar's frames (read through ITVLRigidBody).
     *
     * As GetAvatarJoints, except that an array too small answers TVLError_BadArgument.
     * @retval TVLError_None the number, or the handles and the number.
     * @retval TVLError_BadArgument an array smaller than the number, or a null array
     *         with a non-zero `*count`.
     */
    virtual ETVLError GetAvatarRigidBodies(uint64_t* rigidBodies, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief The skeleton as hierarchy text; no avatar needed.
     * @param[out] text the text, owned by the library and valid for its life.
     * @retval TVLError_None written.
     */
    virtual ETVLError GetAvatarJointHierarchy(const char** text) = 0;
    /**
     * @brief The running frame index the host stamps on each frame.
     * @retval TVLError_None written.
     * @retval TVLError_Unsupported legacy frames, which carry none.
     * @retval TVLError_NoData before any frame.
     */
    virtual ETVLError GetAvatarPostureIndex(uint32_t* index, uint64_t handle) = 0;
    /**
     * @brief The frame's time code.
     * @retval TVLError_None written.
     * @retval TVLError_Unsupported legacy frames.
     * @retval TVLError_NoData the frame carries none.
     */
    virtual ETVLError GetAvatarPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                               uint32_t* rate, uint64_t handle) = 0;
    /**
     * @brief The frame's posture time.
     * @retval TVLError_None written.
     * @retval TVLError_NoData the frame carries none.
     */
    virtual ETVLError GetAvatarPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                           uint32_t* millisecond, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_AVATAR_H
