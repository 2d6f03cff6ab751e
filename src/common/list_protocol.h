// The two-call pattern of every operation that lists handles: a null array asks for the
// count, an array receives the handles.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <cstdint>

namespace Tavelin {

// Null `handles`: with *count 0, writes the number of items; otherwise
// TVLError_BadArgument. Otherwise: `tooSmall` (nothing written) when *count is below the
// number of items; else writes handleOf(item) for each item in order and the number.
template <class Range, class HandleOf>
ETVLError listHandles(const Range& items, uint64_t* handles, uint32_t* count, HandleOf&& handleOf,
                      ETVLError tooSmall = TVLError_BufferTooSmall)
{
    if (!count) return TVLError_BadArgument;
    const auto number = static_cast<uint32_t>(items.size());
    if (!handles) {
        if (*count != 0) return TVLError_BadArgument;
        *count = number;
        return TVLError_None;
    }
    if (*count < number) return tooSmall;
    for (const auto& item : items) *handles++ = handleOf(item);
    *count = number;
    return TVLError_None;
}

} // namespace Tavelin
