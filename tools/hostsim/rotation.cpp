// Quaternion products and the conversions between quaternions and Euler angles.
#include "rotation.h"

#include "common/angles.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace hostsim {
namespace {

using Tavelin::kDegree;
using Tavelin::kPi;

constexpr std::array<std::array<int, 3>, 6> kOrders{{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix toMatrix(const Quat& q)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

} // namespace

Quat operator*(const Quat& a, const Quat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

Vec3 rotate(const Quat& q, const Vec3& v)
{
    const Quat p = q * Quat{v.x, v.y, v.z, 0} * conjugate(q);
    return {p.x, p.y, p.z};
}

EulerOrder EulerOrder::fromIndex(int index) { return EulerOrder{kOrders.at(static_cast<size_t>(index))}; }

std::optional<EulerOrder> EulerOrder::parse(const std::string& letters)
{
    if (letters.size() != 3) return std::nullopt;
    std::array<int, 3> axes{};
    for (size_t i = 0; i < 3; ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letters[i])));
        if (c < 'X' || c > 'Z') return std::nullopt;
        axes[i] = c - 'X';
    }
    for (const auto& order : kOrders)
        if (order == axes) return EulerOrder{axes};
    return std::nullopt; // a repeated axis
}

int EulerOrder::index() const
{
    for (size_t i = 0; i < kOrders.size(); ++i)
        if (kOrders[i] == axes) return static_cast<int>(i);
    return -1;
}

std::string EulerOrder::name() const
{
    std::string text;
    for (int axis : axes) text += static_cast<char>('X' + axis);
    return text;
}

Quat axisAngle(int axis, double degrees)
{
    const double half = degrees * kDegree / 2;
    Quat q{0, 0, 0, std::cos(half)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(half);
    return q;
}

Quat fromEuler(const EulerOrder& order, const std::array<double, 3>& degrees)
{
    return axisAngle(order.axes[0], degrees[0]) * axisAngle(order.axes[1], degrees[1]) *
           axisAngle(order.axes[2], degrees[2]);
}

// With M = R_i(a) R_j(b) R_k(c) for distinct axes i, j, k and s = +1 when (i, j, k) is
// a cyclic order of (X, Y, Z), -1 otherwise: M[i][k] = s sin b, and the first and last
// angles follow from the entries beside it.
std::array<double, 3> toEuler(const EulerOrder& order, const Quat& q)
{
    const Matrix m = toMatrix(q);
    const int i = order.axes[0], j = order.axes[1], k = order.axes[2];
    const double s = ((j - i + 3) % 3 == 1) ? 1.0 : -1.0;
    const double sinB = std::max(-1.0, std::min(1.0, s * m[i][k]));
    double a, b = std::asin(sinB), c;
    if (std::abs(sinB) < 0.9999999) {
        a = std::atan2(-s * m[j][k], m[k][k]);
        c = std::atan2(-s * m[i][j], m[i][i]);
    } else {
        // Gimbal lock: only a + c (or a - c) is defined; put it all in the first angle.
        c = 0;
        a = std::atan2(s * m[k][j], m[j][j]);
    }
    return {a / kDegree, b / kDegree, c / kDegree};
}

} // namespace hostsim
