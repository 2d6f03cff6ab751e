// Calc blocks from poses. Sensor values are in the sensor's own frame: angular velocity
// in degrees per second, acceleration in g (gravity included), magnetism in gauss;
// body-part values are in the room: centimetres and centimetres per second.
#include "calc_source.h"

#include "calc_frame.h"

#include <cmath>

namespace hostsim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 981.0; // cm/s^2
const Vec3 kMagneticField{0.2, -0.42, 0.1};

std::array<float, 3> floats(const Vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

std::array<float, 4> floats(const Quat& q)
{
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

// The rotation from `before` to `after` seen in the moving frame, over `seconds`.
Vec3 angularVelocity(const Quat& before, const Quat& after, double seconds)
{
    Quat delta = conjugate(before) * after;
    if (delta.w < 0) delta = {-delta.x, -delta.y, -delta.z, -delta.w};
    const double sinHalf = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    if (sinHalf < 1e-12) return {};
    const double degrees = 2 * std::atan2(sinHalf, delta.w) * 180 / kPi;
    return Vec3{delta.x, delta.y, delta.z} * (degrees / sinHalf / seconds);
}

} // namespace

CalcSource::CalcSource(CalcStreamSettings settings, std::vector<AvatarFeed> avatars)
    : settings_(settings), avatars_(std::move(avatars)), history_(avatars_.size())
{
}

void CalcSource::emit(const StreamTick& tick, FrameSink& sink)
{
    uint8_t timeFlags = 0;
    uint32_t timeWord = 0;
    if (settings_.time == TimeWord::TimeCode) {
        timeFlags = CalcFrame::kTimeCode;
        timeWord = tick.timeCode;
    } else if (settings_.time == TimeWord::PostureTime) {
        timeFlags = CalcFrame::kPostureTime;
        timeWord = tick.postureTime;
    }

    for (size_t a = 0; a < avatars_.size(); ++a) {
        const AvatarFeed& avatar = avatars_[a];
        const GlobalPose global = forwardKinematics(avatar.motion->pose(tick.frame, tick.seconds));
        History& history = history_[a];
        if (!history.valid) history = {true, global, {}};

        CalcFrame frame;
        frame.version = settings_.version;
        frame.avatarIndex = avatar.index;
        frame.avatarName = avatar.name;
        frame.frameIndex = static_cast<uint32_t>(tick.frame);
        frame.source = settings_.source;
        frame.itemFlags = settings_.itemFlags;
        frame.timeFlags = timeFlags;
        frame.timeWord = timeWord;
        for (size_t k = 0; k < kJointCount; ++k) {
            const Quat& rotation = global.rotation[k];
            const Vec3 velocity = (global.position[k] - history.pose.position[k]) * (1 / tick.period);
            const Vec3 acceleration = (velocity - history.velocity[k]) * (1 / tick.period);
            // An accelerometer at rest reads 1 g upwards.
            const Vec3 specificForce = (acceleration + Vec3{0, kGravity, 0}) * (1 / kGravity);
            CalcBlock block;
            block.sensorPosture = floats(rotation);
            block.sensorAngularVelocity = floats(angularVelocity(history.pose.rotation[k], rotation, tick.period));
            block.sensorAcceleration = floats(rotate(conjugate(rotation), specificForce));
            block.bodyPartDisplacementSpeed = floats(velocity);
            block.bodyPartPosition = floats(global.position[k]);
            block.bodyPartPosture = floats(rotation);
            block.sensorId = (avatar.index << 8) | static_cast<uint32_t>(k + 1);
            block.sensorMagnetism = floats(rotate(conjugate(rotation), kMagneticField));
            block.sensorTemperature =
                static_cast<float>(31.0 + 0.8 * std::sin(tick.seconds / 60 + static_cast<double>(k)));
            block.timeWord = timeWord;
            frame.blocks.push_back(block);
            history.velocity[k] = velocity;
        }
        history.pose = global;
        sink.send(encodeCalcFrame(frame));
    }
}

} // namespace hostsim
