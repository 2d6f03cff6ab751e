// The 59-joint body the stand-in host streams: names, parents, the depth-first order
// that is also the channel order of a skeleton frame, adult rest offsets in
// centimetres, and the host's own bone numbers.
#pragma once

#include "rotation.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hostsim {

constexpr size_t kJointCount = 59;

struct JointInfo {
    const char* name;
    int parent;        // position of the parent in the same order; -1 for Hips
    Vec3 restOffset;   // from the parent, in the rest pose (a T-pose facing +Z, Y up)
    uint32_t hostBone; // the host's own bone number, used by rigid bodies and grounding
};

// In depth-first order: position k is joint k of a frame's motion block (Hips first, a
// joint's children in a fixed order). The person faces +Z, so their left is +X.
const std::array<JointInfo, kJointCount>& joints();

// Height of the hips above the floor in the rest pose, with the soles on the floor.
constexpr double kRestHipsHeight = 95.0;
// Sole of a foot relative to its ankle joint, in the foot's rest frame: ten points
// around the outline of the sole, on the floor when the foot is at rest.
const std::array<Vec3, 10>& solePoints();

// The position of the joint with that exact name, if it is one of the 59.
std::optional<size_t> jointByName(const std::string& name);

} // namespace hostsim
