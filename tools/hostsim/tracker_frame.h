// Writes tracker frames: the poses of all tracked devices at one instant.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hostsim {

struct TrackerRecord {
    int32_t devId = 0;
    std::array<float, 3> position{}; // centimetres in the room, Y up
    std::array<float, 3> euler{};    // degrees, in the skeleton frames' channel order
};

struct TrackerFrame {
    // The frame's time: a double whose integer part is a packed time word.
    double time = 0;
    std::vector<TrackerRecord> records; // at most 65535
};

std::vector<uint8_t> encodeTrackerFrame(const TrackerFrame& frame);

} // namespace hostsim
