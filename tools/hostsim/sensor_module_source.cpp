// The modules lie in a row on a table, each at its own heading; every other one sits
// tilted on a turntable, centred on its axis so that it reads no acceleration besides
// gravity. Their readings come from the same model as the suits' sensors.
#include "sensor_module_source.h"

#include "calc_source.h"

#include <array>

namespace hostsim {
namespace {

SegmentSample moduleAt(uint32_t module, double seconds)
{
    const double heading = 37.0 * module;
    const bool turning = (kFirstModuleId + module) % 2 == 0;
    SegmentSample sample;
    sample.position_cm = {-60.0 + 12.0 * module, 80, 120};
    sample.rotation = turning ? axisAngle(1, heading + kModuleTurnRate_degps * seconds) * axisAngle(0, 15)
                              : axisAngle(1, heading);
    return sample;
}

} // namespace

SensorModuleSource::SensorModuleSource(SensorModuleSettings settings) : settings_(settings) {}

void SensorModuleSource::emit(const StreamTick& tick, FrameSink& sink)
{
    // Nothing jumps, so the window is centred on the frame from the second frame on.
    const SampleWindow window = sampleWindow(tick.frame, [](uint64_t) { return true; });

    CalcFrame frame;
    frame.version = settings_.version;
    frame.avatarIndex = kNoAvatar;
    frame.frameIndex = static_cast<uint32_t>(tick.frame);
    frame.source = CalcFrame::kQDB;
    frame.itemFlags = settings_.itemFlags;
    setCalcTime(frame, settings_.time, tick);
    frame.blocks.reserve(settings_.count);
    for (uint32_t module = 0; module < settings_.count; ++module) {
        std::array<SegmentSample, 3> samples;
        for (size_t i = 0; i < window.count; ++i) {
            const uint64_t sampleFrame = window.first + i;
            samples[i] = moduleAt(module, tick.seconds + (static_cast<double>(sampleFrame) -
                                                          static_cast<double>(tick.frame)) * tick.period);
        }
        const uint32_t id = kFirstModuleId + module;
        frame.blocks.push_back(calcBlock(readSegment(samples, window, tick.period), id,
                                         sensorTemperature_celsius(tick.seconds, id), frame.timeWord));
    }
    sink.send(encodeCalcFrame(frame));
}

} // namespace hostsim
