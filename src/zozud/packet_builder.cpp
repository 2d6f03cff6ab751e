// Splitting a message into data packets.
#include "zozud/packet_builder.h"

#include <algorithm>
#include <mutex>
#include <random>

namespace zozud {
namespace {

uint32_t firstListId()
{
    // Seeded once from the system's entropy; only the first id of each builder is
    // drawn (the rest count on from it), so one engine behind a mutex is plenty, and it
    // keeps the library's thread-local storage small enough to be loaded at run time.
    static std::mutex kRandomMutex;
    static std::mt19937 kRandomEngine{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> kLPIDGenerator;
    std::lock_guard lock(kRandomMutex);
    return kLPIDGenerator(kRandomEngine);
}

void appendLe(MutableBuffer& buffer, uint64_t value, std::size_t width)
{
    uint8_t field[8];
    for (std::size_t i = 0; i < width; ++i) field[i] = static_cast<uint8_t>(value >> (8 * i));
    buffer.append(field, width);
}

} // namespace

PacketBuilder::PacketBuilder(uint8_t flags) : flags_(flags), nextListId_(firstListId()) {}

std::vector<Buffer> PacketBuilder::build(const Buffer& message, const std::function<uint64_t()>& next_frame_number)
{
    using namespace protocol;
    const std::size_t size = message.size();
    if (size > kMaxMessageBytes) return {};
    const char* data = message.data();
    std::vector<Buffer> packets;
    const uint64_t first = next_frame_number();
    if (size + header_size(first) <= kMaxDatagramBytes - 1) {
        packets.push_back(create_unversal_data_packet(first, data, size, flags_));
        return packets;
    }
    const std::size_t count = (size + kPartPayloadBytes - 1) / kPartPayloadBytes;
    const uint32_t listId = nextListId_++;
    packets.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t offset = index * kPartPayloadBytes;
        const std::size_t length = std::min(kPartPayloadBytes, size - offset);
        MutableBuffer packet =
            create_packet(kTagData, index == 0 ? first : next_frame_number(), kPartHeaderBytes + length, flags_);
        const uint8_t marker = kMarkerPart;
        packet.append(&marker, 1);
        appendLe(packet, listId, 4);
        appendLe(packet, index, 2);
        appendLe(packet, count, 2);
        packet.append(data + offset, length);
        packets.push_back(Buffer(std::move(packet)));
    }
    return packets;
}

} // namespace zozud
