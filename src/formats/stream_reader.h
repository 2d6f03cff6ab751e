// Cuts the received byte stream into frames. Network thread only; owned by its
// application.
//
// The first 16-bit word (little-endian) of the pending bytes selects a frame reader from
// the table the reader was made with; a word with no reader skips one byte, so the reader
// slides forward until it finds a known start. Frames may span received blocks and one
// block may hold several frames: what a reader cannot finish yet is carried over to meet
// the next block.
#pragma once

#include "zozud/base/buffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Tavelin {

// The first word of each frame kind, as read little-endian from its first two bytes.
constexpr uint16_t kBvhStartWord = 0xDDFF;         // FF DD: skeleton frame
constexpr uint16_t kCalcStartWord = 0xDCCF;        // CF DC: calc frame
constexpr uint16_t kTrackerStartWord = 0xAAFF;     // FF AA: tracker frame
constexpr uint16_t kBidirectionStartWord = 0xD4DF; // DF D4: JSON message
constexpr uint16_t kHubStartWord = 0xDCDF;         // DF DC: hub frame

class StreamReader {
public:
    // Answers as every frame reader does: the bytes consumed, kWaitForMore or kSkipOneByte
    // (formats/frame_reading.h).
    using FrameReader = std::function<uint32_t(const uint8_t* data, size_t size)>;
    struct Route {
        uint16_t startWord;
        FrameReader read;
    };

    // With this many pending bytes or fewer nothing is read yet: every frame kind is
    // longer.
    static constexpr size_t kMinimumClassifiable = 8;

    StreamReader() = default;
    explicit StreamReader(std::vector<Route> routes) : routes_(std::move(routes)) {}

    // Reads every frame that the carried bytes and `size` new bytes complete, and keeps
    // the incomplete rest. Answers the bytes passed over meanwhile while searching for a
    // frame's start (each one a reader, or the absence of one, answered kSkipOneByte for).
    size_t operator()(const uint8_t* data, size_t size);

    // Bytes waiting for the rest of their frame.
    size_t carried() const { return carried_.size(); }

    // Drops the bytes waiting for the rest of their frame: the stream they came from has
    // ended, and the bytes of another stream must not complete their frame.
    void discardCarried() { carried_.removeLeft(carried_.size()); }

private:
    uint32_t readFrame(const uint8_t* data, size_t size) const;

    std::vector<Route> routes_;
    zozud::MutableBuffer carried_;
};

} // namespace Tavelin
