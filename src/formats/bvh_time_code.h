// Decoding of the two packed 32-bit time words that skeleton and calc frames carry.
// Pure functions; any thread.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <cstdint>

namespace Tavelin {
namespace bvh {

// Time-code word: frame in bits 0..9, second 10..15, minute 16..21, hour 22..26, rate
// 27..31. A zero word means the host sent no time code: returns TVLError_NoData and
// writes nothing. Otherwise writes all five and returns TVLError_None. Every pointer must
// be valid.
ETVLError decode_time_code(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame, uint32_t* rate,
                           uint32_t word);

// Posture-time word: hour in bits 0..4, minute 5..11, second 12..18, millisecond 19..31.
// Zero is a valid time (midnight), so this always writes all four and returns
// TVLError_None. Every pointer must be valid.
ETVLError decode_time_code(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond, uint32_t word);

} // namespace bvh
} // namespace Tavelin
