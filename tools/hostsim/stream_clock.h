// The running clock of a stream: which frame is due, how long after the start it is,
// and the packed time words that say what time of day it is at that frame.
#pragma once

#include <cstdint>

namespace hostsim {

// What a frame's time word holds.
enum class TimeWord { None, TimeCode, PostureTime };

struct StreamTick {
    uint64_t frame = 0;       // 0 for the first frame of the stream
    double seconds = 0;       // since the first frame, frame / rate
    double period = 0;        // seconds from one frame to the next
    uint32_t timeCode = 0;    // packed time code of this frame
    uint32_t postureTime = 0; // packed posture time of this frame
};

// Packed time words: the time code (frame in bits 0..9, second 10..15, minute 16..21,
// hour 22..26, frame rate 27..31) and the posture time (hour in bits 0..4, minute
// 5..11, second 12..18, millisecond 19..31). Values are cut to their widths.
uint32_t timeCodeWord(uint32_t hour, uint32_t minute, uint32_t second, uint32_t frame, uint32_t rate);
uint32_t postureTimeWord(uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond);

class StreamClock {
public:
    // `startMilliseconds` is the time of day of frame 0, in milliseconds after midnight.
    StreamClock(double rate, uint64_t startMilliseconds);

    StreamTick tick(uint64_t frame) const;

    // The time code counts frames at a broadcast-like rate: the stream rate, halved
    // until it is at most 30 (a 60 Hz stream has a 30 fps time code). Its rate field
    // has five bits.
    static uint32_t timeCodeRate(double rate);

private:
    double rate_;
    uint64_t startMicroseconds_;
};

} // namespace hostsim
