// π and the degree in radians, for every layer that turns degrees into radians and back:
// one value each, so that every conversion rounds the same way.
#pragma once

namespace Tavelin {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegree = kPi / 180;

} // namespace Tavelin
