// The exported stand-alone converter: choosing a convention, mapping positions, and
// carrying quaternions through XYZ Euler angles into the convention's axes.
#include "render/render_system.h"

#include "common/angles.h"

#include <cmath>
#include <new>

namespace Tavelin {
namespace {


// Positions pass through unchanged.
void ccwYuvPefvRhcs(float*, float*, float*) {}

// Only x is negated, flipping handedness: (1, 2, 3) becomes (-1, 2, 3).
void ccYuvPefvLhcs(float* x, float*, float*) { *x = -*x; }

// y and z swap: (1, 2, 3) becomes (1, 3, 2).
void ccZuvPefvLhcs(float*, float* y, float* z)
{
    const float up = *z;
    *z = *y;
    *y = up;
}

// z moves into y and y into z with a negative sign: (1, 2, 3) becomes (1, 3, -2).
void ccZuvNpefvRhcs(float*, float* y, float* z)
{
    const float up = *z;
    *z = *y;
    *y = -up;
}

// The axis mapping runs first, then every coordinate is scaled by 0.01, treating input as
// centimetres. With the identity mapping, (100, 0, 200) becomes (1, 0, 2). Each instantiation is a
// plain function, so it fits PositionFunction.
template <void (*Mapping)(float*, float*, float*)>
void toMetres(float* x, float* y, float* z)
{
    Mapping(x, y, z);
    *x *= 0.01f;
    *y *= 0.01f;
    *z *= 0.01f;
}

template <void (*Mapping)(float*, float*, float*)>
std::unique_ptr<RenderSystem::Impl> build(const CTVLRenderSettings& settings)
{
    RenderSystem::Impl::PositionFunction position = nullptr;
    switch (settings.unit) {
    case TVLUnit_Centimeter: position = Mapping; break;
    // A unit outside these two cases leaves position null, and operator() for positions then
    // returns false.
    case TVLUnit_Meter: position = toMetres<Mapping>; break;
    default: break; // rotations still convert; positions do not
    }
    return std::make_unique<RenderSystem::Impl>(settings, position);
}

} // namespace

// bvhRotation is declared before eulerConverter and has a default initializer, so it already holds
// XYZ when eulerConverter is constructed from it.
RenderSystem::Impl::Impl(const CTVLRenderSettings& settings, PositionFunction position_function)
    : renderSettings(settings), eulerConverter(bvhRotation, settings), position(position_function)
{
}

std::unique_ptr<RenderSystem::Impl> create_render_system_ccw_yuv_pefv_rhcs(const CTVLRenderSettings& settings)
{
    return build<ccwYuvPefvRhcs>(settings);
}

std::unique_ptr<RenderSystem::Impl> create_render_system_cc_yuv_pefv_lhcs(const CTVLRenderSettings& settings)
{
    return build<ccYuvPefvLhcs>(settings);
}

std::unique_ptr<RenderSystem::Impl> create_render_system_cc_zuv(const CTVLRenderSettings& settings)
{
    // cc_zuv accepts only a Primary front. A positive front sign must be left-handed, and a sign
    // of 0 or less must be right-handed; any other pair gives null.
    if (settings.frontVector != TVLFrontVector_Primary) return nullptr;
    if (settings.frontVectorSign > 0) {
        return settings.coordSystem == TVLCoordSystem_LeftHanded ? create_render_system_cc_zuv_pefv_lhcs(settings)
                                                                 : nullptr;
    }
    return settings.coordSystem == TVLCoordSystem_RightHanded ? create_render_system_cc_zuv_npefv_rhcs(settings)
                                                              : nullptr;
}

std::unique_ptr<RenderSystem::Impl> create_render_system_cc_zuv_pefv_lhcs(const CTVLRenderSettings& settings)
{
    return build<ccZuvPefvLhcs>(settings);
}

std::unique_ptr<RenderSystem::Impl> create_render_system_cc_zuv_npefv_rhcs(const CTVLRenderSettings& settings)
{
    return build<ccZuvNpefvRhcs>(settings);
}

namespace {

std::unique_ptr<RenderSystem::Impl> select(const CTVLRenderSettings& s)
{
    // A sign of 0 counts as not positive, so a Y axis with sign 0 is not Y up.
    const bool isYUp = s.upVector == TVLUpVector_YAxis && s.upVectorSign > 0;
    const bool isFrontPlusZ = s.frontVector == TVLFrontVector_Primary && s.frontVectorSign > 0;
    // Z up needs a positive sign in both directions: a downward Z axis would otherwise
    // get upward-Z positions while its rotations (and every other converter) refuse it.
    const bool isZUp = s.upVector == TVLUpVector_ZAxis && s.upVectorSign > 0;
    switch (s.rotatingDirection) {
    case TVLRotatingDirection_Clockwise:
        if (isYUp && isFrontPlusZ && s.coordSystem == TVLCoordSystem_LeftHanded)
            return create_render_system_cc_yuv_pefv_lhcs(s);
        // Z up goes to cc_zuv under both rotating directions, since cc_zuv ignores the direction.
        if (isZUp) return create_render_system_cc_zuv(s);
        return nullptr;
    case TVLRotatingDirection_CounterClockwise:
        if (isYUp && isFrontPlusZ && s.coordSystem == TVLCoordSystem_RightHanded)
            return create_render_system_ccw_yuv_pefv_rhcs(s);
        if (isZUp) return create_render_system_cc_zuv(s);
        return nullptr;
    // Any other rotating direction yields no converter, so both operators return false.
    default: return nullptr;
    }
}

} // namespace

RenderSystem::RenderSystem(const CTVLRenderSettings& render_settings) noexcept
{
    try {
        // select may return null, leaving impl_ empty; both operators then return false.
        impl_ = select(render_settings);
    } catch (const std::bad_alloc&) {
        // Out of memory: an object that converts nothing, rather than an exception
        // leaving the library.
        impl_.reset();
    }
}

RenderSystem::~RenderSystem() = default;

RenderSystem::Impl* RenderSystem::impl() const noexcept { return impl_.get(); }

bool RenderSystem::operator()(float* x, float* y, float* z) const noexcept
{
    // The inputs are untouched whenever false is returned.
    if (!impl_ || !impl_->position || !x || !y || !z) return false;
    impl_->position(x, y, z);
    return true;
}

bool RenderSystem::operator()(float* x, float* y, float* z, float* w) const noexcept
{
    // position is not checked here, so rotations convert even when the unit gave no position
    // function.
    if (!impl_ || !x || !y || !z || !w) return false;
    // The rotation as XYZ Euler angles: q = R(X, e0) * R(Y, e1) * R(Z, e2), read off its
    // matrix; the Euler converter then rebuilds it about the convention's axes.
    const double qx = *x, qy = *y, qz = *z, qw = *w;
    // These are the rotation-matrix entries of a unit quaternion; the input is not normalised
    // first.
    const double r00 = 1 - 2 * (qy * qy + qz * qz);
    const double r01 = 2 * (qx * qy - qw * qz);
    const double r02 = 2 * (qx * qz + qw * qy);
    const double r10 = 2 * (qx * qy + qw * qz);
    const double r11 = 1 - 2 * (qx * qx + qz * qz);
    const double r12 = 2 * (qy * qz - qw * qx);
    const double r20 = 2 * (qx * qz - qw * qy);
    const double r21 = 2 * (qy * qz + qw * qx);
    const double r22 = 1 - 2 * (qx * qx + qy * qy);
    double t1 = std::atan2(r12, r22);
    double c2 = std::sqrt(r00 * r00 + r01 * r01);
    // The first angle is kept at or below zero. A positive atan2 result moves down by pi, and c2
    // changes sign so the second angle compensates. Example: t1 = pi/2 becomes -pi/2.
    if (t1 > 0) {
        t1 -= kPi;
        c2 = -c2;
    }
    const double t2 = std::atan2(-r02, c2);
    const double s1 = std::sin(t1);
    const double c1 = std::cos(t1);
    // The third angle comes from the matrix with the first rotation removed, using the sine and
    // cosine of the adjusted t1.
    const double t3 = std::atan2(s1 * r20 - c1 * r10, c1 * r11 - s1 * r21);
    // Each angle is negated and turned into degrees: t1 = -pi/2 gives e0 = 90.
    const auto e0 = static_cast<float>(-t1 * 180 / kPi);
    const auto e1 = static_cast<float>(-t2 * 180 / kPi);
    const auto e2 = static_cast<float>(-t3 * 180 / kPi);
    // The converter writes the rebuilt quaternion through x, y, z and w, and its result becomes
    // this call's result.
    return impl_->eulerConverter(e0, e1, e2, x, y, z, w);
}

} // namespace Tavelin
