// Time words from the frame number, in whole microseconds so that frame n of a 60 Hz
// stream never lands a rounding error short of the next millisecond.
#include "stream_clock.h"

#include <cmath>

namespace hostsim {
namespace {

// Times of day wrap here, so a stream that runs past midnight starts again from hour 0 instead of
// overflowing the 5-bit hour field.
constexpr uint64_t kMicrosecondsPerDay = 86'400'000'000ull;

} // namespace

uint32_t timeCodeWord(uint32_t hour, uint32_t minute, uint32_t second, uint32_t frame, uint32_t rate)
{
    // Each field is masked before it is shifted, so an oversized value cannot spill into its
    // neighbour. For example, frame 1030 keeps only 1030 & 0x3FF = 6.
    return (frame & 0x3FF) | ((second & 0x3F) << 10) | ((minute & 0x3F) << 16) | ((hour & 0x1F) << 22) |
           ((rate & 0x1F) << 27);
}

uint32_t postureTimeWord(uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond)
{
    return (hour & 0x1F) | ((minute & 0x7F) << 5) | ((second & 0x7F) << 12) | ((millisecond & 0x1FFF) << 19);
}

// The start is held in microseconds so that the elapsed time in `tick` adds to it with no further
// rounding.
StreamClock::StreamClock(double rate, uint64_t startMilliseconds)
    : rate_(rate), startMicroseconds_(startMilliseconds * 1000)
{
}

uint32_t StreamClock::timeCodeRate(double rate)
{
    // The rate is halved, rounding up, until it is at most 30: 60 gives 30, 120 gives 60 and then
    // 30, and 100 gives 50 and then 25. A rate that rounds to 0 becomes 1.
    auto value = static_cast<uint32_t>(std::lround(rate));
    while (value > 30) value = (value + 1) / 2;
    return value == 0 ? 1 : value;
}

StreamTick StreamClock::tick(uint64_t frame) const
{
    StreamTick tick;
    tick.frame = frame;
    tick.period = 1.0 / rate_;
    tick.seconds = static_cast<double>(frame) / rate_;
    // Elapsed time is rounded to whole microseconds. At 60 Hz, frame 1 is 16667 µs and frame 60 is
    // exactly 1,000,000.
    const auto elapsed = static_cast<uint64_t>(std::llround(static_cast<double>(frame) * 1e6 / rate_));
    const uint64_t now = (startMicroseconds_ + elapsed) % kMicrosecondsPerDay;
    const auto hour = static_cast<uint32_t>(now / 3'600'000'000ull);
    const auto minute = static_cast<uint32_t>(now / 60'000'000ull % 60);
    const auto second = static_cast<uint32_t>(now / 1'000'000ull % 60);
    const uint64_t withinSecond = now % 1'000'000ull;
    const uint32_t tcRate = timeCodeRate(rate_);
    // The time-code frame is the fraction of the second scaled to the time-code rate, truncated.
    // At 60 Hz, frame 3 is 50000 µs, and 50000 × 30 / 1,000,000 = 1.5, which becomes frame 1.
    tick.timeCode =
        timeCodeWord(hour, minute, second, static_cast<uint32_t>(withinSecond * tcRate / 1'000'000ull), tcRate);
    // Milliseconds are truncated, not rounded: 16667 µs gives 16.
    tick.postureTime = postureTimeWord(hour, minute, second, static_cast<uint32_t>(withinSecond / 1000));
    return tick;
}

} // namespace hostsim
