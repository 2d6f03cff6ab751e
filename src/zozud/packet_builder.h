// Framing one message as data packets: whole when it fits one datagram, otherwise split
// into numbered parts that PacketAssembly joins again.
//
// A part: header (tag 'D'), marker 0x82, part-list id (4 bytes), part index (2 bytes),
// part count (2 bytes), then at most kPartPayloadBytes of the message, all little-endian.
// Every part but the last carries exactly kPartPayloadBytes, so no part exceeds the
// 1282-byte datagram whatever the width of its frame number. Parts go out in index order,
// each with a frame number of its own; a message has at least two parts.
#pragma once

#include "zozud/base/buffer.h"
#include "zozud/packet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zozud {

namespace protocol {

constexpr std::size_t kPartHeaderBytes = 1 + 4 + 2 + 2;
// The longest header a sender writes: flags, a six-byte frame number, a one-byte tag.
constexpr std::size_t kMaxSenderHeaderBytes = 1 + 6 + 1;
constexpr std::size_t kPartPayloadBytes = kMaxDatagramBytes - kMaxSenderHeaderBytes - kPartHeaderBytes;
// The longest message either side sends or reassembles.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
constexpr std::size_t kMaxParts = (kMaxMessageBytes + kPartPayloadBytes - 1) / kPartPayloadBytes;

} // namespace protocol

// Loop thread of the sender; owned by the facade that sends. Each multi-part message gets
// the next part-list id; the first is random, so a restarted sender's parts do not join
// a message that a receiver still holds from before.
class PacketBuilder {
public:
    // `flags`: 0 for a client's packets, the server flag for a server's.
    explicit PacketBuilder(uint8_t flags);

    // The datagrams that carry `message`, in sending order, each framed with a frame
    // number from `next_frame_number`. Empty when the message exceeds kMaxMessageBytes.
    std::vector<Buffer> build(const Buffer& message, const std::function<uint64_t()>& next_frame_number);

private:
    uint8_t flags_;
    uint32_t nextListId_;
};

} // namespace zozud
