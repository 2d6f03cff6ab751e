// The frame loop of the stream reader.
#include "formats/stream_reader.h"

#include "common/little_endian.h"
#include "formats/frame_reading.h"

namespace Tavelin {

uint32_t StreamReader::readFrame(const uint8_t* data, size_t size) const
{
    if (size <= kMinimumClassifiable) return kWaitForMore;
    const uint16_t word = le::readU16(data);
    // A handful of routes: a linear search beats any map.
    for (const Route& route : routes_)
        if (route.startWord == word) return route.read(data, size);
    return kSkipOneByte;
}

size_t StreamReader::operator()(const uint8_t* data, size_t size)
{
    // Frames that arrive whole (the usual case) are read straight from the received
    // block; only a partial frame is carried over to meet its rest.
    const bool carried = carried_.size() > 0;
    const uint8_t* bytes = data;
    size_t available = size;
    if (carried) {
        carried_.append(data, size);
        bytes = reinterpret_cast<const uint8_t*>(carried_.data());
        available = carried_.size();
    }

    size_t offset = 0;
    size_t skipped = 0;
    while (offset < available) {
        const uint32_t consumed = readFrame(bytes + offset, available - offset);
        if (consumed == kWaitForMore) break;
        skipped += consumed == kSkipOneByte;
        offset += consumed;
    }
    if (offset > available) offset = available;

    if (carried)
        carried_.removeLeft(offset);
    else if (offset < available)
        carried_.append(bytes + offset, available - offset);
    return skipped;
}

} // namespace Tavelin
