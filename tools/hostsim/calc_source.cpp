// Calc blocks from poses. Each block reads the motion around the tick's frame, the
// same pose the skeleton stream sends for that frame, so the values of a frame never
// depend on when the stream or a client started. Units are those of sensor_model.h:
// postures as quaternions (x, y, z, w) from the sensor to the room, angular velocity in
// degrees per second and acceleration in m/s^2 (gravity included) in the sensor's
// frame, the compass in gauss; body parts in the room in centimetres and cm/s.
#include "calc_source.h"

#include <array>

namespace hostsim {
namespace {

std::array<float, 3> floats(const Vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

std::array<float, 4> floats(const Quat& q)
{
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

} // namespace

CalcBlock calcBlock(const SegmentReading& reading, uint32_t sensorId, float temperature_celsius, uint32_t timeWord)
{
    CalcBlock block;
    block.sensorPosture = floats(reading.posture);
    block.sensorAngularVelocity = floats(reading.angularVelocity_degps);
    block.sensorAcceleration = floats(reading.specificForce_mps2);
    block.bodyPartDisplacementSpeed = floats(reading.displacementSpeed_cmps);
    block.bodyPartPosition = floats(reading.position_cm);
    block.bodyPartPosture = floats(reading.posture);
    block.sensorId = sensorId;
    block.sensorMagnetism = floats(reading.magnetism_gauss);
    block.sensorTemperature = temperature_celsius;
    block.timeWord = timeWord;
    return block;
}

CalcSource::CalcSource(CalcStreamSettings settings, std::vector<AvatarFeed> avatars)
    : settings_(settings), avatars_(std::move(avatars))
{
}

void CalcSource::emit(const StreamTick& tick, FrameSink& sink)
{
    for (const AvatarFeed& avatar : avatars_) {
        const MotionSource& motion = *avatar.motion;
        const SampleWindow window =
            sampleWindow(tick.frame, [&](uint64_t frame) { return motion.followsPrevious(frame); });
        std::array<GlobalPose, 3> poses;
        for (size_t i = 0; i < window.count; ++i) {
            const uint64_t frame = window.first + i;
            // The tick's own time for its frame, so the pose is exactly the skeleton stream's.
            const double seconds =
                tick.seconds + (static_cast<double>(frame) - static_cast<double>(tick.frame)) * tick.period;
            poses[i] = forwardKinematics(motion.pose(frame, seconds));
        }

        CalcFrame frame;
        frame.version = settings_.version;
        frame.avatarIndex = avatar.index;
        frame.avatarName = avatar.name;
        frame.frameIndex = static_cast<uint32_t>(tick.frame);
        frame.source = settings_.source;
        frame.itemFlags = settings_.itemFlags;
        setCalcTime(frame, settings_.time, tick);
        frame.blocks.reserve(kJointCount);
        for (size_t k = 0; k < kJointCount; ++k) {
            std::array<SegmentSample, 3> samples;
            for (size_t i = 0; i < window.count; ++i) samples[i] = {poses[i].rotation[k], poses[i].position[k]};
            const uint32_t id = suitSensorId(avatar.index, k);
            frame.blocks.push_back(calcBlock(readSegment(samples, window, tick.period), id,
                                             sensorTemperature_celsius(tick.seconds, id), frame.timeWord));
        }
        sink.send(encodeCalcFrame(frame));
    }
}

} // namespace hostsim
