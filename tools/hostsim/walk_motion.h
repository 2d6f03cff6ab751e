// A procedural walking cycle: the avatar walks round a circle of 2 m radius with
// swinging legs and arms, a bobbing and turning pelvis, curling fingers and a head that
// looks from side to side. Several avatars share the circle, evenly spaced.
#pragma once

#include "motion_source.h"

namespace hostsim {

class WalkMotion : public MotionSource {
public:
    WalkMotion(uint32_t avatar, uint32_t avatarCount);
    Pose pose(uint64_t frame, double seconds) const override;

private:
    double startAngle_; // radians round the circle at time 0
    double timeShift_;  // seconds, so avatars do not step in unison
};

} // namespace hostsim
