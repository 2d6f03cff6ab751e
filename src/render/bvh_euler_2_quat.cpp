// Euler angles in a BVH channel order to quaternions in the caller's convention.
#include "render/bvh_euler_2_quat.h"

#include "common/angles.h"
#include "common/quaternion.h"

#include <array>
#include <cmath>

namespace Tavelin {

namespace {


enum Axis : int { kX = 0, kY = 1, kZ = 2 };

// The axis of each channel, per ETVLBvhRotation value.
constexpr std::array<std::array<Axis, 3>, 6> kChannelAxes{{
    {kX, kY, kZ}, // XYZ
    {kX, kZ, kY}, // XZY
    {kY, kX, kZ}, // YXZ
    {kY, kZ, kX}, // YZX
    {kZ, kX, kY}, // ZXY
    {kZ, kY, kX}, // ZYX
}};

// The rotation order naming the same channels once the Y and Z axes are exchanged.
constexpr std::array<int32_t, 6> kOrderWithYZSwapped{1, 0, 4, 5, 2, 3};

bool isOrder(int32_t order)
{
    return order >= 0 && order < static_cast<int32_t>(kChannelAxes.size());
}

// The radians are rounded to single precision, as the host computes them, before the
// trigonometry runs in double precision.
template <Axis axis>
Quaternion<double> aboutAxis(float degrees)
{
    const float radians = static_cast<float>(static_cast<double>(degrees / 180.0f) * kPi);
    const double half = static_cast<double>(radians) / 2.0;
    Quaternion<double> q{0.0, 0.0, 0.0, std::cos(half)};
    q[axis] = std::sin(half);
    return q;
}

// One rotation order's conversion, with its axes fixed at compile time: the order is
// settled when the converter is made, and a conversion then branches on nothing.
template <Axis a0, Axis a1, Axis a2>
Quaternion<double> inOrder(float e0, float e1, float e2)
{
    return hamiltonProduct(hamiltonProduct(aboutAxis<a0>(e0), aboutAxis<a1>(e1)), aboutAxis<a2>(e2));
}

template <Axis a0, Axis a1, Axis a2>
void convertInOrder(const float* angles, float* const* outputs)
{
    const Quaternion<double> q = inOrder<a0, a1, a2>(angles[0], angles[1], angles[2]);
    *outputs[0] = static_cast<float>(q[0]);
    *outputs[1] = static_cast<float>(q[1]);
    *outputs[2] = static_cast<float>(q[2]);
    *outputs[3] = static_cast<float>(q[3]);
}

// Many joints' conversions in one loop, the reversals applied as operator() applies
// them: the processor overlaps one joint's trigonometry with the next one's.
template <Axis a0, Axis a1, Axis a2>
void convertAllInOrder(const float* angles, const bool* negations, size_t count, float* quaternions)
{
    for (size_t joint = 0; joint < count; ++joint, angles += 3, quaternions += 4) {
        const Quaternion<double> q = inOrder<a0, a1, a2>(
            negations[0] ? -angles[0] : angles[0], negations[1] ? -angles[1] : angles[1],
            negations[2] ? -angles[2] : angles[2]);
        for (size_t i = 0; i < 4; ++i) quaternions[i] = static_cast<float>(q[i]);
    }
}

// The conversions of each ETVLBvhRotation value, as kChannelAxes lists its axes.
constexpr std::array<BvhEuler2Quat::Conversion, 6> kConversions{
    &convertInOrder<kX, kY, kZ>, &convertInOrder<kX, kZ, kY>, &convertInOrder<kY, kX, kZ>,
    &convertInOrder<kY, kZ, kX>, &convertInOrder<kZ, kX, kY>, &convertInOrder<kZ, kY, kX>,
};
constexpr std::array<BvhEuler2Quat::Conversions, 6> kBatchConversions{
    &convertAllInOrder<kX, kY, kZ>, &convertAllInOrder<kX, kZ, kY>, &convertAllInOrder<kY, kX, kZ>,
    &convertAllInOrder<kY, kZ, kX>, &convertAllInOrder<kZ, kX, kY>, &convertAllInOrder<kZ, kY, kX>,
};

// Reverses the angle of every channel whose host axis is flagged.
void negateFlagged(BvhEuler2Quat::CONTEXT& c)
{
    if (!isOrder(c.order)) return; // run_last refuses such an order
    const bool flagged[3] = {c.negateX, c.negateY, c.negateZ};
    for (int i = 0; i < 3; ++i)
        if (flagged[kChannelAxes[c.order][i]]) c.angles[i] = -c.angles[i];
}

} // namespace

BvhEuler2Quat::BvhEuler2Quat(int32_t rotation, const CTVLRenderSettings& render_settings)
    : upVector_(render_settings.upVector),
      upVectorSign_(render_settings.upVectorSign),
      frontVector_(render_settings.frontVector),
      frontVectorSign_(render_settings.frontVectorSign),
      coordSystem_(render_settings.coordSystem),
      rotatingDirection_(render_settings.rotatingDirection),
      rotation_(rotation)
{
    // The convention's walk depends on the settings alone: walked once with unit angles,
    // it leaves the order and which channels end up reversed (an even number of
    // reversals leaves a channel as it came).
    CONTEXT plan{{1.0f, 1.0f, 1.0f}, {nullptr, nullptr, nullptr, nullptr}, rotation_, false, false, false, true};
    switch (rotatingDirection_) {
    case TVLRotatingDirection_Clockwise:
        for (float& angle : plan.angles) angle = -angle;
        break;
    case TVLRotatingDirection_CounterClockwise: break;
    default: return;
    }
    if (!run(plan)) return;
    supported_ = true;
    plannedOrder_ = plan.order;
    conversion_ = kConversions[static_cast<size_t>(plannedOrder_)];
    conversions_ = kBatchConversions[static_cast<size_t>(plannedOrder_)];
    for (int i = 0; i < 3; ++i) plannedNegations_[i] = plan.angles[i] < 0.0f;
}

bool BvhEuler2Quat::convertAll(const float* angles, size_t count, float* quaternions) const
{
    if (!supported_ || (count != 0 && (!angles || !quaternions))) return false;
    conversions_(angles, plannedNegations_, count, quaternions);
    return true;
}

bool BvhEuler2Quat::run(CONTEXT& context) const
{
    if (upVector_ == TVLUpVector_YAxis && upVectorSign_ > 0) return run_up_vector_y_axis(context);
    if (upVector_ == TVLUpVector_ZAxis && upVectorSign_ > 0) return run_up_vector_z_axis(context);
    return false;
}

// Front -Z has no rotation mapping; only front +Z is served.
bool BvhEuler2Quat::run_up_vector_y_axis(CONTEXT& context) const
{
    if (frontVector_ != TVLFrontVector_Primary || frontVectorSign_ <= 0) return false;
    return run_up_vector_y_axis_front_vector_z_axis(context);
}

bool BvhEuler2Quat::run_up_vector_y_axis_front_vector_z_axis(CONTEXT& context) const
{
    switch (coordSystem_) {
    case TVLCoordSystem_RightHanded:
        return run_up_vector_y_axis_front_vector_z_axis_right_vector_n_x_axis(context);
    case TVLCoordSystem_LeftHanded:
        return run_up_vector_y_axis_front_vector_z_axis_right_vector_x_axis(context);
    default: return false;
    }
}

bool BvhEuler2Quat::run_up_vector_y_axis_front_vector_z_axis_right_vector_x_axis(CONTEXT& context) const
{
    context.negateX = true;
    negateFlagged(context);
    return run_last(context);
}

bool BvhEuler2Quat::run_up_vector_y_axis_front_vector_z_axis_right_vector_n_x_axis(CONTEXT& context) const
{
    return run_last(context);
}

bool BvhEuler2Quat::run_up_vector_z_axis(CONTEXT& context) const
{
    switch (frontVector_) {
    case TVLFrontVector_Primary:
        return frontVectorSign_ > 0 ? run_up_vector_z_axis_front_vector_y_axis(context)
                                    : run_up_vector_z_axis_front_vector_n_y_axis(context);
    case TVLFrontVector_Secondary:
        return frontVectorSign_ > 0 && run_up_vector_z_axis_front_vector_x_axis(context);
    default: return false;
    }
}

bool BvhEuler2Quat::run_up_vector_z_axis_front_vector_y_axis(CONTEXT& context) const
{
    switch (coordSystem_) {
    case TVLCoordSystem_RightHanded: context.negateX = true; return swap_yz(context);
    case TVLCoordSystem_LeftHanded: return swap_yz(context);
    default: return false;
    }
}

// Left-handed with front -Y is refused, as it is for positions: carrying the axes as for
// front +Y would hand the caller rotations about a front axis pointing the wrong way.
bool BvhEuler2Quat::run_up_vector_z_axis_front_vector_n_y_axis(CONTEXT& context) const
{
    if (coordSystem_ != TVLCoordSystem_RightHanded) return false;
    context.negateZ = true;
    return swap_yz(context);
}

// Only the default order has a mapping here: host Y, X, Z become Z, Y, X, so the
// channels stay where they are and are read as ZYX.
bool BvhEuler2Quat::run_up_vector_z_axis_front_vector_x_axis(CONTEXT& context) const
{
    if (coordSystem_ != TVLCoordSystem_RightHanded || rotation_ != TVLBvhRotation_YXZ) return false;
    context.order = TVLBvhRotation_ZYX;
    return run_last(context);
}

bool BvhEuler2Quat::swap_yz(CONTEXT& context) const
{
    negateFlagged(context);
    if (isOrder(context.order)) context.order = kOrderWithYZSwapped[context.order];
    return run_last(context);
}

bool BvhEuler2Quat::run_last(CONTEXT& context) const
{
    if (!isOrder(context.order)) return false;
    if (context.planOnly) return true;
    kConversions[static_cast<size_t>(context.order)](context.angles, context.outputs);
    return true;
}

} // namespace Tavelin
