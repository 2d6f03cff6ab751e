// What every frame reader answers, and the largest frame any reader waits for.
//
// A reader is handed the pending bytes of the stream, starting where a frame may start,
// and answers with the number of bytes it consumed: kWaitForMore when the frame is not
// complete yet, kSkipOneByte when no frame of its kind starts here, otherwise the length
// of the one frame it read. Readers never read past the bytes they are given.
//
// Every frame kind announces its own length in its header. A corrupt length must
// neither stall the stream (waiting for bytes that never come) nor grow the reassembly
// buffer without bound, so a frame that announces more than kMaxFrameBytes is treated
// as garbage: the reader skips one byte and searches on. 4 MiB is far above any real
// frame (a skeleton frame of 60 joints with rigid bodies is a few kilobytes; JSON
// messages are small), and far below what would strain memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavelin {

constexpr uint32_t kWaitForMore = 0;
constexpr uint32_t kSkipOneByte = 1;

constexpr size_t kMaxFrameBytes = size_t{4} << 20;

} // namespace Tavelin
