// The Hamilton product of quaternions stored x, y, z, w, in float or double: one
// expression for every layer that composes rotations by hand, so that each gets the same
// bits from the same operands.
#pragma once

#include <array>

namespace Tavelin {

// x, y, z, w.
template <class T>
using Quaternion = std::array<T, 4>;

// a * b: the rotation b followed by a. Each component sums its terms in the order
// written; callers expect the bits they have always had, so the order is part of the
// contract.
template <class T>
constexpr Quaternion<T> hamiltonProduct(const Quaternion<T>& a, const Quaternion<T>& b)
{
    const T ax = a[0], ay = a[1], az = a[2], aw = a[3];
    const T bx = b[0], by = b[1], bz = b[2], bw = b[3];
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

} // namespace Tavelin
