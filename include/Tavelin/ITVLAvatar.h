// ITVLAvatar: one captured body, made by the first frame of its avatar index and updated
// by every poll that reports it (event 0x100). Obtain it with
// TVLGetGenericInterface("ITVLAvatar_4", &p).
//
// Handle-based operations answer 4 for a handle never issued and 3 for an avatar that is
// gone (its application was destroyed, or its settings changed). Read an avatar from one
// thread at a time, and not while its application is being polled on another thread.
#ifndef TAVELIN_ITVL_AVATAR_H
#define TAVELIN_ITVL_AVATAR_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

class ITVLAvatar {
public:
    // The avatar index of the latest frame. 12 before any frame.
    virtual ETVLError GetAvatarIndex(uint32_t* index, uint64_t handle) = 0;
    // The handle of the root joint (Hips).
    virtual ETVLError GetAvatarRootJoint(uint64_t* joint, uint64_t handle) = 0;
    // Every joint in depth-first order. Null array: with *count 0 writes the number, else
    // 5. Array: 2 when *count is below the number; else writes handles and the number.
    virtual ETVLError GetAvatarJoints(uint64_t* joints, uint32_t* count, uint64_t handle) = 0;
    // The joint of that exact name; 10 when the avatar has none.
    virtual ETVLError GetAvatarJointByName(const char* name, uint64_t* joint, uint64_t handle) = 0;
    // The name in the latest frame; valid until the avatar's next frame.
    virtual ETVLError GetAvatarName(const char** name, uint64_t handle) = 0;
    // Rigid bodies seen in this avatar's frames. As GetAvatarJoints, except that an array
    // too small answers 5.
    virtual ETVLError GetAvatarRigidBodies(uint64_t* rigidBodies, uint32_t* count, uint64_t handle) = 0;
    // The skeleton as hierarchy text; valid for the life of the library.
    virtual ETVLError GetAvatarJointHierarchy(const char** text) = 0;
    // The running frame index. 6 for legacy frames, which carry none; 12 before any frame.
    virtual ETVLError GetAvatarPostureIndex(uint32_t* index, uint64_t handle) = 0;
    // The frame's time code. 6 for legacy frames; 12 when the frame carries none.
    virtual ETVLError GetAvatarPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                               uint32_t* rate, uint64_t handle) = 0;
    // The frame's posture time; 12 when the frame carries none.
    virtual ETVLError GetAvatarPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                           uint32_t* millisecond, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_AVATAR_H
