/** @file
 * @brief Tavelin::CTVLRenderSettings: one coordinate convention as a value record.
 */
#ifndef TAVELIN_CTVL_RENDER_SETTINGS_H
#define TAVELIN_CTVL_RENDER_SETTINGS_H

#include <Tavelin/TVLTypes.h>

#include <cstdint>
#include <memory>

namespace Tavelin {

/**
 * CTVLRenderSettings: one coordinate convention as a plain value record of seven 32-bit
 * fields, the input of RenderSystem (<Tavelin/RenderSystem.h>). C++ only.
 *
 * The library keeps its own render-settings objects behind ITVLRenderSettings and hands
 * callers handles to them; this record is the same convention as a value that a caller
 * fills and copies freely. A default record is the host's own convention (Y up, front +Z,
 * right-handed, counter-clockwise, centimetres), which converts nothing. No field is
 * checked when it is set; each converter says which values it serves.
 *
 * Any thread, as any plain value; owned by whoever holds it.
 */
class CTVLRenderSettings {
public:
    /// The library's registry of render-settings objects (reached through
    /// ITVLRenderSettings); callers never need it.
    class Manager;

    CTVLRenderSettings() = default;

    /// The engine presets, as GetPreDefRenderSettings names them.
    /// Unreal4: Z up, front +Y, left-handed, clockwise, centimetres.
    /// @return a new record, owned by the caller through the returned pointer.
    static std::shared_ptr<CTVLRenderSettings> create_unreal4_Render_Settings()
    {
        auto settings = std::make_shared<CTVLRenderSettings>();
        settings->upVector = TVLUpVector_ZAxis;
        settings->coordSystem = TVLCoordSystem_LeftHanded;
        settings->rotatingDirection = TVLRotatingDirection_Clockwise;
        return settings;
    }
    /// Unity3D: Y up, front +Z, left-handed, clockwise, metres.
    /// @return a new record, owned by the caller through the returned pointer.
    static std::shared_ptr<CTVLRenderSettings> create_unity3d_Render_Settings()
    {
        auto settings = std::make_shared<CTVLRenderSettings>();
        settings->coordSystem = TVLCoordSystem_LeftHanded;
        settings->rotatingDirection = TVLRotatingDirection_Clockwise;
        settings->unit = TVLUnit_Meter;
        return settings;
    }

    int32_t upVector = TVLUpVector_YAxis;        ///< ETVLUpVector
    int32_t upVectorSign = 1;                    ///< above 0: the axis's positive direction
    int32_t frontVector = TVLFrontVector_Primary; ///< ETVLFrontVector
    int32_t frontVectorSign = 1;                 ///< above 0: positive direction, else negative
    int32_t coordSystem = TVLCoordSystem_RightHanded;                  ///< ETVLCoordSystem
    int32_t rotatingDirection = TVLRotatingDirection_CounterClockwise; ///< ETVLRotatingDirection
    int32_t unit = TVLUnit_Centimeter;                                 ///< ETVLUnit
};

static_assert(sizeof(CTVLRenderSettings) == 7 * sizeof(int32_t), "seven 32-bit fields, no more");

} // namespace Tavelin

#endif // TAVELIN_CTVL_RENDER_SETTINGS_H
