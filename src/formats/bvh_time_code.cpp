// Decoding of the packed time words.
#include "formats/bvh_time_code.h"

namespace Tavelin {
namespace bvh {

namespace {

// Extracts `width` bits starting at bit `first`. For example, first 10 and width 6 shift right by
// 10 and mask with 0x3F. Width must stay below 32, because shifting a 32-bit one by 32 is
// undefined; every call here uses at most 13.
constexpr uint32_t bits(uint32_t word, unsigned first, unsigned width)
{
    return (word >> first) & ((uint32_t{1} << width) - 1);
}

} // namespace

ETVLError decode_time_code(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame, uint32_t* rate,
                           uint32_t word)
{
    // Zero is the only word rejected. Any other word is decoded as is, even one whose fields are
    // out of range, such as minute 63.
    if (word == 0) return TVLError_NoData;
    *hour = bits(word, 22, 5);
    *minute = bits(word, 16, 6);
    *second = bits(word, 10, 6);
    *frame = bits(word, 0, 10);
    *rate = bits(word, 27, 5);
    return TVLError_None;
}

ETVLError decode_time_code(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond, uint32_t word)
{
    *hour = bits(word, 0, 5);
    *minute = bits(word, 5, 7);
    *second = bits(word, 12, 7);
    *millisecond = bits(word, 19, 13);
    return TVLError_None;
}

} // namespace bvh
} // namespace Tavelin
