// The session protocol's datagrams: the common header (flags, frame number, tag), the
// fixed messages of the handshake, heartbeats and reset, data packets, and the frame
// counter. Every reader takes a whole datagram and checks each length before it reads.
//
// Header: flags (1 byte), frame number (1, 2, 4 or 6 bytes little-endian, by the width
// code in flags bits 0-1), tag (1 byte, or 2 little-endian when flags bit 2 is set).
// Flags bit 4 marks a server's packet; bits 5 and 6 together, with bit 4, only the
// server handshake, which has a layout of its own.
#pragma once

#include "zozud/base/buffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zozud::protocol {

constexpr uint8_t kFlagWidthMask = 0x03;
constexpr uint8_t kFlagWideTag = 0x04;
constexpr uint8_t kFlagServer = 0x10;
constexpr uint8_t kFlagHandshake = 0x60;
// Every flag a sender may set besides the direction bit.
constexpr uint8_t kFlagFormatMask = kFlagWidthMask | kFlagWideTag;

constexpr uint16_t kTagData = 0x44;            // 'D' both ways: part marker, payload
constexpr uint16_t kTagServerHeartbeat = 0x48; // 'H'
constexpr uint16_t kTagReset = 0x52;           // 'R' both ways: the sender is closing
constexpr uint16_t kTagClientHandshake = 0x63; // 'c': the client's handshake reply
constexpr uint16_t kTagClientHeartbeat = 0x68; // 'h'

// Part markers, the first body byte of a data packet.
constexpr uint8_t kMarkerWhole = 0x00; // the payload is a whole message
constexpr uint8_t kMarkerPart = 0x82;  // one part of a longer message (see PacketBuilder)

// A data packet carries at most 1282 bytes, so a single-part payload is 1281 - H bytes
// for a header of H bytes.
constexpr std::size_t kMaxDatagramBytes = 1282;
// Info texts travel with a one-byte length.
constexpr std::size_t kMaxInfoBytes = 255;
// Frame numbers stay within six bytes.
constexpr uint64_t kMaxFrameNumber = 0xFFFFFFFFFFFF;

// Bytes of the frame-number field for n: 1 below 256, 2 below 0x10000, 4 below 2^32, 6.
std::size_t frame_number_width(uint64_t frame_number);
// Flags bits 0-1 for that width: 0, 1, 2 or 3.
uint8_t frame_number_width_code(uint64_t frame_number);
// The header a sender writes for n: flags, frame number, one-byte tag.
std::size_t header_size(uint64_t frame_number);

struct PacketHeader {
    uint8_t flags = 0;
    uint64_t frameNumber = 0;
    uint16_t tag = 0;
    std::size_t bodyOffset = 0; // first byte after the tag; may equal the datagram's size
};

// The header of a datagram; none when it is shorter than its flags say or is the server
// handshake (which has no such header).
std::optional<PacketHeader> read_packet_header(const Buffer& packet);

// A packet of header only: flags (the width code of `frame_number` with `flags`), the
// frame number (its low six bytes) and a one-byte tag; room for `body_reserve` more bytes.
MutableBuffer create_packet(uint16_t tag, uint64_t frame_number, std::size_t body_reserve, uint8_t flags = 0);
// The tag of a packet; none when the header cannot be read.
std::optional<uint16_t> get_packet_frme_tag(const Buffer& packet);
// A view of the bytes after the tag (no copy); an empty Buffer when the header cannot be
// read.
Buffer get_frame_buffer(const Buffer& packet);

// A data packet holding a whole message: header with tag 'D', marker 0, the payload.
Buffer create_unversal_data_packet(uint64_t frame_number, const void* payload, std::size_t length, uint8_t flags = 0);
// The payload view of a data packet holding a whole message; an empty Buffer for any
// other packet (another tag, a part, a short datagram).
Buffer get_data_from_unversal_packet(const Buffer& packet);

// The fixed messages.
// Client heartbeat: 0x00, the counter's low byte, 'h'.
Buffer create_client_heartbeat(uint64_t counter);
// Client handshake reply: 0x00, the counter's low byte, 'c', then 0x01, length and the
// info bytes, or a single 0x00 without info. Info past 255 bytes is cut off.
Buffer create_client_handshake_reply(uint64_t counter, const std::string& info);
// Server handshake: 0x70, connection id (8 bytes), 0x00, 'c', info flags (3 with info,
// 2 without), four zero bytes, then with info its length and bytes. Info past 255 bytes
// is cut off.
Buffer create_server_handshake(uint64_t connection_id, const std::string& info);
// Server heartbeat: header with the server flag, `frame_number` and 'H'.
Buffer create_server_heartbeat(uint64_t frame_number);
// Reset: 0x00 0x00 'R' from a client, 0x10 0x00 'R' from the server.
Buffer create_reset(bool is_from_server);

struct ServerHandshake {
    uint64_t connectionId = 0;
    std::string info;
};

// A server handshake; none when the datagram is not one, is too short for its info flags,
// or announces more info bytes than it holds. A missing four-byte field ends the reading
// with no info, as it always has.
std::optional<ServerHandshake> read_server_handshake(const Buffer& packet);
// The info text of a client handshake reply whose header is `header`; none when the info
// flags are missing or the info is shorter than its length byte.
std::optional<std::string> read_client_handshake_reply(const Buffer& packet, const PacketHeader& header);

// At most the first 255 bytes of `text`.
std::string limit_info(std::string text);

// Loop thread; owned by its engine. Frame numbers for one sender: starts at 1; each new
// number is one more, and a number past six bytes starts again at 1.
class FrameCounter {
public:
    explicit FrameCounter(uint64_t current = 1) : current_(current) {}
    uint64_t generateFrameNumber();
    uint64_t current() const { return current_; }

private:
    uint64_t current_;
};

} // namespace zozud::protocol
