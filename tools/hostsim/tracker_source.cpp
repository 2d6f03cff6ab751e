// Device i (from 0) circles the room's vertical axis at a radius of 110 to 290 cm, so
// the paths pass inside and outside the walkers' 2 m circle; devices 0, 2, ... (ids 1,
// 3, ...) go round anticlockwise seen from above, as the walkers do, the others
// clockwise. Each holds a
// height of its own (40 to 190 cm) with a slow bob, faces along its path (pitching
// with the bob), and banks 12 degrees into the turn. At rest a device faces +Z with Y
// up, as a person does.
#include "tracker_source.h"

#include "common/angles.h"

#include <cmath>

namespace hostsim {
namespace {

using Tavelin::kPi;
constexpr double kBank = 12;        // degrees
constexpr double kBob = 8;          // cm
constexpr double kBobPeriod = 3.0;  // seconds

struct DevicePose {
    Vec3 position;
    Quat rotation;
};

DevicePose devicePose(uint32_t device, uint32_t count, double seconds)
{
    const double direction = device % 2 == 0 ? 1 : -1;
    const double radius = 110 + 45 * (device % 5);
    const double speed = 60 + 10 * (device % 4); // cm/s along the circle
    const double angle = 2 * kPi * device / count + direction * speed / radius * seconds;
    const double bobPhase = 2 * kPi * seconds / kBobPeriod + device;
    const double height = 40 + 30 * (device % 6) + kBob * std::sin(bobPhase);
    const double climb = kBob * 2 * kPi / kBobPeriod * std::cos(bobPhase); // cm/s

    DevicePose pose;
    pose.position = {radius * std::sin(angle), height, radius * std::cos(angle)};
    // Along the circle: +90 degrees from the radius going anticlockwise, -90 clockwise.
    // The side axis (+X) then points to the centre going anticlockwise and away from it
    // going clockwise; banking lifts it on the outside of the turn. Nose up is a
    // negative turn about X.
    const double heading = angle * 180 / kPi + direction * 90;
    const double pitch = std::atan2(climb, speed) * 180 / kPi;
    pose.rotation = axisAngle(1, heading) * axisAngle(0, -pitch) * axisAngle(2, -direction * kBank);
    return pose;
}

} // namespace

TrackerFrame TrackerSource::frame(const StreamTick& tick) const
{
    TrackerFrame frame;
    if (settings_.time != TimeWord::None) frame.time = tick.timeCode;
    for (uint32_t device = 0; device < settings_.count; ++device) {
        const DevicePose pose = devicePose(device, settings_.count, tick.seconds);
        const auto euler = toEuler(settings_.rotationOrder, pose.rotation);
        TrackerRecord record;
        record.devId = static_cast<int32_t>(device + 1);
        record.position = {static_cast<float>(pose.position.x), static_cast<float>(pose.position.y),
                           static_cast<float>(pose.position.z)};
        record.euler = {static_cast<float>(euler[0]), static_cast<float>(euler[1]), static_cast<float>(euler[2])};
        frame.records.push_back(record);
    }
    return frame;
}

void TrackerSource::emit(const StreamTick& tick, FrameSink& sink) { sink.send(encodeTrackerFrame(frame(tick))); }

} // namespace hostsim
