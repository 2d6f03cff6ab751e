// One avatar on the stream: its index, its name and where its poses come from.
#pragma once

#include "motion_source.h"

#include <memory>
#include <string>

namespace hostsim {

struct AvatarFeed {
    uint32_t index = 0;
    std::string name;
    std::unique_ptr<MotionSource> motion;
};

} // namespace hostsim
