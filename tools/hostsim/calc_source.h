// Streams one calc frame per avatar and tick: what the suit's sensors and body-part
// tracking would report for the current pose.
#pragma once

#include "avatar_feed.h"
#include "byte_writer.h"
#include "pose.h"
#include "stream_source.h"

#include <vector>

namespace hostsim {

struct CalcStreamSettings {
    FormatVersion version{2, 0, 1, 0};
    uint32_t source = 1; // 1 QDA, 2 QDB
    uint8_t itemFlags = 0x7E;
    TimeWord time = TimeWord::None;
};

class CalcSource : public StreamSource {
public:
    CalcSource(CalcStreamSettings settings, std::vector<AvatarFeed> avatars);
    void emit(const StreamTick& tick, FrameSink& sink) override;

private:
    // Per avatar: the previous global pose and velocities, for rates and accelerations.
    struct History {
        bool valid = false;
        GlobalPose pose;
        std::array<Vec3, kJointCount> velocity{};
    };

    CalcStreamSettings settings_;
    std::vector<AvatarFeed> avatars_;
    std::vector<History> history_;
};

} // namespace hostsim
