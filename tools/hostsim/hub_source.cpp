// The hub's scene, centred on the room's vertical axis, Y up, centimetres:
// - sensor modules 1 to 4 stand upright on a vibrating table, each turning about the
//   vertical at its own steady rate (12, -18, 24, -30 degrees per second), so the
//   gyroscope reads that rate about Y and the accelerometer reads gravity, 9.81 up,
//   plus the table's small vertical shake;
// - rigid bodies 1 and 2 are props carried round a 140 cm circle (1 anticlockwise seen
//   from above, 2 clockwise) at heights of 90 and 140 cm, swinging within 90 degrees
//   of their rest pose, so that their rotation never needs the long way round;
// - markers 1 to 6 circle at radii of 80 to 150 cm and heights of 25 to 165 cm, odd ids
//   anticlockwise, even ids clockwise;
// - PWR devices 1 to 3 circle at radii of 120 to 220 cm like the tracked devices,
//   facing the way they go, banked 8 degrees into the turn, always tracked.
// The timestamp counts microseconds of stream time to the end of the frame's period:
// the first frame's is one period, never 0, which a client takes for "no data yet".
#include "hub_source.h"

#include "common/angles.h"
#include "rotation.h"
#include "sensor_model.h"

#include <cmath>

namespace hostsim {
namespace {

using Tavelin::kPi;

// The table's shake: 1.5 cm up and down every 1.6 seconds.
constexpr double kShake_cm = 1.5;
constexpr double kShakePeriod_s = 1.6;

std::array<float, 3> toFloats(const Vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// w, x, y, z, normalised in double precision before rounding to float.
std::array<float, 4> toFloats(const Quat& q)
{
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {static_cast<float>(q.w / length), static_cast<float>(q.x / length), static_cast<float>(q.y / length),
            static_cast<float>(q.z / length)};
}

// A point going round the vertical axis: `phase` in radians at time 0, `speed` in cm/s
// along the circle, anticlockwise seen from above when `direction` is 1.
Vec3 onCircle(double radius, double height, double phase, double speed, double direction, double seconds)
{
    const double angle = phase + direction * speed / radius * seconds;
    return {radius * std::sin(angle), height, radius * std::cos(angle)};
}

HubImuItem sensorModule(uint32_t module, double seconds)
{
    const double rate_degps = (module % 2 == 0 ? 1 : -1) * (12.0 + 6.0 * module);
    const double shakeOmega = 2 * kPi / kShakePeriod_s;
    // The second derivative of kShake_cm * sin(shakeOmega * t + module), in m/s^2.
    const double shake_mps2 = -kShake_cm * 0.01 * shakeOmega * shakeOmega * std::sin(shakeOmega * seconds + module);
    HubImuItem item;
    item.id = module + 1;
    item.posture = toFloats(axisAngle(1, 90.0 * module + rate_degps * seconds));
    // About the vertical, which the module's own Y stays aligned with.
    item.angularVelocity = {0, static_cast<float>(rate_degps), 0};
    item.acceleration = {0, static_cast<float>(kGravity_mps2 + shake_mps2), 0};
    return item;
}

HubRigidBodyItem rigidBody(uint32_t body, double seconds)
{
    const double direction = body % 2 == 0 ? 1 : -1;
    // Yaw, pitch and roll of the swing stay within 50, 25 and 15 degrees: at most 90
    // in all, so the quaternion's w stays positive.
    const double b = body;
    const double yaw = 50 * std::sin(2 * kPi * seconds / 4 + 1 + b);
    const double pitch = 25 * std::sin(2 * kPi * seconds / 3 + 2 + 2 * b);
    const double roll = 15 * std::sin(2 * kPi * seconds / 5 + 3 + b);
    const Quat rotation = axisAngle(1, yaw) * axisAngle(0, pitch) * axisAngle(2, roll);

    HubRigidBodyItem item;
    item.id = body + 1;
    item.position = toFloats(onCircle(140, 90 + 50 * b, kPi * b, 50, direction, seconds));
    item.rotation = toFloats(rotation);
    const double sinHalf = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z);
    const double angle = 2 * std::atan2(sinHalf, rotation.w) * 180 / kPi;
    // No rotation has no axis of its own: the vertical stands in.
    const Vec3 axis = sinHalf > 1e-9 ? Vec3{rotation.x, rotation.y, rotation.z} * (1 / sinHalf) : Vec3{0, 1, 0};
    item.axisAngle = {static_cast<float>(axis.x), static_cast<float>(axis.y), static_cast<float>(axis.z),
                      static_cast<float>(angle)};
    return item;
}

HubMarkerItem marker(uint32_t index, double seconds)
{
    const double direction = index % 2 == 0 ? 1 : -1;
    const double radius = 80 + 35 * (index % 3);
    const double speed = 40 + 6 * index; // cm/s
    HubMarkerItem item;
    item.id = index + 1;
    const double phase = 2 * kPi * index / kHubMarkers;
    item.position = toFloats(onCircle(radius, 25 + 28 * index, phase, speed, direction, seconds));
    return item;
}

HubPwrItem pwrDevice(uint32_t device, double seconds)
{
    const double direction = device % 2 == 0 ? 1 : -1;
    const double radius = 120 + 50 * device;
    const double speed = 55 + 10 * device; // cm/s
    const double phase = 2 * kPi * device / kHubPwrDevices;
    const double angle = phase + direction * speed / radius * seconds;
    // Along the circle, as the tracked devices face: +90 degrees from the radius going
    // anticlockwise, -90 clockwise; the bank lifts the outer side.
    const double heading = angle * 180 / kPi + direction * 90;
    HubPwrItem item;
    item.id = device + 1;
    item.position = toFloats(onCircle(radius, 70 + 45 * device, phase, speed, direction, seconds));
    item.rotation = toFloats(axisAngle(1, heading) * axisAngle(2, -direction * 8));
    item.status = 1;
    return item;
}

} // namespace

HubFrame HubSource::frame(const StreamTick& tick) const
{
    HubFrame frame;
    frame.timestamp = static_cast<uint64_t>(std::llround((tick.seconds + tick.period) * 1e6));
    const double t = tick.seconds;
    if (kinds_.imu) {
        frame.imu.emplace();
        for (uint32_t i = 0; i < kHubSensorModules; ++i) frame.imu->push_back(sensorModule(i, t));
    }
    if (kinds_.rigidBodies) {
        frame.rigidBodies.emplace();
        for (uint32_t i = 0; i < kHubRigidBodies; ++i) frame.rigidBodies->push_back(rigidBody(i, t));
    }
    if (kinds_.markers) {
        frame.markers.emplace();
        for (uint32_t i = 0; i < kHubMarkers; ++i) frame.markers->push_back(marker(i, t));
    }
    if (kinds_.pwr) {
        frame.pwr.emplace();
        for (uint32_t i = 0; i < kHubPwrDevices; ++i) frame.pwr->push_back(pwrDevice(i, t));
    }
    return frame;
}

void HubSource::emit(const StreamTick& tick, FrameSink& sink) { sink.send(encodeHubFrame(frame(tick))); }

} // namespace hostsim
