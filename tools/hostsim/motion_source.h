// Where the stand-in host's poses come from: a procedural walk, a still pose or a BVH
// file. Each avatar has its own source, so avatars can differ in phase and place.
#pragma once

#include "pose.h"

#include <cstdint>

namespace hostsim {

class MotionSource {
public:
    virtual ~MotionSource() = default;
    // The pose of stream frame `frame`, `seconds` after the stream started.
    virtual Pose pose(uint64_t frame, double seconds) const = 0;
};

} // namespace hostsim
