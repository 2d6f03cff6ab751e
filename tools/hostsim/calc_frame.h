// Writes calc frames: per-joint raw sensor and body-part blocks in the QDA or QDB
// layout, with the items and time words the header's flags announce.
#pragma once

#include "byte_writer.h"
#include "stream_clock.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

constexpr FormatVersion kCalcHeaderTime{2, 0, 0, 1}; // frame time word in the header
constexpr FormatVersion kCalcDataTime{2, 0, 1, 0};   // frame time word placed in the data

// Every item of both layouts; a frame writes those its source and flags select.
struct CalcBlock {
    std::array<float, 4> sensorPosture{}; // x, y, z, w
    std::array<float, 3> sensorAngularVelocity{};
    std::array<float, 3> sensorAcceleration{};
    std::array<float, 3> bodyPartDisplacementSpeed{};
    std::array<float, 3> bodyPartPosition{};
    std::array<float, 4> bodyPartPosture{}; // x, y, z, w
    uint32_t sensorId = 0;
    std::array<float, 3> sensorMagnetism{};
    float sensorTemperature = 0;
    uint32_t timeWord = 0; // QDB: written in each block when a time flag is set
};

struct CalcFrame {
    static constexpr uint32_t kQDA = 1;
    static constexpr uint32_t kQDB = 2;
    static constexpr uint8_t kTimeCode = 0x01;
    static constexpr uint8_t kPostureTime = 0x02;

    FormatVersion version{2, 0, 1, 0};
    uint32_t avatarIndex = 0;
    std::string avatarName;
    uint32_t frameIndex = 0;
    uint32_t source = kQDA;
    uint8_t itemFlags = 0x7E;
    uint8_t timeFlags = 0;
    uint32_t timeWord = 0; // the frame's time (QDA), where the version puts it
    std::vector<CalcBlock> blocks;
};

// Sets the frame's time flags and time word for `time` at this tick. Each block's own
// time word is its writer's to set.
void setCalcTime(CalcFrame& frame, TimeWord time, const StreamTick& tick);

// Bytes per block for that layout and those flags.
size_t calcBlockSize(uint32_t source, uint8_t itemFlags, uint8_t timeFlags);
std::vector<uint8_t> encodeCalcFrame(const CalcFrame& frame);

} // namespace hostsim
