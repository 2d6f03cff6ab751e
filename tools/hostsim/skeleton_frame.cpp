// Skeleton frame layout: a 64-byte header (token FF DD ... tail FF EE), the motion
// floats, then the sections of the frame's generation. All values little-endian.
#include "skeleton_frame.h"

namespace hostsim {

std::vector<uint8_t> encodeSkeletonFrame(const SkeletonFrame& frame)
{
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    const auto dataCount = static_cast<uint32_t>(frame.motion.size());

    out.u16(0xDDFF);
    out.u32(frame.version.word());
    if (frame.version < kSkeletonExtendedHeader) {
        out.u32(dataCount);
        out.u32(frame.withDisplacement ? 1 : 0);
        out.u32(0);
        out.u32(frame.avatarIndex);
        out.text(frame.avatarName, 32);
        out.zeros(8);
    } else {
        // The extended header counts floats in 16 bits; callers stay far below that.
        out.u16(static_cast<uint16_t>(dataCount));
        out.u8(frame.withDisplacement ? 1 : 0);
        out.u8(0);
        out.u32(frame.avatarIndex);
        out.text(frame.avatarName, 32);
        out.u32(frame.frameIndex);
        out.u32(0);
        out.u32(frame.timeWord);
        out.u32(frame.flags);
    }
    out.u16(0xEEFF);

    for (float value : frame.motion) out.f32(value);
    if (frame.version < kSkeletonRigidBodies) return bytes;

    out.u32(static_cast<uint32_t>(frame.rigidBodies.size()));
    for (const RigidBodyRecord& body : frame.rigidBodies) {
        out.i32(body.id);
        out.u32(0);
        out.u32(body.hostBone);
        out.i32(body.status);
        for (float v : body.position) out.f32(v);
        for (float v : body.rotation) out.f32(v);
    }
    if (frame.version < kSkeletonGrounding || !(frame.flags & SkeletonFrame::kFlagGrounding)) return bytes;

    out.u32(static_cast<uint32_t>(frame.groundablePoints.size()));
    for (const GroundablePointRecord& record : frame.groundablePoints) {
        out.u32(record.hostBone);
        out.u32(record.pointInfo);
        for (float v : record.points) out.f32(v);
    }
    out.u32(static_cast<uint32_t>(frame.groundedBones.size()));
    for (uint32_t bone : frame.groundedBones) out.u32(bone);
    return bytes;
}

} // namespace hostsim
