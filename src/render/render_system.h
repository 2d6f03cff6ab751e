// The record behind the exported RenderSystem and the builders of its conventions.
#pragma once

#include <Tavelin/RenderSystem.h>

#include "render/bvh_euler_2_quat.h"

#include <cstdint>
#include <memory>

namespace Tavelin {

// Built once by the RenderSystem constructor and never changed after, so any number of
// threads may convert through one record; owned by its RenderSystem.
struct RenderSystem::Impl {
    using PositionFunction = void (*)(float* x, float* y, float* z);

    Impl(const CTVLRenderSettings& settings, PositionFunction position_function);

    CTVLRenderSettings renderSettings;
    // The channel order in which the quaternion operator hands its Euler angles to the
    // converter: XYZ, the order it decomposes into.
    int32_t bvhRotation = TVLBvhRotation_XYZ;
    // Built with the record rather than on the first rotation, so that the first
    // conversions may run on several threads at once.
    BvhEuler2Quat eulerConverter;
    // Null when the unit is neither centimetres nor metres.
    PositionFunction position = nullptr;
};

// The conventions, each named by rotating direction (cc clockwise, ccw counter-clockwise),
// up axis (yuv, zuv), front sign (pefv positive, npefv non-positive) and handedness (rhcs
// right, lhcs left). Each returns null when the settings do not fit it.
std::unique_ptr<RenderSystem::Impl> create_render_system_ccw_yuv_pefv_rhcs(const CTVLRenderSettings& settings);
std::unique_ptr<RenderSystem::Impl> create_render_system_cc_yuv_pefv_lhcs(const CTVLRenderSettings& settings);
// Z up with front +Y or -Y; it does not look at the rotating direction.
std::unique_ptr<RenderSystem::Impl> create_render_system_cc_zuv(const CTVLRenderSettings& settings);
std::unique_ptr<RenderSystem::Impl> create_render_system_cc_zuv_pefv_lhcs(const CTVLRenderSettings& settings);
std::unique_ptr<RenderSystem::Impl> create_render_system_cc_zuv_npefv_rhcs(const CTVLRenderSettings& settings);

} // namespace Tavelin
