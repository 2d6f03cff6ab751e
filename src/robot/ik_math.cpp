// Rotation and inverse-kinematics helpers of the retargeting solver. Every cosine that
// reaches acos is clamped into [-1, 1] and every normalisation is guarded: a straight
// limb is the most common pose, and rounding alone pushes its cosines a hair past 1.
#include "robot/ik_math.h"

#include "common/angles.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace eba {
namespace {

using Tavelin::kPi;
// 1e-4 and 1e-8 in single precision, the tolerances of the IK and of IsNearlyEqual.
constexpr double kIkEpsilon = 0.00009999999747378752;
constexpr double kIkEpsilonSquared = 9.99999949475751e-9;
constexpr double kNearlyEqual = 9.99999993922529e-9;
// 1 - 1e-4 with 1e-4 in single precision: how close to Z an X axis may come before the
// fallback Z of matrixFromXZ becomes the X axis.
constexpr double kAlmostAlongZ = 0.9999000000025262;
constexpr double kClamp90 = 1.5533430342749532;   // 89 degrees
constexpr double kClamp180 = 3.12413936106985;    // 179 degrees

// The shortest-arc rotation from direction u to direction v (neither need be unit);
// the identity when either has no direction.
glm::dquat turnBetween(const glm::dvec3& u, const glm::dvec3& v)
{
    const double lu = glm::length(u);
    const double lv = glm::length(v);
    // The negated comparisons send NaN lengths to the identity as well as zero ones.
    if (!(lu > 0) || !(lv > 0)) return glm::dquat(1.0, 0.0, 0.0, 0.0);
    return glm::rotation(u / lu, v / lv);
}

} // namespace

glm::dvec3 axisVector(int axis)
{
    static const glm::dvec3 kAxes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    return kAxes[axis];
}

glm::dquat axisRotation(int axis, double angle) { return glm::angleAxis(angle, axisVector(axis)); }

EulerAngle Mat3ToEular(const glm::dmat3& m, const EulerOrder& order)
{
    const int a0 = order.axis1;
    const int a1 = order.axis2;
    const int a2 = order.axis3;
    const auto at = [&m](int row, int column) { return m[row][column]; };

    // An order is even when a1 follows a0 cyclically. XYZ is even (i=0, j=1, k=2); XZY is odd (j =
    // (0+1+1)%3 = 2, k = (0+2-1)%3 = 1).
    const bool odd = (a0 + 1) % 3 != a1;
    const int i = a0;
    const int j = (a0 + 1 + (odd ? 1 : 0)) % 3;
    const int k = (a0 + 2 - (odd ? 1 : 0)) % 3;
    // The first angle is kept on one side of zero; when atan2 lands on the other, it
    // moves by pi and the second angle changes sign (or side) to compensate.
    const auto flipsFirst = [odd](double r0) { return (odd && r0 < 0) || (!odd && r0 > 0); };
    const auto flip = [](double r0) { return r0 > 0 ? r0 - kPi : r0 + kPi; };

    double r0 = 0, r1 = 0, r2 = 0;
    // When the first and last axes match, as in ZXZ, the middle angle comes from its sine
    // magnitude; otherwise from its cosine magnitude.
    if (a0 == a2) {
        r0 = std::atan2(at(j, i), at(k, i));
        const double s2 = std::sqrt(at(j, i) * at(j, i) + at(k, i) * at(k, i));
        if (flipsFirst(r0)) {
            r0 = flip(r0);
            r1 = -std::atan2(s2, at(i, i));
        } else {
            r1 = std::atan2(s2, at(i, i));
        }
        const double sn = std::sin(r0);
        const double cs = std::cos(r0);
        r2 = std::atan2(cs * at(j, k) - sn * at(k, k), cs * at(j, j) - sn * at(k, j));
    } else {
        r0 = std::atan2(at(j, k), at(k, k));
        const double c2 = std::sqrt(at(i, i) * at(i, i) + at(i, j) * at(i, j));
        if (flipsFirst(r0)) {
            r0 = flip(r0);
            r1 = std::atan2(-at(i, k), -c2);
        } else {
            r1 = std::atan2(-at(i, k), c2);
        }
        const double sn = std::sin(r0);
        const double cs = std::cos(r0);
        r2 = std::atan2(sn * at(k, i) - cs * at(j, i), cs * at(j, j) - sn * at(k, j));
    }
    // Even orders negate all three angles, undoing the sign convention of the even-index formulas.
    if (!odd) return {-r0, -r1, -r2};
    return {r0, r1, r2};
}

EulerAngle QuatToEuler(const glm::dquat& q, const EulerOrder& order)
{
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    glm::dmat3 rows; // rows[i][j]: row i, column j
    // Rows are filled one by one, matching the row-by-row reading of Mat3ToEular. The entries are
    // valid for a unit q.
    rows[0] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)};
    rows[1] = {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)};
    rows[2] = {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
    return Mat3ToEular(rows, order);
}

glm::dquat EulerToQuat(const EulerAngle& angles, const EulerOrder& order)
{
    return axisRotation(order.axis1, angles.a1) * axisRotation(order.axis2, angles.a2) *
           axisRotation(order.axis3, angles.a3);
}

double angleBetween(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& n)
{
    const double lengths = glm::length(a) * glm::length(b);
    if (!(lengths > 0)) return 0;
    // Clamping keeps acos defined when rounding pushes the cosine past 1. Example: a = (1,0,0), b
    // = (0,1,0) gives pi/2 with n = (0,0,1) and -pi/2 with n = (0,0,-1).
    const double theta = std::acos(std::clamp(glm::dot(a, b) / lengths, -1.0, 1.0));
    return glm::dot(glm::cross(a, b), n) < 0 ? -theta : theta;
}

glm::mat3 matrixFromXZ(const glm::dvec3& x, const glm::dvec3& z)
{
    const double lx = glm::length(x);
    const double lz = glm::length(z);
    const glm::dvec3 X = lx > 0 ? x / lx : glm::dvec3(1.0, 0.0, 0.0);
    glm::dvec3 Z = lz > 0 ? z / lz : glm::dvec3(0.0, 0.0, 1.0);
    // Parallel means |X·Z| lies within 1e-8 of 1. The replacement Z is the Z axis unless X is
    // nearly along it, in which case the X axis is used.
    if (IsNearlyEqual(std::fabs(glm::dot(X, Z)), 1.0))
        Z = std::fabs(X.z) < kAlmostAlongZ ? glm::dvec3(0.0, 0.0, 1.0) : glm::dvec3(1.0, 0.0, 0.0);
    // Y = Z × X, then Z is rebuilt as X × Y. X stays exact, and the three columns are orthonormal
    // and right-handed.
    const glm::dvec3 Y = glm::normalize(glm::cross(Z, X));
    const glm::dvec3 perpendicularZ = glm::cross(X, Y);
    // The columns are narrowed to single precision here.
    return glm::mat3(glm::vec3(X), glm::vec3(Y), glm::vec3(perpendicularZ));
}

glm::dquat quatFromXZ(const glm::dvec3& x, const glm::dvec3& z)
{
    return glm::quat_cast(glm::dmat3(matrixFromXZ(x, z)));
}

void Vector_FindBestAxisVectors(const glm::dvec3& d, glm::dvec3& a1, glm::dvec3& a2)
{
    const float ax = std::fabs(static_cast<float>(d.x));
    const float ay = std::fabs(static_cast<float>(d.y));
    const float az = std::fabs(static_cast<float>(d.z));
    // The reference axis is X when d is mostly along Z, else Z, so it is never close to parallel
    // to d. The comparison runs on float magnitudes.
    const glm::dvec3 n = (az > ax && az > ay) ? glm::dvec3(1.0, 0.0, 0.0) : glm::dvec3(0.0, 0.0, 1.0);
    // Gram-Schmidt removes d's component, which assumes d is unit. Example: d = (0,0,1) gives a1 =
    // (1,0,0) and a2 = a1 × d = (0,-1,0).
    a1 = glm::normalize(n - glm::dot(n, d) * d);
    a2 = glm::cross(a1, d);
}

bool IsNearlyEqual(double a, double b) { return std::fabs(a - b) <= kNearlyEqual; }

double Angle360To180(double x)
{
    // Example: 3pi/2 becomes -pi/2.
    if (x > kPi) return x - 2 * kPi;
    if (x < -kPi) return x + 2 * kPi;
    return x;
}

double WrapToPi(double x)
{
    // std::remainder rounds the quotient to the nearest integer, ties to even. Example: 3pi
    // divided by 2pi is 1.5, which rounds to 2, giving -pi, which the next line moves to pi.
    double wrapped = std::remainder(x, 2 * kPi); // within [-pi, pi]
    if (wrapped <= -kPi) wrapped += 2 * kPi;
    return wrapped;
}

double Clamp90(double x) { return std::clamp(x, -kClamp90, kClamp90); }

double Clamp180(double x) { return std::clamp(x, -kClamp180, kClamp180); }

IkTransform IkTransform::operator*(const IkTransform& b) const
{
    IkTransform composed;
    // The child's translation is scaled, rotated, then offset. Example: scale 2, identity
    // rotation, translation (1,0,0) and child translation (1,0,0) give (3,0,0).
    composed.translation = translation + rotation * (scale * b.translation);
    composed.rotation = rotation * b.rotation;
    composed.scale = scale * b.scale;
    return composed;
}

IkTransform IkTransform::GetRelativeTransform(const IkTransform& a, const IkTransform& b)
{
    // A near-zero scale inverts to 0 rather than to infinity or NaN.
    const auto invert = [](double s) { return std::fabs(s) <= kNearlyEqual ? 0.0 : 1.0 / s; };
    const glm::dvec3 inverseScale(invert(b.scale.x), invert(b.scale.y), invert(b.scale.z));
    // The conjugate divided by the squared norm inverts even a non-unit quaternion; a zero
    // quaternion falls back to the identity.
    const double norm = glm::dot(b.rotation, b.rotation);
    const glm::dquat inverseRotation =
        norm > 0 ? glm::conjugate(b.rotation) / norm : glm::dquat(1.0, 0.0, 0.0, 0.0);

    IkTransform relative;
    // This undoes operator* in reverse order: subtract the translation, undo the rotation, then
    // undo the scale.
    relative.translation = inverseScale * (inverseRotation * (a.translation - b.translation));
    relative.rotation = inverseRotation * a.rotation;
    relative.scale = a.scale * inverseScale;
    return relative;
}

void TwoBonesIK(IkTransform& root, IkTransform& joint, IkTransform& end, const glm::dvec3& jointTarget,
                const glm::dvec3& effector, bool allowStretching, double startStretchRatio, double maxStretchScale)
{
    double lower = glm::length(end.translation - joint.translation);
    double upper = glm::length(joint.translation - root.translation);
    // The early return comes before any transform is touched.
    if (lower < kIkEpsilon || upper < kIkEpsilon) return;
    double maxLength = upper + lower;

    const glm::dvec3 toEffector = effector - root.translation;
    double reach = glm::length(toEffector);
    glm::dvec3 direction(1.0, 0.0, 0.0);
    // An effector at the root keeps the +X direction and a tiny nonzero reach, so 2 * upper *
    // reach below stays nonzero.
    if (reach < kIkEpsilon)
        reach = kIkEpsilon;
    else
        direction = toEffector / reach;

    const glm::dvec3 toTarget = jointTarget - root.translation;
    glm::dvec3 bend(0.0, 1.0, 0.0);
    // bend is toTarget's part perpendicular to direction. A tiny toTarget leaves +Y; one parallel
    // to direction takes a2 of Vector_FindBestAxisVectors, which is normal × direction.
    if (glm::dot(toTarget, toTarget) >= kIkEpsilonSquared) {
        glm::dvec3 normal = glm::cross(direction, toTarget);
        if (glm::dot(normal, normal) < kIkEpsilonSquared)
            Vector_FindBestAxisVectors(direction, normal, bend);
        else
            bend = glm::normalize(toTarget - glm::dot(toTarget, direction) * direction);
    }

    if (allowStretching && kIkEpsilon < maxStretchScale - startStretchRatio && maxLength > kIkEpsilon) {
        // Example: maxStretchScale 1.2, startStretchRatio 0.9, reach equal to maxLength: (1 - 0.9)
        // / (1.2 - 0.9) = 1/3, so stretch is about 0.067 and both bones grow about 6.7%.
        const double stretch =
            (maxStretchScale - 1) *
            std::clamp((reach / maxLength - startStretchRatio) / (maxStretchScale - startStretchRatio), 0.0, 1.0);
        if (stretch > kIkEpsilon) {
            lower *= 1 + stretch;
            upper *= 1 + stretch;
            maxLength *= 1 + stretch;
        }
    }

    glm::dvec3 newEnd, newJoint;
    // Out of reach, the chain lies straight along direction and the end may stop short of the
    // effector.
    if (reach >= maxLength) {
        newEnd = root.translation + maxLength * direction;
        newJoint = root.translation + upper * direction;
    } else {
        newEnd = effector;
        const double denominator = 2 * upper * reach;
        // The law of cosines gives the angle at the root. Example: upper = lower = 1 and reach =
        // √2 give cos 0.7071 (45°), height 0.7071 and along 0.7071, putting the joint 1 from the
        // effector.
        const double cosAngle =
            denominator != 0 ? std::clamp((upper * upper + reach * reach - lower * lower) / denominator, -1.0, 1.0)
                             : 0.0;
        const double height = upper * std::sin(std::acos(cosAngle));
        const double alongSquared = upper * upper - height * height;
        double along = alongSquared > 0 ? std::sqrt(alongSquared) : 0.0;
        // sqrt drops the sign; an obtuse root angle puts the joint behind the root along
        // direction.
        if (cosAngle < 0) along = -along;
        newJoint = root.translation + along * direction + height * bend;
    }

    // Each correction is multiplied on the left, a turn in the shared space, so each bone aims at
    // its new position. Root translation and end rotation stay as they were.
    root.rotation = turnBetween(joint.translation - root.translation, newJoint - root.translation) * root.rotation;
    joint.rotation = turnBetween(end.translation - joint.translation, newEnd - newJoint) * joint.rotation;
    joint.translation = newJoint;
    end.translation = newEnd;
}

} // namespace eba
