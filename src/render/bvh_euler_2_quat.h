// Turns the three Euler angles of one BVH joint into a quaternion in the caller's
// coordinate convention. An immutable value built from copies of the settings' rotation
// order and the render settings; any number of threads may convert with one at once.
#pragma once

#include "render/tvl_render_settings.h"

#include <cstddef>
#include <cstdint>

namespace Tavelin {

// The angles arrive in degrees, in the stream's channel order (the settings' rotation
// order names the axis of each). The result is R(A0, e0) * R(A1, e1) * R(A2, e2) with each
// host axis carried to the caller's axis as positions are, and all three angles reversed
// for clockwise rotation. Supported conventions (host X, Y, Z go to):
//   Y up, front +Z: right +X +Y +Z; left -X +Y +Z
//   Z up, front +Y: right -X +Z +Y; left +X +Z +Y
//   Z up, front -Y: right +X +Z -Y
//   Z up, front +X: right +Y +Z +X, with the rotation order YXZ only
// Every other convention, a rotating direction other than 0 or 1 and a rotation order
// outside 0..5 fail.
class BvhEuler2Quat {
public:
    // The working record of one conversion.
    struct CONTEXT {
        float angles[3];  // degrees, channel order
        float* outputs[4]; // x, y, z, w
        int32_t order;     // ETVLBvhRotation in effect; relabelled when axes are exchanged
        bool negateX;      // reverse the angle about that host axis
        bool negateY;
        bool negateZ;
        bool planOnly = false; // stop before the trigonometry: the constructor's dry run
    };

    // `rotation` is the stream's Euler order (an ETVLBvhRotation value, from the
    // settings); `render_settings` the caller's convention.
    BvhEuler2Quat(int32_t rotation, const CTVLRenderSettings& render_settings);

    // Writes the quaternion to x, y, z, w and returns true; returns false and writes nothing
    // when the conversion is unsupported or an output pointer is null. Inline: every
    // joint read makes one, and a whole pose 59.
    bool operator()(float e0, float e1, float e2, float* x, float* y, float* z, float* w) const
    {
        if (!x || !y || !z || !w || !supported_) return false;
        // What run_last does for the planned order, without the walk there.
        const float angles[3] = {plannedNegations_[0] ? -e0 : e0, plannedNegations_[1] ? -e1 : e1,
                                 plannedNegations_[2] ? -e2 : e2};
        float* const outputs[4] = {x, y, z, w};
        conversion_(angles, outputs);
        return true;
    }

    // Converts `count` joints at once: `angles` holds three per joint as operator() takes
    // them, `quaternions` receives four per joint (x, y, z, w), each equal bit for bit to
    // what operator() writes for that joint. False, writing nothing, when the conversion is
    // unsupported or an array is null. For whole-skeleton reads: one call, and the joints'
    // trigonometry overlaps in the processor.
    bool convertAll(const float* angles, size_t count, float* quaternions) const;

    // One rotation order's conversion of (already reversed) angles into the four outputs.
    using Conversion = void (*)(const float* angles, float* const* outputs);
    // The same for `count` joints, reversing the angles `negations` flags first.
    using Conversions = void (*)(const float* angles, const bool* negations, size_t count, float* quaternions);

private:
    bool run(CONTEXT& context) const;
    bool run_up_vector_y_axis(CONTEXT& context) const;
    bool run_up_vector_y_axis_front_vector_z_axis(CONTEXT& context) const;
    bool run_up_vector_y_axis_front_vector_z_axis_right_vector_x_axis(CONTEXT& context) const;
    bool run_up_vector_y_axis_front_vector_z_axis_right_vector_n_x_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis_front_vector_y_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis_front_vector_n_y_axis(CONTEXT& context) const;
    bool run_up_vector_z_axis_front_vector_x_axis(CONTEXT& context) const;
    bool swap_yz(CONTEXT& context) const;
    bool run_last(CONTEXT& context) const;

    int32_t upVector_;
    int32_t upVectorSign_;
    int32_t frontVector_;
    int32_t frontVectorSign_;
    int32_t coordSystem_;
    int32_t rotatingDirection_;
    int32_t rotation_;
    // What the settings make of every conversion, worked out once: whether it is
    // supported, the order the channels are read in and which channels are reversed.
    bool supported_ = false;
    int32_t plannedOrder_ = 0;
    bool plannedNegations_[3] = {false, false, false};
    Conversion conversion_ = nullptr;   // the planned order's; set when supported_
    Conversions conversions_ = nullptr; // the same, for many joints
};

} // namespace Tavelin
