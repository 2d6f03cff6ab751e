// Fuzzes the session protocol's packet readers and the reassembly of split messages:
// each input is a run of datagrams, every one read as both sides would read it, the data
// packets pushed into one peer's assembly; the whole input is also sent as one message
// through the splitter and joined again. Traps when a reader reports a view outside its
// datagram, the assembly holds more than its bounds, or the message does not survive the
// round trip. (One round trip per input, not per datagram: an input of a thousand tiny
// datagrams would otherwise spend nearly all its time splitting and joining them.)
//
// Input layout: datagrams one after the other, each a two-byte little-endian length and
// that many bytes (fewer at the end of the input).
#include "zozud/packet.h"
#include "zozud/packet_assembly.h"
#include "zozud/packet_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace zozud;

namespace {

void check(bool condition)
{
    if (!condition) __builtin_trap();
}

Buffer copyOf(const uint8_t* data, std::size_t size)
{
    MutableBuffer buffer;
    buffer.append(data, size);
    return Buffer(std::move(buffer));
}

void readAsBothSides(const Buffer& datagram, PacketAssembly& assembly, uint64_t now_ms)
{
    using namespace protocol;
    const auto header = read_packet_header(datagram);
    const Buffer body = get_frame_buffer(datagram);
    check(header.has_value() == static_cast<bool>(body));
    if (header) {
        check(header->bodyOffset <= datagram.size());
        check(body.size() == datagram.size() - header->bodyOffset);
        check(get_packet_frme_tag(datagram) == header->tag);
        if (const auto info = read_client_handshake_reply(datagram, *header)) check(info->size() <= kMaxInfoBytes);
        if (const Buffer payload = get_data_from_unversal_packet(datagram)) check(payload.size() < datagram.size());
        if (header->tag == kTagData) assembly.push(body, now_ms);
    }
    if (const auto handshake = read_server_handshake(datagram)) check(handshake->info.size() <= kMaxInfoBytes);
    check(assembly.bytesInAssembly() <= kMaxMessageBytes);
    check(assembly.readyCount() <= PacketAssembly::kMaxReadyMessages);
    while (const auto message = assembly.fetch()) check(message->size() <= kMaxMessageBytes);
}

void roundTrip(const Buffer& message)
{
    PacketBuilder builder(protocol::kFlagServer);
    protocol::FrameCounter counter(static_cast<uint64_t>(message.size()) * 977);
    PacketAssembly assembly;
    const auto packets = builder.build(message, [&] { return counter.generateFrameNumber(); });
    check(!packets.empty());
    for (const Buffer& packet : packets) {
        check(packet.size() <= protocol::kMaxDatagramBytes);
        assembly.push(protocol::get_frame_buffer(packet), 0);
    }
    const auto joined = assembly.fetch();
    check(joined.has_value() && joined->size() == message.size());
    check(message.size() == 0 || std::memcmp(joined->data(), message.data(), message.size()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PacketAssembly assembly(50);
    uint64_t now_ms = 0;
    std::size_t position = 0;
    while (position + 2 <= size) {
        const std::size_t announced = std::size_t{data[position]} | (std::size_t{data[position + 1]} << 8);
        position += 2;
        const std::size_t length = std::min(announced, size - position);
        const Buffer datagram = copyOf(data + position, length);
        position += length;
        readAsBothSides(datagram, assembly, now_ms);
        now_ms += 10;
    }
    roundTrip(copyOf(data, size));
    return 0;
}
