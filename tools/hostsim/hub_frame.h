// Writes hub frames: what the tracking hub reports at one instant, one section per kind
// of item (inertial sensor modules, rigid bodies, single markers, tracked PWR devices).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace hostsim {

// Quaternions are written w first, then x, y, z, as the hub sends them.

struct HubImuItem {
    uint32_t id = 0;
    std::array<float, 3> angularVelocity{}; // degrees per second, in the module's frame
    std::array<float, 3> acceleration{};    // m/s^2, gravity included (9.81 up at rest)
    std::array<float, 4> posture{1, 0, 0, 0};
};

struct HubRigidBodyItem {
    uint32_t id = 0;
    std::array<float, 3> position{};          // centimetres, Y up
    std::array<float, 4> axisAngle{1, 0, 0, 0}; // unit axis x, y, z, then the angle in degrees
    std::array<float, 4> rotation{1, 0, 0, 0};
};

struct HubMarkerItem {
    uint32_t id = 0;
    std::array<float, 3> position{}; // centimetres, Y up
};

struct HubPwrItem {
    uint32_t id = 0;
    std::array<float, 3> position{}; // centimetres, Y up
    std::array<float, 4> rotation{1, 0, 0, 0};
    int32_t status = 0; // 1: tracked
};

// A kind that is present gets its section, even with no items; an absent kind has
// none. Sections go out in the order imu, rigid bodies, markers, PWR.
struct HubFrame {
    uint64_t timestamp = 0; // microseconds
    std::optional<std::vector<HubImuItem>> imu;
    std::optional<std::vector<HubRigidBodyItem>> rigidBodies;
    std::optional<std::vector<HubMarkerItem>> markers;
    std::optional<std::vector<HubPwrItem>> pwr; // in the 36-byte layout, with status
};

std::vector<uint8_t> encodeHubFrame(const HubFrame& frame);

} // namespace hostsim
