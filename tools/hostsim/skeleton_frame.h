// Writes skeleton (BVH) frames in every header generation: the legacy header below
// 1.1, the extended header from 1.1, the rigid-body section from 2.0, and the
// foot-contact ("grounding") sections from 2.1.0.4.
#pragma once

#include "byte_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

constexpr FormatVersion kSkeletonExtendedHeader{1, 1, 0, 0};
constexpr FormatVersion kSkeletonRigidBodies{2, 0, 0, 0};
constexpr FormatVersion kSkeletonPostureTime{2, 1, 0, 3};
constexpr FormatVersion kSkeletonGrounding{2, 1, 0, 4};

struct RigidBodyRecord {
    int32_t id = 0;
    uint32_t hostBone = 0; // the joint the body is attached to
    int32_t status = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{}; // x, y, z, w
};

struct GroundablePointRecord {
    uint32_t hostBone = 0;
    uint32_t pointInfo = 0;
    std::array<float, 30> points{};
};

struct SkeletonFrame {
    static constexpr uint32_t kFlagTimeValid = 0x80000000u; // the time word holds posture time
    static constexpr uint32_t kFlagGrounding = 0x40000000u; // the grounding sections follow

    FormatVersion version{2, 1, 0, 4};
    uint32_t avatarIndex = 0;
    std::string avatarName; // at most 31 bytes are sent
    bool withDisplacement = true;
    std::vector<float> motion;                // per joint: [translation X Y Z] then three Euler angles
    uint32_t frameIndex = 0;                  // from 1.1
    uint32_t timeWord = 0;                    // from 1.1
    uint32_t flags = 0;                       // from 1.1
    std::vector<RigidBodyRecord> rigidBodies; // from 2.0
    // Written when `flags` has kFlagGrounding and the version is 2.1.0.4 or later.
    std::vector<GroundablePointRecord> groundablePoints;
    std::vector<uint32_t> groundedBones;
};

std::vector<uint8_t> encodeSkeletonFrame(const SkeletonFrame& frame);

} // namespace hostsim
