// Axis mapping, unit scaling and rotation direction for positions and quaternions.
#include "render/coordinate_system.h"

namespace Tavelin {

namespace {

// Writes the new components only after all three are read, since they permute each other.
void assign(CoordinateSystem::CONTEXT& c, float x, float y, float z)
{
    c.x = x;
    c.y = y;
    c.z = z;
}

} // namespace

CoordinateSystem::CoordinateSystem(const CTVLRenderSettings& settings)
    : upVector_(settings.upVector),
      upVectorSign_(settings.upVectorSign),
      frontVector_(settings.frontVector),
      frontVectorSign_(settings.frontVectorSign),
      coordSystem_(settings.coordSystem),
      unit_(settings.unit),
      rotatingDirection_(settings.rotatingDirection)
{
    // The mapping is a signed permutation: where it sends (1, 2, 3) names it.
    float probe[3] = {1.0f, 2.0f, 3.0f};
    // The context binds references to probe, so the mapping rewrites probe in place and its result
    // names the permutation. For example, Z up, front +Y, right-handed assigns (-x, z, y), leaving
    // probe as (-1, 3, 2).
    CONTEXT context{probe[0], probe[1], probe[2]};
    // On an unsupported convention supported_ stays false, and both operator() overloads then
    // return false before reading the tables.
    if (!run_v3(context)) return;
    supported_ = true;
    for (int i = 0; i < 3; ++i) {
        negated_[i] = probe[i] < 0.0f;
        // The magnitude is the 1-based host index. For the probe (-1, 3, 2) above, source_ becomes
        // (0, 2, 1) and negated_ becomes (true, false, false).
        source_[i] = static_cast<int>(negated_[i] ? -probe[i] : probe[i]) - 1;
        // Folding the sign into the unit factor gives -0.01 for a negated component in metres, so
        // a position costs one multiply per component.
        scale_[i] = (negated_[i] ? -1.0f : 1.0f) * (unit_ == TVLUnit_Meter ? 0.01f : 1.0f);
    }
}

void CoordinateSystem::map(float& x, float& y, float& z) const
{
    // The host values are copied first because each output may read a component that an earlier
    // line has already overwritten.
    const float host[3] = {x, y, z};
    x = negated_[0] ? -host[source_[0]] : host[source_[0]];
    y = negated_[1] ? -host[source_[1]] : host[source_[1]];
    z = negated_[2] ? -host[source_[2]] : host[source_[2]];
}

bool CoordinateSystem::operator()(float& x, float& y, float& z, float& w) const
{
    // The direction is checked before anything is remapped, so a failure changes nothing.
    if (rotatingDirection_ != TVLRotatingDirection_Clockwise &&
        rotatingDirection_ != TVLRotatingDirection_CounterClockwise)
        return false;
    // Checked after the direction, so both failures leave x, y, z and w untouched.
    if (!supported_) return false;
    map(x, y, z);
    // Only the scalar part flips for clockwise; the vector part keeps the axis mapping alone.
    if (rotatingDirection_ == TVLRotatingDirection_Clockwise) w = -w;
    return true;
}

bool CoordinateSystem::run_v3(CONTEXT& context) const
{
    // An up sign of zero or below, and any up axis other than Y or Z, reach the final false.
    if (upVector_ == TVLUpVector_YAxis && upVectorSign_ > 0) return run_up_vector_y_axis(context);
    if (upVector_ == TVLUpVector_ZAxis && upVectorSign_ > 0) return run_up_vector_z_axis(context);
    return false;
}

bool CoordinateSystem::run_up_vector_y_axis(CONTEXT& context) const
{
    // With Y up, only the Primary front value is accepted; its sign then picks +Z or -Z.
    if (frontVector_ != TVLFrontVector_Primary) return false;
    return frontVectorSign_ > 0 ? run_up_vector_y_axis_front_vector_z_axis(context)
                                : run_up_vector_y_axis_front_vector_n_z_axis(context);
}

bool CoordinateSystem::run_up_vector_y_axis_front_vector_z_axis(CONTEXT& c) const
{
    switch (coordSystem_) {
    // The host's own convention, so the components stay as they are.
    case TVLCoordSystem_RightHanded: return true;
    case TVLCoordSystem_LeftHanded: assign(c, -c.x, c.y, c.z); return true;
    default: return false;
    }
}

// A half turn about the up axis; the left-handed form mirrors the lateral axis of that.
bool CoordinateSystem::run_up_vector_y_axis_front_vector_n_z_axis(CONTEXT& c) const
{
    switch (coordSystem_) {
    case TVLCoordSystem_RightHanded: assign(c, -c.x, c.y, -c.z); return true;
    // The left-handed form differs from the right-handed one only in the sign of x.
    case TVLCoordSystem_LeftHanded: assign(c, c.x, c.y, -c.z); return true;
    default: return false;
    }
}

bool CoordinateSystem::run_up_vector_z_axis(CONTEXT& context) const
{
    switch (frontVector_) {
    case TVLFrontVector_Primary:
        return frontVectorSign_ > 0 ? run_up_vector_z_axis_front_vector_y_axis(context)
                                    : run_up_vector_z_axis_front_vector_n_y_axis(context);
    case TVLFrontVector_Secondary:
        // A non-positive sign leads to front -X, which always fails.
        return frontVectorSign_ > 0 ? run_up_vector_z_axis_front_vector_x_axis(context)
                                    : run_up_vector_z_axis_front_vector_n_x_axis(context);
    default: return false;
    }
}

bool CoordinateSystem::run_up_vector_z_axis_front_vector_y_axis(CONTEXT& c) const
{
    switch (coordSystem_) {
    case TVLCoordSystem_RightHanded: assign(c, -c.x, c.z, c.y); return true;
    case TVLCoordSystem_LeftHanded: assign(c, c.x, c.z, c.y); return true;
    default: return false;
    }
}

bool CoordinateSystem::run_up_vector_z_axis_front_vector_n_y_axis(CONTEXT& c) const
{
    switch (coordSystem_) {
    // Only the right-handed form exists here; the left-handed one falls to default and fails.
    case TVLCoordSystem_RightHanded: assign(c, c.x, -c.z, c.y); return true;
    default: return false;
    }
}

bool CoordinateSystem::run_up_vector_z_axis_front_vector_x_axis(CONTEXT& c) const
{
    switch (coordSystem_) {
    case TVLCoordSystem_RightHanded: assign(c, c.z, c.x, c.y); return true;
    case TVLCoordSystem_LeftHanded: assign(c, c.z, -c.x, c.y); return true;
    default: return false;
    }
}

bool CoordinateSystem::run_up_vector_z_axis_front_vector_n_x_axis(CONTEXT&) const
{
    // Z up with front -X has no mapping, so every call fails and nothing is written.
    return false;
}

} // namespace Tavelin
