// Render settings: the engine presets.
#include "render/tvl_render_settings.h"

namespace Tavelin {

std::shared_ptr<CTVLRenderSettings> CTVLRenderSettings::create_unreal4_Render_Settings()
{
    auto settings = std::make_shared<CTVLRenderSettings>();
    // Z up, left-handed and clockwise; front and unit keep the record's defaults, and select's
    // Z-up case needs the default up sign to be positive.
    settings->upVector = TVLUpVector_ZAxis;
    settings->coordSystem = TVLCoordSystem_LeftHanded;
    settings->rotatingDirection = TVLRotatingDirection_Clockwise;
    return settings;
}

std::shared_ptr<CTVLRenderSettings> CTVLRenderSettings::create_unity3d_Render_Settings()
{
    auto settings = std::make_shared<CTVLRenderSettings>();
    settings->coordSystem = TVLCoordSystem_LeftHanded;
    settings->rotatingDirection = TVLRotatingDirection_Clockwise;
    // Up and front stay at their defaults; metres make the converter scale positions through
    // toMetres.
    settings->unit = TVLUnit_Meter;
    return settings;
}

} // namespace Tavelin
