// Tracker frame layout (little-endian, 40 + 44 * N bytes): token FF AA at 0, the record
// count N at 6, the time as a double at 16, token FF BB at 32, then N records of 44
// bytes from 36: device id, position (3 floats), 16 bytes of zeros, Euler angles
// (3 floats). Four bytes of zeros close the frame. Fields not named here are zero.
#include "tracker_frame.h"

#include "byte_writer.h"

#include <cstring>

namespace hostsim {

std::vector<uint8_t> encodeTrackerFrame(const TrackerFrame& frame)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(40 + 44 * frame.records.size());
    ByteWriter out(bytes);
    uint64_t timeBits = 0;
    static_assert(sizeof timeBits == sizeof frame.time, "IEEE-754 double");
    std::memcpy(&timeBits, &frame.time, sizeof timeBits);

    out.u16(0xAAFF);
    out.zeros(4);
    out.u16(static_cast<uint16_t>(frame.records.size()));
    out.zeros(8);
    out.u32(static_cast<uint32_t>(timeBits));
    out.u32(static_cast<uint32_t>(timeBits >> 32));
    out.zeros(8);
    out.u16(0xBBFF);
    out.zeros(2);
    for (const TrackerRecord& record : frame.records) {
        out.i32(record.devId);
        for (float v : record.position) out.f32(v);
        out.zeros(16);
        for (float v : record.euler) out.f32(v);
    }
    out.zeros(4);
    return bytes;
}

} // namespace hostsim
