// The session protocol's datagrams byte by byte: the header in every frame-number width
// and both tag forms, the fixed handshake, heartbeat and reset messages, data packets,
// the frame counter's wrap, and the short or inconsistent datagrams the readers refuse.
#include "zozud/packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zozud::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes into a MutableBuffer and moves that into a Buffer, the type the readers take.
Buffer bufferOf(const Bytes& bytes)
{
    MutableBuffer buffer;
    buffer.append(bytes.data(), bytes.size());
    return Buffer(std::move(buffer));
}

// Views the buffer's chars as unsigned bytes so results compare directly with Bytes tables such as
// {0xFF, ...}.
Bytes bytesOf(const Buffer& buffer)
{
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
    return Bytes(p, p + buffer.size());
}

// Appends a text after a header table to build the expected bytes of a packet with a payload.
Bytes withText(Bytes bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST(SessionPacketHeader, FrameNumbersTakeTheNarrowestWidthThatHoldsThem)
{
    // Each row pairs a frame number with the whole heartbeat. The lengths 3, 4, 6 and 8 leave 1,
    // 2, 4 and 6 bytes for the number between the flags and the tag. Each pair of rows sits at the
    // two ends of one width.
    const struct {
        uint64_t frameNumber;
        Bytes expected; // a server heartbeat: flags, frame number, 'H'
    } kCases[] = {
        {1, {0x10, 0x01, 0x48}},
        {255, {0x10, 0xFF, 0x48}},
        {256, {0x11, 0x00, 0x01, 0x48}},
        {0xFFFF, {0x11, 0xFF, 0xFF, 0x48}},
        {0x10000, {0x12, 0x00, 0x00, 0x01, 0x00, 0x48}},
        {0xFFFFFFFF, {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x48}},
        {0x100000000, {0x13, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x48}},
        {0xFFFFFFFFFFFF, {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x48}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frameNumber);
        const Buffer heartbeat = create_server_heartbeat(c.frameNumber);
        EXPECT_EQ(bytesOf(heartbeat), c.expected);
        // A heartbeat has no body, so header_size, the datagram's length and bodyOffset all agree.
        EXPECT_EQ(header_size(c.frameNumber), c.expected.size());
        const auto header = read_packet_header(heartbeat);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->frameNumber, c.frameNumber);
        EXPECT_EQ(header->tag, kTagServerHeartbeat);
        EXPECT_EQ(header->bodyOffset, c.expected.size());
    }
}

TEST(SessionPacketHeader, ReadsTheTwoByteTagForm)
{
    const Bytes packet = {0x15, 0x34, 0x12, 0x44, 0x00, 0x00, 'x'}; // width 2, wide tag, server
    const auto header = read_packet_header(bufferOf(packet));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frameNumber, 0x1234u);
    EXPECT_EQ(header->tag, kTagData);
    // bodyOffset 5 is one flags byte, two number bytes and two tag bytes. The byte at offset 5 is
    // the data marker, so only 'x' comes back as data.
    EXPECT_EQ(header->bodyOffset, 5u);
    EXPECT_EQ(bytesOf(get_data_from_unversal_packet(bufferOf(packet))), Bytes{'x'});
}

TEST(SessionPacketHeader, DatagramsShorterThanTheirFlagsSayAreRefused)
{
    // Each datagram ends before the header its flags announce, and every one of the four readers
    // must refuse it. The full server handshake is refused by all four as well; only
    // read_server_handshake reads it.
    const struct {
        const char* name;
        Bytes packet;
    } kRefused[] = {
        {"empty", {}},
        {"flags only", {0x00}},
        {"no tag", {0x00, 0x05}},
        {"two-byte number cut", {0x01, 0x05, 0x00}},
        {"six-byte number cut", {0x13, 1, 2, 3, 4, 5, 6}},
        {"second tag byte missing", {0x04, 0x05, 0x44}},
        {"server handshake", {0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x63, 2, 0, 0, 0, 0}},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read_packet_header(bufferOf(c.packet)));
        EXPECT_FALSE(get_packet_frme_tag(bufferOf(c.packet)));
        EXPECT_FALSE(get_frame_buffer(bufferOf(c.packet)));
        EXPECT_FALSE(get_data_from_unversal_packet(bufferOf(c.packet)));
    }
}

TEST(SessionPacketMessages, FixedMessagesHaveTheirByteLayouts)
{
    // The client heartbeat keeps a one-byte frame number: 0x1A7 is written as 0xA7 alone.
    EXPECT_EQ(bytesOf(create_client_heartbeat(0x1A7)), (Bytes{0x00, 0xA7, 0x68}));
    EXPECT_EQ(bytesOf(create_client_handshake_reply(5, "abc")), (Bytes{0x00, 0x05, 0x63, 0x01, 0x03, 'a', 'b', 'c'}));
    // An empty info writes a zero info-flags byte and nothing after it, whereas "abc" adds flag
    // 0x01, a length of 3 and the text.
    EXPECT_EQ(bytesOf(create_client_handshake_reply(5, "")), (Bytes{0x00, 0x05, 0x63, 0x00}));
    // The two resets differ only in their first byte.
    EXPECT_EQ(bytesOf(create_reset(false)), (Bytes{0x00, 0x00, 0x52}));
    EXPECT_EQ(bytesOf(create_reset(true)), (Bytes{0x10, 0x00, 0x52}));
    // The connection id is written low byte first: 0x0102030405060708 becomes 8, 7, …, 1.
    EXPECT_EQ(bytesOf(create_server_handshake(0x0102030405060708, "")),
              (Bytes{0x70, 8, 7, 6, 5, 4, 3, 2, 1, 0x00, 0x63, 0x02, 0, 0, 0, 0}));
    // Adding info changes the byte at index 11 from 0x02 to 0x03 and appends a length byte and the
    // text.
    EXPECT_EQ(bytesOf(create_server_handshake(9, "hub")),
              (Bytes{0x70, 9, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x03, 0, 0, 0, 0, 0x03, 'h', 'u', 'b'}));
}

TEST(SessionPacketMessages, DataPacketsCarryTheMarkerAndPayload)
{
    const std::string payload = "pose";
    // A data packet puts a 0x00 marker between the header and the payload. With kFlagServer and
    // frame 0x1234, the flags byte becomes 0x11 and the number takes two bytes.
    EXPECT_EQ(bytesOf(create_unversal_data_packet(7, payload.data(), payload.size())),
              withText({0x00, 0x07, 0x44, 0x00}, payload));
    EXPECT_EQ(bytesOf(create_unversal_data_packet(0x1234, payload.data(), payload.size(), kFlagServer)),
              withText({0x11, 0x34, 0x12, 0x44, 0x00}, payload));
    const Buffer empty = create_unversal_data_packet(7, nullptr, 0);
    EXPECT_EQ(bytesOf(empty), (Bytes{0x00, 0x07, 0x44, 0x00}));
    // An empty payload still reads as a valid Buffer of size 0. That differs from the refusals
    // below, which return a false Buffer.
    const Buffer view = get_data_from_unversal_packet(empty);
    EXPECT_TRUE(view);
    EXPECT_EQ(view.size(), 0u);

    const Buffer packet = create_unversal_data_packet(0x10000, payload.data(), payload.size());
    EXPECT_EQ(bytesOf(get_data_from_unversal_packet(packet)), withText({}, payload));
    // get_frame_buffer returns everything after the tag, marker included, while
    // get_data_from_unversal_packet also drops the marker.
    EXPECT_EQ(bytesOf(get_frame_buffer(packet)), withText({0x00}, payload));
    EXPECT_EQ(get_packet_frme_tag(packet), kTagData);
    // Not whole-message data: another tag, or a part marker.
    EXPECT_FALSE(get_data_from_unversal_packet(create_server_heartbeat(3)));
    EXPECT_FALSE(get_data_from_unversal_packet(bufferOf({0x00, 0x07, 0x44, 0x82, 1, 2})));
    // A data tag with no marker byte after it is refused.
    EXPECT_FALSE(get_data_from_unversal_packet(bufferOf({0x00, 0x07, 0x44})));
}

TEST(SessionPacketMessages, InfoTextsAreCutTo255Bytes)
{
    const std::string longInfo(300, 'i');
    const Bytes reply = bytesOf(create_client_handshake_reply(0, longInfo));
    // The reply is five fixed bytes plus 255 text bytes, with the length byte at index 4 reading
    // 255. The handshake is sixteen fixed bytes, the length at index 16, and then the text.
    ASSERT_EQ(reply.size(), 5u + 255u);
    EXPECT_EQ(reply[4], 255);
    const Bytes handshake = bytesOf(create_server_handshake(1, longInfo));
    ASSERT_EQ(handshake.size(), 17u + 255u);
    EXPECT_EQ(handshake[16], 255);
    const auto parsed = read_server_handshake(bufferOf(handshake));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->info, std::string(255, 'i'));
}

TEST(SessionPacketMessages, ServerHandshakesAreReadWithinTheirLength)
{
    // The cases vary the info-flags byte at index 11 and what follows it. A cut field, or a field
    // with no info after it, still reads as empty info. A length past the datagram's end, a
    // missing flags byte, a wrong byte 10 or non-handshake flags are refused.
    const struct {
        const char* name;
        Bytes packet;
        bool isRead;
        std::string info;
    } kCases[] = {
        {"no info", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x02, 0, 0, 0, 0}, true, ""},
        {"info", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x03, 0, 0, 0, 0, 2, 'o', 'k'}, true, "ok"},
        {"info without the field", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x01, 2, 'o', 'k'}, true, "ok"},
        {"field cut short", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x03, 0, 0}, true, ""},
        {"info flag, nothing after the field", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x03, 0, 0, 0, 0}, true, ""},
        {"info longer than the datagram", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x03, 0, 0, 0, 0, 9, 'o'}, false,
         ""},
        {"no info flags", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63}, false, ""},
        {"byte 10 not 'c'", {0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x48, 0x02, 0, 0, 0, 0}, false, ""},
        {"not a handshake", {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x02, 0, 0, 0, 0}, false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = read_server_handshake(bufferOf(c.packet));
        ASSERT_EQ(parsed.has_value(), c.isRead);
        if (parsed) {
            EXPECT_EQ(parsed->info, c.info);
            // Every readable case carries connection id 1 in its eight id bytes.
            EXPECT_EQ(parsed->connectionId, 1u);
        }
    }
}

TEST(SessionPacketMessages, ClientRepliesAreReadWithinTheirLength)
{
    const struct {
        const char* name;
        Bytes packet;
        bool isRead;
        std::string info;
    } kCases[] = {
        {"info", {0x00, 0x05, 0x63, 0x01, 0x03, 'a', 'b', 'c'}, true, "abc"},
        {"no info", {0x00, 0x05, 0x63, 0x00}, true, ""},
        {"wide frame number", {0x01, 0x05, 0x01, 0x63, 0x01, 0x01, 'z'}, true, "z"},
        {"no info flags", {0x00, 0x05, 0x63}, false, ""},
        {"no length", {0x00, 0x05, 0x63, 0x01}, false, ""},
        {"info cut short", {0x00, 0x05, 0x63, 0x01, 0x04, 'a', 'b'}, false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Buffer packet = bufferOf(c.packet);
        // The reply reader starts from a header already read, so a two-byte frame number shifts
        // the info fields and must still be read correctly.
        const auto header = read_packet_header(packet);
        ASSERT_TRUE(header);
        const auto info = read_client_handshake_reply(packet, *header);
        // A missing flags byte, a missing length, or text shorter than its length is refused.
        ASSERT_EQ(info.has_value(), c.isRead);
        if (info) {
            EXPECT_EQ(*info, c.info);
        }
    }
}

TEST(SessionFrameCounter, StartsAtOneAndWrapsPastSixBytesToOne)
{
    // The counter starts at 1. generateFrameNumber advances first and returns the new value, so
    // the first call gives 2.
    FrameCounter counter;
    EXPECT_EQ(counter.current(), 1u);
    EXPECT_EQ(counter.generateFrameNumber(), 2u);
    // From kMaxFrameNumber - 1, the next number is kMaxFrameNumber and the one after wraps to 1,
    // skipping 0. current() follows the wrap.
    FrameCounter nearEnd(kMaxFrameNumber - 1);
    EXPECT_EQ(nearEnd.generateFrameNumber(), kMaxFrameNumber);
    EXPECT_EQ(nearEnd.generateFrameNumber(), 1u);
    EXPECT_EQ(nearEnd.current(), 1u);
}

} // namespace
} // namespace zozud::protocol
