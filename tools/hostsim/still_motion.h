// A fixed, known pose for exact checks: the same pose in every frame. The angles are
// listed in still_motion.cpp; clients reading them back can compare exactly.
#pragma once

#include "motion_source.h"

namespace hostsim {

class StillMotion : public MotionSource {
public:
    // Avatar i stands 150 cm further along +X than avatar i - 1.
    explicit StillMotion(uint32_t avatar);
    Pose pose(uint64_t frame, double seconds) const override;

private:
    Pose pose_;
};

} // namespace hostsim
