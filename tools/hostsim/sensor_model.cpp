// Rates by finite differences over the sample window. A gyroscope measures the rotation
// rate in its own frame and an accelerometer the specific force (what holds it up
// against gravity plus what accelerates it), so both are turned into the sensor's frame
// at the frame being read.
#include "sensor_model.h"

#include "common/angles.h"

#include <cmath>

namespace hostsim {
namespace {

using Tavelin::kPi;

// The constant rate that turns `before` into `after` in `seconds`, in degrees per
// second, in the frame of `before` (the axis, being left in place by the turn, is the
// same vector in the frame of `after`).
Vec3 rotationRate_degps(const Quat& before, const Quat& after, double seconds)
{
    Quat delta = conjugate(before) * after;
    if (delta.w < 0) delta = {-delta.x, -delta.y, -delta.z, -delta.w}; // the short way round
    const double sinHalf = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    if (sinHalf < 1e-12) return {};
    const double degrees = 2 * std::atan2(sinHalf, delta.w) * 180 / kPi;
    return Vec3{delta.x, delta.y, delta.z} * (degrees / sinHalf / seconds);
}

} // namespace

SampleWindow sampleWindow(uint64_t frame, const std::function<bool(uint64_t)>& follows)
{
    const bool hasPrevious = frame >= 1 && follows(frame);
    const bool hasNext = follows(frame + 1);
    if (hasPrevious && hasNext) return {frame - 1, 3, 1};
    if (hasPrevious)
        return frame >= 2 && follows(frame - 1) ? SampleWindow{frame - 2, 3, 2} : SampleWindow{frame - 1, 2, 1};
    if (hasNext) return follows(frame + 2) ? SampleWindow{frame, 3, 0} : SampleWindow{frame, 2, 0};
    return {frame, 1, 0};
}

SegmentReading readSegment(const std::array<SegmentSample, 3>& samples, const SampleWindow& window, double period_s)
{
    const SegmentSample& now = samples[window.current];
    SegmentReading reading;
    reading.posture = now.rotation;
    reading.position_cm = now.position_cm;
    reading.magnetism_gauss = rotate(conjugate(now.rotation), kEarthField_gauss);

    // Rates in the room, then turned into the sensor's frame. Across the frame being
    // read where it has neighbours on both sides; at the edge of a three-frame window
    // the one-sided difference of the same (second) order, so that the first frame of
    // a stream or of a loop is as accurate as the others.
    Vec3 rate_degps{};
    Vec3 acceleration_cmps2{};
    const auto roomRate = [&](size_t from, size_t to) {
        const double span_s = static_cast<double>(to - from) * period_s;
        return rotate(samples[from].rotation, rotationRate_degps(samples[from].rotation, samples[to].rotation, span_s));
    };
    const Vec3* p[3] = {&samples[0].position_cm, &samples[1].position_cm, &samples[2].position_cm};
    if (window.count == 2) {
        rate_degps = roomRate(0, 1);
        reading.displacementSpeed_cmps = (*p[1] - *p[0]) * (1 / period_s);
    } else if (window.count == 3) {
        const double twoPeriods_s = 2 * period_s;
        if (window.current == 1) {
            rate_degps = roomRate(0, 2);
            reading.displacementSpeed_cmps = (*p[2] - *p[0]) * (1 / twoPeriods_s);
        } else if (window.current == 0) {
            rate_degps = roomRate(0, 1) * 2 - roomRate(0, 2);
            reading.displacementSpeed_cmps = (*p[1] * 4 - *p[0] * 3 - *p[2]) * (1 / twoPeriods_s);
        } else {
            rate_degps = roomRate(1, 2) * 2 - roomRate(0, 2);
            reading.displacementSpeed_cmps = (*p[2] * 3 - *p[1] * 4 + *p[0]) * (1 / twoPeriods_s);
        }
        acceleration_cmps2 = (*p[0] - *p[1] * 2 + *p[2]) * (1 / (period_s * period_s));
    }
    reading.angularVelocity_degps = rotate(conjugate(now.rotation), rate_degps);
    const Vec3 specificForce_mps2 = acceleration_cmps2 * 0.01 + Vec3{0, kGravity_mps2, 0};
    reading.specificForce_mps2 = rotate(conjugate(now.rotation), specificForce_mps2);
    return reading;
}

float sensorTemperature_celsius(double seconds, uint32_t sensorId)
{
    return static_cast<float>(31.0 + 0.8 * std::sin(seconds / 60 + static_cast<double>(sensorId)));
}

} // namespace hostsim
