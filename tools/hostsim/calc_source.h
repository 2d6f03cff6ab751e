// Streams one calc frame per avatar and tick: what the suit's sensors and body-part
// tracking would report for the pose of the skeleton frame of the same tick.
#pragma once

#include "avatar_feed.h"
#include "byte_writer.h"
#include "calc_frame.h"
#include "sensor_model.h"
#include "stream_source.h"

#include <vector>

namespace hostsim {

struct CalcStreamSettings {
    FormatVersion version{2, 0, 1, 0};
    uint32_t source = 1; // 1 QDA, 2 QDB
    uint8_t itemFlags = 0x7E;
    TimeWord time = TimeWord::None;
};

// Every item of a block from one reading; the frame's layout and flags pick which are sent.
CalcBlock calcBlock(const SegmentReading& reading, uint32_t sensorId, float temperature_celsius, uint32_t timeWord);

// Used by the host's run loop only; owns its avatars' motion.
class CalcSource : public StreamSource {
public:
    CalcSource(CalcStreamSettings settings, std::vector<AvatarFeed> avatars);
    void emit(const StreamTick& tick, FrameSink& sink) override;

private:
    CalcStreamSettings settings_;
    std::vector<AvatarFeed> avatars_;
};

} // namespace hostsim
