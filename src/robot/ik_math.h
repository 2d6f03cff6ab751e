// Rotation and inverse-kinematics helpers of the retargeting solver: Euler decomposition
// in any axis order, frames built from two directions, signed angles, angle wrapping and
// clamping, a scaled rigid transform and a two-bone IK solver. Pure functions on glm's
// double-precision types (quaternions w, x, y, z); any thread. All angles are radians.
#pragma once

#include "robot/retargeting_config.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eba {

// The angles about an order's first, second and third axis: under the order (i1, i2, i3)
// the triple (a1, a2, a3) is the rotation R(i1, a1) * R(i2, a2) * R(i3, a3), the rightmost
// factor applied first.
struct EulerAngle {
    double a1 = 0;
    double a2 = 0;
    double a3 = 0;
};

// The unit vector of axis 0 (X), 1 (Y) or 2 (Z). Callers pass only checked axes.
glm::dvec3 axisVector(int axis);

// R(axis, angle).
glm::dquat axisRotation(int axis, double angle);

// Decomposes a rotation matrix given row by row: m[i][j] is row i, column j (so a matrix
// from glm's mat3_cast must be transposed first). The first angle lies in 0 to pi, the
// others in -pi to pi; EulerToQuat of the result under the same order gives the rotation
// back, orders with axis1 == axis3 included.
EulerAngle Mat3ToEular(const glm::dmat3& m, const EulerOrder& order);
EulerAngle QuatToEuler(const glm::dquat& q, const EulerOrder& order);
glm::dquat EulerToQuat(const EulerAngle& angles, const EulerOrder& order);

// The angle from a to b, negative when (a x b) . n < 0. Degenerate (zero-length) input
// gives 0 rather than a NaN.
double angleBetween(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& n);

// The rotation whose X axis points along x and whose Z axis is as close to z as
// perpendicularity allows (columns: X, Y, Z), in single precision. Parallel inputs take
// Z = (0, 0, 1), or (1, 0, 0) when x is nearly along Z; a zero x stands for (1, 0, 0).
glm::mat3 matrixFromXZ(const glm::dvec3& x, const glm::dvec3& z);
glm::dquat quatFromXZ(const glm::dvec3& x, const glm::dvec3& z);

// Two unit vectors perpendicular to the unit vector d and to each other.
void Vector_FindBestAxisVectors(const glm::dvec3& d, glm::dvec3& a1, glm::dvec3& a2);

// |a - b| within the single-precision value nearest 1e-8.
bool IsNearlyEqual(double a, double b);

// One step of 2 pi toward the range -pi to pi: enough for a difference of two wrapped
// angles, not for arbitrary values (10 stays above pi).
double Angle360To180(double x);
// Any finite angle, into -pi (excluded) to pi (included).
double WrapToPi(double x);
// Limited to +-89 and +-179 degrees.
double Clamp90(double x);
double Clamp180(double x);

// Translation, rotation and per-axis scale; a child composed onto a parent with *.
struct IkTransform {
    glm::dvec3 translation{0.0};
    glm::dquat rotation{1.0, 0.0, 0.0, 0.0};
    glm::dvec3 scale{1.0};

    // The child `b`, given in the parent's space, expressed in the space `this` lives in.
    IkTransform operator*(const IkTransform& b) const;
    // `a` expressed in `b`'s space (a zero scale element of b inverts to 0).
    static IkTransform GetRelativeTransform(const IkTransform& a, const IkTransform& b);
};

// Bends the chain root -> joint -> end (transforms in one space) so that the end reaches
// `effector` (or points at it, at full stretch), the joint bending toward `jointTarget`.
// Rotates root and joint, moves joint and end; end keeps its rotation. With stretching
// allowed, both bones lengthen by up to `maxStretchScale` once the reach passes
// `startStretchRatio` of the chain's length. A chain with a bone shorter than 1e-4 gives
// no directions to turn and is left as it is.
void TwoBonesIK(IkTransform& root, IkTransform& joint, IkTransform& end, const glm::dvec3& jointTarget,
                const glm::dvec3& effector, bool allowStretching, double startStretchRatio, double maxStretchScale);

} // namespace eba
