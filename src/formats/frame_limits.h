// The largest frame of any kind the stream reader will wait for.
//
// Every frame kind announces its own length in its header. A corrupt length must
// neither stall the stream (waiting for bytes that never come) nor grow the reassembly
// buffer without bound, so a frame that announces more than this is treated as garbage:
// the reader skips one byte and searches on. 4 MiB is far above any real frame (a
// skeleton frame of 60 joints with rigid bodies is a few kilobytes; JSON messages are
// small), and far below what would strain memory.
#pragma once

#include <cstddef>

namespace Tavelin {

constexpr size_t kMaxFrameBytes = size_t{4} << 20;

} // namespace Tavelin
