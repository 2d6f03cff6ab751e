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
    // Whether frame `frame` (at least 1) continues frame `frame - 1` without a jump.
    // Rates and accelerations are only worked out across frames that do; a clip played
    // in a loop jumps back to its start.
    virtual bool followsPrevious(uint64_t) const { return true; }
};

} // namespace hostsim
