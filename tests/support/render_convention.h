// Builds a render-settings record from its fields in one expression, for tables of
// coordinate conventions. Header-only.
#pragma once

#include "render/tvl_render_settings.h"

#include <cstdint>

namespace Tavelin::test {

inline CTVLRenderSettings settingsOf(int32_t up, int32_t up_sign, int32_t front, int32_t front_sign, int32_t coord,
                                     int32_t direction = TVLRotatingDirection_CounterClockwise,
                                     int32_t unit = TVLUnit_Centimeter)
{
    CTVLRenderSettings s;
    s.upVector = up;
    s.upVectorSign = up_sign;
    s.frontVector = front;
    s.frontVectorSign = front_sign;
    s.coordSystem = coord;
    s.rotatingDirection = direction;
    s.unit = unit;
    return s;
}

} // namespace Tavelin::test
