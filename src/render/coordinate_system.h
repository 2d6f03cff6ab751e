// Re-expresses host positions and quaternions in a caller's coordinate convention.
// An immutable value: built from a copy of render settings, then shared by the objects that
// read poses; any number of threads may convert with one converter at once.
#pragma once

#include "render/tvl_render_settings.h"

#include <cstdint>

namespace Tavelin {

// The host streams Y up, front +Z, right-handed, counter-clockwise, centimetres. A
// conversion maps the axes by a signed permutation chosen by the up and front axes and the
// handedness; quaternions keep their scalar part unless the caller wants clockwise angles.
// Supported (host (x, y, z) to caller components):
//   Y up, front +Z: right (x, y, z), left (-x, y, z)
//   Y up, front -Z: right (-x, y, -z), left (x, y, -z)
//   Z up, front +Y: right (-x, z, y), left (x, z, y)
//   Z up, front -Y: right (x, -z, y), left unsupported
//   Z up, front +X: right (z, x, y), left (z, -x, y)
// Every other convention (X up, a non-positive up sign, an unknown front value or
// handedness, Z up with front -X) fails.
class CoordinateSystem {
public:
    // The three components being converted, in place.
    struct CONTEXT {
        float& x;
        float& y;
        float& z;
    };

    explicit CoordinateSystem(const CTVLRenderSettings& settings);

    // Converts a position: axes, then centimetres to metres when the unit is 1. Returns
    // false, leaving the position unchanged, when the convention is unsupported. Inline:
    // every joint and device read converts one, and in the caller the three values stay
    // in registers instead of going through memory once per step.
    bool operator()(float& x, float& y, float& z) const
    {
        if (!supported_) return false;
        const float host[3] = {x, y, z};
        x = host[source_[0]] * scale_[0];
        y = host[source_[1]] * scale_[1];
        z = host[source_[2]] * scale_[2];
        return true;
    }

    // Converts a quaternion (vector part x, y, z; scalar w): axes of the vector part, then
    // w negated for clockwise rotation. Returns false, leaving all four unchanged, when the
    // convention or the rotating direction is unsupported.
    bool operator()(float& x, float& y, float& z, float& w) const;

    // The axis mapping alone; false (nothing changed) for an unsupported convention.
    bool run_v3(CONTEXT& context) const;

private:
    // The planned axis mapping; the convention is supported.
    void map(float& x, float& y, float& z) const;
    bool run_up_vector_y_axis(CONTEXT& context) const;
    bool run_up_vector_y_axis_front_vector_z_axis(CONTEXT& context) const;
    bool run_up_vector_y_axis_front_vector_n_z_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis_front_vector_y_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis_front_vector_n_y_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis_front_vector_x_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis_front_vector_n_x_axis(CONTEXT& context) const;

    int32_t upVector_;
    int32_t upVectorSign_;
    int32_t frontVector_;
    int32_t frontVectorSign_;
    int32_t coordSystem_;
    int32_t unit_;
    int32_t rotatingDirection_;
    // What the settings make of every conversion, worked out once from the mapping above:
    // whether it is supported, and for each of the caller's components the host
    // component it takes (index) and whether it is negated. Conversions run per joint
    // per frame, so they look this up rather than walk the settings each time.
    bool supported_ = false;
    int source_[3] = {0, 1, 2};
    bool negated_[3] = {false, false, false};
    // Each position component's factor: its sign times the unit's scale. Rounding is
    // symmetric in sign, so this equals negating and then scaling.
    float scale_[3] = {1.0f, 1.0f, 1.0f};
};

} // namespace Tavelin
