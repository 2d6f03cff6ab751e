// ITVLAvatarPose: whole-skeleton reads and frame timing over the avatars that
// CTVLAvatar's registry names. The interface has no objects of its own, so its class
// holds only the manager.
#pragma once

#include <Tavelin/ITVLAvatarPose.h>

namespace Tavelin {

class CTVLAvatarPose {
public:
    class Manager;
};

// Any thread; stateless: each operation resolves the avatar and reads it (the avatar's
// own threading rules apply).
class CTVLAvatarPose::Manager final : public ITVLAvatarPose {
public:
    static Manager* get();

    ETVLError GetAvatarGlobalPose(float* positions, float* rotations, uint32_t* count, uint64_t handle) override;
    ETVLError GetAvatarLocalPose(float* positions, float* rotations, uint32_t* count, uint64_t handle) override;
    ETVLError GetAvatarFrameTiming(TVLFrameTiming_t* timing, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
