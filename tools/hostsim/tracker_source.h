// Streams one tracker frame per tick: devices 1 to N flying circles round the room, each
// at its own radius, height and speed, facing the way it goes.
#pragma once

#include "rotation.h"
#include "stream_source.h"
#include "tracker_frame.h"

namespace hostsim {

struct TrackerStreamSettings {
    uint32_t count = 1;       // devices 1 to count
    EulerOrder rotationOrder; // that of the skeleton frames
    TimeWord time = TimeWord::PostureTime;
};

class TrackerSource : public StreamSource {
public:
    explicit TrackerSource(TrackerStreamSettings settings) : settings_(settings) {}
    void emit(const StreamTick& tick, FrameSink& sink) override;

    // The frame of `tick`, as emit sends it.
    TrackerFrame frame(const StreamTick& tick) const;

private:
    TrackerStreamSettings settings_;
};

} // namespace hostsim
