// The ITVLAvatarPose operations: check the arguments, resolve the avatar in CTVLAvatar's
// registry, then read it.
#include "entities/tvl_avatar_pose.h"

#include "common/abi_guard.h"
#include "entities/tvl_avatar.h"

namespace Tavelin {
namespace {

constexpr uint32_t kPoseRows = TVL_AVATAR_POSE_ROWS;

// The count protocol of both pose reads: both arrays null asks for the number of rows
// (with a count of 0); otherwise the count is the capacity in rows.
template <class Read>
ETVLError readPose(float* positions, float* rotations, uint32_t* count, uint64_t handle, Read read)
{
    const bool sizeQuery = !positions && !rotations;
    return Entry(TVLError_Unsupported)
        .needs(count)
        .run([&] {
            if (sizeQuery && *count != 0) return TVLError_BadArgument;
            return CTVLAvatar::Manager::get()->invoke(handle, [&](CTVLAvatar& avatar) {
                if (!sizeQuery) {
                    if (*count < kPoseRows) return TVLError_BufferTooSmall;
                    read(avatar, positions, rotations);
                }
                *count = kPoseRows;
                return TVLError_None;
            });
        });
}

} // namespace

CTVLAvatarPose::Manager* CTVLAvatarPose::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLAvatarPose::Manager::GetAvatarGlobalPose(float* positions, float* rotations, uint32_t* count,
                                                       uint64_t handle)
{
    return readPose(positions, rotations, count, handle,
                    [](CTVLAvatar& avatar, float* p, float* r) { avatar.getGlobalPose(p, r); });
}

ETVLError CTVLAvatarPose::Manager::GetAvatarLocalPose(float* positions, float* rotations, uint32_t* count,
                                                      uint64_t handle)
{
    return readPose(positions, rotations, count, handle,
                    [](CTVLAvatar& avatar, float* p, float* r) { avatar.getLocalPose(p, r); });
}

ETVLError CTVLAvatarPose::Manager::GetAvatarFrameTiming(TVLFrameTiming_t* timing, uint64_t handle)
{
    // The record's size is looked at with the avatar, as a list's capacity is, so that a
    // bad handle is named as such whatever the record holds.
    return Entry(TVLError_Unsupported).needs(timing).on(*CTVLAvatar::Manager::get(), handle, [&](CTVLAvatar& avatar) {
        if (timing->size < sizeof(TVLFrameTiming_t)) return TVLError_BadArgument;
        return avatar.getFrameTiming(timing);
    });
}

} // namespace Tavelin
