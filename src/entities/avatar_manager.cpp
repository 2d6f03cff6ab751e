// The ITVLAvatar operations: check the arguments, resolve the handle, then read the
// avatar.
#include "entities/tvl_avatar.h"

#include "common/abi_guard.h"
#include "entities/joint_tag_queries.h"

namespace Tavelin {

// Returns the one process-wide manager. The function-local static is built on the first call, and
// C++ runs that construction only once even when first calls race. Every call returns the same
// pointer.
CTVLAvatar::Manager* CTVLAvatar::Manager::get()
{
    static Manager instance;
    return &instance;
}

namespace {

// Every handle-based avatar read below starts from this, with TVLError_Unsupported. The
// handle-free hierarchy query builds its own Entry with TVLError_BadArgument instead.
Entry avatarEntry() { return Entry(TVLError_Unsupported); }

} // namespace

ETVLError CTVLAvatar::Manager::GetAvatarIndex(uint32_t* index, uint64_t handle)
{
    // The lambda captures index by reference, so getIndex writes straight into the caller's
    // variable. Each read below has the same shape.
    return avatarEntry().needs(index).on(*this, handle, [&](CTVLAvatar& avatar) { return avatar.getIndex(index); });
}

ETVLError CTVLAvatar::Manager::GetAvatarRootJoint(uint64_t* joint, uint64_t handle)
{
    return avatarEntry().needs(joint).on(*this, handle, [&](CTVLAvatar& avatar) { return avatar.getRootJoint(joint); });
}

ETVLError CTVLAvatar::Manager::GetAvatarJoints(uint64_t* joints, uint32_t* count, uint64_t handle)
{
    // An array read: the buffer goes to list together with its count, not to needs. getJoints then
    // answers through both.
    return avatarEntry().list(joints, count).on(*this, handle, [&](CTVLAvatar& avatar) {
        return avatar.getJoints(joints, count);
    });
}

ETVLError CTVLAvatar::Manager::GetAvatarJointByName(const char* name, uint64_t* joint, uint64_t handle)
{
    // Both the input name and the output joint go to needs before the avatar is looked up.
    return avatarEntry().needs(name, joint).on(*this, handle, [&](CTVLAvatar& avatar) {
        return avatar.getJointByName(name, joint);
    });
}

ETVLError CTVLAvatar::Manager::GetAvatarName(const char** name, uint64_t handle)
{
    return avatarEntry().needs(name).on(*this, handle, [&](CTVLAvatar& avatar) { return avatar.getName(name); });
}

ETVLError CTVLAvatar::Manager::GetAvatarRigidBodies(uint64_t* rigidBodies, uint32_t* count, uint64_t handle)
{
    return avatarEntry().list(rigidBodies, count).on(*this, handle, [&](CTVLAvatar& avatar) {
        return avatar.getRigidBodies(rigidBodies, count);
    });
}

ETVLError CTVLAvatar::Manager::GetAvatarJointHierarchy(const char** text)
{
    // Takes no handle, so run replaces on and no avatar is resolved. The text comes from the
    // shared joint-tag queries, not from any one avatar.
    return Entry(TVLError_BadArgument).needs(text).run([&] { return joint_tags::GetAvatarJointHierarchy(text); });
}

ETVLError CTVLAvatar::Manager::GetAvatarPostureIndex(uint32_t* index, uint64_t handle)
{
    return avatarEntry().needs(index).on(*this, handle, [&](CTVLAvatar& avatar) {
        return avatar.getPostureIndex(index);
    });
}

ETVLError CTVLAvatar::Manager::GetAvatarPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                        uint32_t* frame, uint32_t* rate, uint64_t handle)
{
    // All five time-code outputs go to needs together, ahead of the handle lookup.
    return avatarEntry().needs(hour, minute, second, frame, rate).on(*this, handle, [&](CTVLAvatar& avatar) {
        return avatar.getPostureTimeCode(hour, minute, second, frame, rate);
    });
}

ETVLError CTVLAvatar::Manager::GetAvatarPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                    uint32_t* millisecond, uint64_t handle)
{
    return avatarEntry().needs(hour, minute, second, millisecond).on(*this, handle, [&](CTVLAvatar& avatar) {
        return avatar.getAvatarPostureTime(hour, minute, second, millisecond);
    });
}

} // namespace Tavelin
