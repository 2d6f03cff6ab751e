// Streams the stand-alone sensor modules: inertial sensors worn by no avatar, sent each
// tick as one QDB calc frame whose avatar index is 0xFFFFFFFF, one block per module.
#pragma once

#include "byte_writer.h"
#include "calc_frame.h"
#include "sensor_model.h"
#include "stream_source.h"

namespace hostsim {

constexpr uint32_t kNoAvatar = 0xFFFFFFFF;
// Modules with an odd id lie still; those with an even id turn about the vertical.
constexpr double kModuleTurnRate_degps = 20;

struct SensorModuleSettings {
    FormatVersion version{2, 0, 1, 0};
    uint8_t itemFlags = 0xFA; // of the QDB layout, the only one with sensor ids
    TimeWord time = TimeWord::None;
    uint32_t count = 1; // modules kFirstModuleId to kFirstModuleId + count - 1
};

// Used by the host's run loop only.
class SensorModuleSource : public StreamSource {
public:
    explicit SensorModuleSource(SensorModuleSettings settings);
    void emit(const StreamTick& tick, FrameSink& sink) override;

private:
    SensorModuleSettings settings_;
};

} // namespace hostsim
