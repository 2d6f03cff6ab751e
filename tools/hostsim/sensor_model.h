// What an inertial sensor strapped to a moving body segment reads, and what the
// tracking derives for that segment, worked out from the segment's track over a few
// consecutive frames. Shared by the suits' calc frames and the stand-alone modules, so
// both report in one set of units and frames of reference.
#pragma once

#include "rotation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace hostsim {

// Sensor ids: a suit's sensors are numbered per avatar and joint, the stand-alone
// modules from 1001; the two ranges never meet (at most 9999 modules, 9999 joints).
constexpr uint32_t kFirstModuleId = 1001;
inline uint32_t suitSensorId(uint32_t avatarIndex, size_t joint)
{
    return 10000 * (avatarIndex + 1) + static_cast<uint32_t>(joint) + 1;
}

// Standard gravity, m/s^2.
constexpr double kGravity_mps2 = 9.80665;
// The earth's field in the room (Y up), gauss: 0.48 gauss dipping 62 degrees below the
// horizontal, as at mid latitudes.
constexpr Vec3 kEarthField_gauss{0.2, -0.42, 0.1};

// The frames a reading is worked out from: up to three consecutive ones around the frame
// being read, centred on it where possible, never reaching before the stream's first
// frame or across a jump in the motion. With one frame only there are no rates.
struct SampleWindow {
    uint64_t first = 0; // the earliest frame
    size_t count = 1;   // 1 to 3 frames
    size_t current = 0; // which of them is the frame being read
};

// `follows(f)` tells whether frame f (at least 1) continues frame f - 1 without a jump.
SampleWindow sampleWindow(uint64_t frame, const std::function<bool(uint64_t)>& follows);

// A segment at one frame, in the room: Y up, centimetres.
struct SegmentSample {
    Quat rotation;
    Vec3 position_cm;
};

// What is reported for a segment at the frame being read.
struct SegmentReading {
    Quat posture;                 // the segment's orientation in the room (sensor to room)
    Vec3 angularVelocity_degps;   // in the sensor's own frame, as a gyroscope measures it
    Vec3 specificForce_mps2;      // acceleration minus gravity in the sensor's frame:
                                  // 9.81 m/s^2 pointing up when at rest
    Vec3 magnetism_gauss;         // the earth's field in the sensor's frame
    Vec3 position_cm;             // in the room
    Vec3 displacementSpeed_cmps;  // velocity in the room
};

// The first window.count samples are the window's frames, `period_s` apart.
SegmentReading readSegment(const std::array<SegmentSample, 3>& samples, const SampleWindow& window, double period_s);

// A sensor's temperature, warmed by its electronics and the body it is on: between 30.2
// and 31.8 degrees Celsius, drifting over a few minutes, each sensor on its own phase.
float sensorTemperature_celsius(double seconds, uint32_t sensorId);

} // namespace hostsim
