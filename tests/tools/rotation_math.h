// Rotations in the tests' own code, in double precision, quaternions stored x, y, z, w:
// what the tests compute the stand-in host's poses with, apart from the library's code.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace Tavelin::test {

using Vec = std::array<double, 3>;
using Quat = std::array<double, 4>; // x, y, z, w

// a * b: the rotation b followed by a.
inline Quat multiply(const Quat& a, const Quat& b)
{
    return {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

inline Quat conjugate(const Quat& q) { return {-q[0], -q[1], -q[2], q[3]}; }

// The rotation by `degrees` about axis 0 (X), 1 (Y) or 2 (Z).
inline Quat about(int axis, double degrees)
{
    const double half = degrees * M_PI / 360;
    Quat q{0, 0, 0, std::cos(half)};
    q[static_cast<std::size_t>(axis)] = std::sin(half);
    return q;
}

inline Vec rotate(const Quat& q, const Vec& v)
{
    const Quat r = multiply(multiply(q, {v[0], v[1], v[2], 0}), conjugate(q));
    return {r[0], r[1], r[2]};
}

} // namespace Tavelin::test
