// Writing and reading the session protocol's datagrams.
#include "zozud/packet.h"

#include "common/little_endian.h"

namespace zozud::protocol {
namespace {

const uint8_t* bytes(const Buffer& buffer) { return reinterpret_cast<const uint8_t*>(buffer.data()); }

void appendByte(MutableBuffer& buffer, uint8_t value) { buffer.append(&value, 1); }

// Writes the number little-endian, low byte first, in only as many bytes as its width code says.
// For example, 0x1234 gives width 2 and the bytes 0x34 0x12.
void appendFrameNumber(MutableBuffer& buffer, uint64_t frame_number)
{
    const std::size_t width = frame_number_width(frame_number);
    uint8_t field[8];
    for (std::size_t i = 0; i < width; ++i) field[i] = static_cast<uint8_t>(frame_number >> (8 * i));
    buffer.append(field, width);
}

// Maps the 2-bit width code to a byte count. The largest code holds six bytes, so only the low 48
// bits of a number are ever written.
constexpr std::size_t kWidthOfCode[4] = {1, 2, 4, 6};

// Byte offsets in the server handshake.
constexpr std::size_t kHandshakeTagOffset = 10;
constexpr std::size_t kHandshakeInfoFlagsOffset = 11;
constexpr uint8_t kInfoHasText = 0x01;
constexpr uint8_t kInfoHasField = 0x02;
constexpr std::size_t kInfoFieldBytes = 4;

} // namespace

std::size_t frame_number_width(uint64_t frame_number) { return kWidthOfCode[frame_number_width_code(frame_number)]; }

// 255 gives code 0 (one byte), 256 gives code 1 (two bytes), 70000 gives code 2 (four bytes), and
// 2^32 or more gives code 3.
uint8_t frame_number_width_code(uint64_t frame_number)
{
    if (frame_number < 0x100) return 0;
    if (frame_number < 0x10000) return 1;
    if (frame_number < 0x100000000) return 2;
    return 3;
}

// The flag byte, the frame number and one tag byte. For example, frame 300 gives 1 + 2 + 1 = 4.
std::size_t header_size(uint64_t frame_number) { return 1 + frame_number_width(frame_number) + 1; }

// Handshake-flagged packets are refused because the server handshake has its own layout. The width
// comes from the flag byte's low bits and the tag takes two bytes when kFlagWideTag is set. The
// size check makes sure every header byte is present, but the body may be empty (bodyOffset equal
// to size).
std::optional<PacketHeader> read_packet_header(const Buffer& packet)
{
    const std::size_t size = packet.size();
    if (size < 1) return std::nullopt;
    const uint8_t* p = bytes(packet);
    PacketHeader header;
    header.flags = p[0];
    if ((header.flags & kFlagHandshake) == kFlagHandshake) return std::nullopt;
    const std::size_t width = kWidthOfCode[header.flags & kFlagWidthMask];
    const std::size_t tagWidth = (header.flags & kFlagWideTag) ? 2 : 1;
    if (size < 1 + width + tagWidth) return std::nullopt;
    for (std::size_t i = 0; i < width; ++i) header.frameNumber |= uint64_t{p[1 + i]} << (8 * i);
    header.tag = tagWidth == 2 ? Tavelin::le::readU16(p + 1 + width) : p[1 + width];
    header.bodyOffset = 1 + width + tagWidth;
    return header;
}

// The bits under kFlagFormatMask are cleared and the width code is put there. Only the tag's low
// byte is written.
MutableBuffer create_packet(uint16_t tag, uint64_t frame_number, std::size_t body_reserve, uint8_t flags)
{
    // Masking comes before the width is chosen, so the width code matches the value actually
    // written.
    frame_number &= kMaxFrameNumber;
    MutableBuffer packet;
    packet.reserve(header_size(frame_number) + body_reserve);
    appendByte(packet, static_cast<uint8_t>((flags & ~kFlagFormatMask) | frame_number_width_code(frame_number)));
    appendFrameNumber(packet, frame_number);
    appendByte(packet, static_cast<uint8_t>(tag));
    return packet;
}

std::optional<uint16_t> get_packet_frme_tag(const Buffer& packet)
{
    const auto header = read_packet_header(packet);
    if (!header) return std::nullopt;
    return header->tag;
}

Buffer get_frame_buffer(const Buffer& packet)
{
    const auto header = read_packet_header(packet);
    if (!header) return Buffer();
    return packet[header->bodyOffset];
}

// The layout is header, kMarkerWhole, then the payload. A zero length gives a packet with the
// marker only.
Buffer create_unversal_data_packet(uint64_t frame_number, const void* payload, std::size_t length, uint8_t flags)
{
    MutableBuffer packet = create_packet(kTagData, frame_number, 1 + length, flags);
    appendByte(packet, kMarkerWhole);
    if (length > 0) packet.append(payload, length);
    return Buffer(std::move(packet));
}

// An empty Buffer stands for a wrong tag, no body byte, or a marker other than whole, and also for
// an empty payload.
Buffer get_data_from_unversal_packet(const Buffer& packet)
{
    const auto header = read_packet_header(packet);
    if (!header || header->tag != kTagData || packet.size() <= header->bodyOffset) return Buffer();
    if (bytes(packet)[header->bodyOffset] != kMarkerWhole) return Buffer();
    return packet[header->bodyOffset + 1];
}

// A fixed three-byte packet: flags 0 (width code 0), only the counter's low byte, then the tag.
// For example, counter 300 is sent as 44.
Buffer create_client_heartbeat(uint64_t counter)
{
    const uint8_t message[] = {0x00, static_cast<uint8_t>(counter), kTagClientHeartbeat};
    MutableBuffer packet;
    packet.append(message, sizeof message);
    return Buffer(std::move(packet));
}

// Empty text gives a single zero flag byte. Otherwise the length byte fits because limit_info has
// cut the text to kMaxInfoBytes.
Buffer create_client_handshake_reply(uint64_t counter, const std::string& info)
{
    const std::string text = limit_info(info);
    const uint8_t head[] = {0x00, static_cast<uint8_t>(counter), kTagClientHandshake};
    MutableBuffer packet;
    packet.reserve(sizeof head + 2 + text.size());
    packet.append(head, sizeof head);
    if (text.empty()) {
        appendByte(packet, 0x00);
    } else {
        appendByte(packet, kInfoHasText);
        appendByte(packet, static_cast<uint8_t>(text.size()));
        packet.append(text.data(), text.size());
    }
    return Buffer(std::move(packet));
}

// The layout is: flag byte, 8-byte little-endian connection id at 1, a zero at 9, the tag at 10,
// info flags at 11, a zeroed 4-byte field, then an optional length byte and text.
Buffer create_server_handshake(uint64_t connection_id, const std::string& info)
{
    const std::string text = limit_info(info);
    MutableBuffer packet;
    packet.reserve(12 + kInfoFieldBytes + 1 + text.size());
    appendByte(packet, kFlagServer | kFlagHandshake);
    uint8_t id[8];
    for (int i = 0; i < 8; ++i) id[i] = static_cast<uint8_t>(connection_id >> (8 * i));
    packet.append(id, sizeof id);
    appendByte(packet, 0x00);
    appendByte(packet, kTagClientHandshake);
    appendByte(packet, static_cast<uint8_t>(kInfoHasField | (text.empty() ? 0 : kInfoHasText)));
    const uint8_t field[kInfoFieldBytes] = {};
    packet.append(field, sizeof field);
    if (!text.empty()) {
        appendByte(packet, static_cast<uint8_t>(text.size()));
        packet.append(text.data(), text.size());
    }
    return Buffer(std::move(packet));
}

Buffer create_server_heartbeat(uint64_t frame_number)
{
    return Buffer(create_packet(kTagServerHeartbeat, frame_number, 0, kFlagServer));
}

// Three bytes, with frame number 0 in one byte; only the server flag differs by sender.
Buffer create_reset(bool is_from_server)
{
    const uint8_t message[] = {static_cast<uint8_t>(is_from_server ? kFlagServer : 0x00), 0x00, kTagReset};
    MutableBuffer packet;
    packet.append(message, sizeof message);
    return Buffer(std::move(packet));
}

// At least 12 bytes are needed, through the info flags. A cut-off info field still gives the id
// with empty info, as does a text flag with no length byte left; a cut-off text gives nullopt.
std::optional<ServerHandshake> read_server_handshake(const Buffer& packet)
{
    const std::size_t size = packet.size();
    if (size <= kHandshakeInfoFlagsOffset) return std::nullopt;
    const uint8_t* p = bytes(packet);
    if ((p[0] & (kFlagServer | kFlagHandshake)) != (kFlagServer | kFlagHandshake)) return std::nullopt;
    if (p[kHandshakeTagOffset] != kTagClientHandshake) return std::nullopt;
    ServerHandshake handshake;
    handshake.connectionId = Tavelin::le::readU64(p + 1);
    const uint8_t infoFlags = p[kHandshakeInfoFlagsOffset];
    std::size_t position = kHandshakeInfoFlagsOffset + 1;
    if (infoFlags & kInfoHasField) {
        if (size - position < kInfoFieldBytes) return handshake;
        position += kInfoFieldBytes;
    }
    if ((infoFlags & kInfoHasText) && position < size) {
        const std::size_t length = p[position++];
        if (size - position < length) return std::nullopt;
        handshake.info.assign(reinterpret_cast<const char*>(p + position), length);
    }
    return handshake;
}

// At least one body byte, the info flags, is needed. Without the text flag the reply carries empty
// info.
std::optional<std::string> read_client_handshake_reply(const Buffer& packet, const PacketHeader& header)
{
    const std::size_t size = packet.size();
    if (header.bodyOffset >= size) return std::nullopt;
    const uint8_t* p = bytes(packet);
    std::size_t position = header.bodyOffset;
    const uint8_t infoFlags = p[position++];
    if (!(infoFlags & kInfoHasText)) return std::string();
    if (position >= size) return std::nullopt;
    const std::size_t length = p[position++];
    if (size - position < length) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p + position), length);
}

// Cuts by bytes, not characters.
std::string limit_info(std::string text)
{
    if (text.size() > kMaxInfoBytes) text.resize(kMaxInfoBytes);
    return text;
}

// After kMaxFrameNumber the next number is 1, so a wrapped counter never gives 0.
uint64_t FrameCounter::generateFrameNumber()
{
    current_ = current_ >= kMaxFrameNumber ? 1 : current_ + 1;
    return current_;
}

} // namespace zozud::protocol
