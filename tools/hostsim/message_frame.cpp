// JSON envelope writing and reassembly.
#include "message_frame.h"

#include "byte_writer.h"

namespace hostsim {
namespace {

// Little-endian; the top byte is widened to uint32_t before the shift by 24 so the shift cannot
// overflow int.
uint32_t readU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

} // namespace

// The envelope is the JSON's length plus 10 bytes: start mark, port, length, text, end mark, so
// "{}" becomes 12 bytes.
std::vector<uint8_t> encodeMessage(const std::string& json)
{
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.u16(0xD4DF);
    out.u16(kMessagePort);
    out.u32(static_cast<uint32_t>(json.size()));
    bytes.insert(bytes.end(), json.begin(), json.end());
    out.u16(0xE4DF);
    return bytes;
}

void MessageReader::append(const uint8_t* data, size_t size, const Handler& handler)
{
    pending_.insert(pending_.end(), data, data + size);
    size_t offset = 0;
    while (pending_.size() - offset >= 2) {
        const uint8_t* p = pending_.data() + offset;
        const size_t available = pending_.size() - offset;
        if (p[0] != 0xDF || p[1] != 0xD4) {
            ++offset;
            continue;
        }
        if (available < 8) break; // the rest of the header is still to come
        const uint32_t length = readU32(p + 4);
        // A wrong port or an oversized length marks a false start: one byte is skipped and the
        // search goes on from the next.
        if ((p[2] | (p[3] << 8)) != kMessagePort || length > kMaxLength) {
            ++offset;
            continue;
        }
        // The whole envelope, text and end mark included, must be buffered before it is checked or
        // handed out.
        if (available < size_t{length} + 10) break;
        if (p[8 + length] != 0xDF || p[9 + length] != 0xE4) {
            ++offset;
            continue;
        }
        handler(std::string(reinterpret_cast<const char*>(p + 8), length));
        offset += size_t{length} + 10;
    }
    // Only consumed or skipped bytes are dropped; an envelope still arriving stays in pending_ for
    // the next call.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace hostsim
