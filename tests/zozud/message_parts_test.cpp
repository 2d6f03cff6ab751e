// Long messages split into parts and joined again: one, two and many parts arrive whole;
// a lost, repeated, reordered or stale part drops its message and no other; malformed
// parts are dropped; and one peer can make the assembly hold only a bounded amount.
#include "zozud/packet_assembly.h"
#include "zozud/packet_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zozud {
namespace {

using protocol::kMaxMessageBytes;
using protocol::kPartPayloadBytes;

// Copies the bytes as they are, embedded zeros included, so a comparison with pattern() checks
// every byte.
std::string textOf(const Buffer& buffer) { return std::string(buffer.data(), buffer.size()); }

std::string pattern(std::size_t size, char seed = 'a')
{
    std::string text(size, '\0');
    // Letters step by 7 modulo 26 from the seed: for seed 'a', i = 0 gives 'a', i = 1 gives 'h'
    // and i = 4 gives (28 % 26) = 2, 'c'. The i / 251 term shifts the cycle by one every 251
    // bytes, so the text does not repeat with a period of 26, and a part joined at the wrong
    // offset is unlikely to match.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
    return text;
}

// Frames messages as a server would, with a counter that starts wherever a test wants.
struct Sender {
    explicit Sender(uint64_t first_frame = 1) : counter(first_frame) {}

    std::vector<Buffer> frame(const std::string& message)
    {
        // Every frame number comes from this Sender's counter, so successive frame() calls on one
        // Sender continue one sequence rather than restarting it; the interleaving test relies on
        // that.
        return builder.build(Buffer(message), [this] { return counter.generateFrameNumber(); });
    }

    PacketBuilder builder{protocol::kFlagServer};
    protocol::FrameCounter counter;
};

// Delivers datagrams to an assembly as the facades do, and collects what comes out.
struct Receiver {
    void receive(const Buffer& datagram, uint64_t now_ms = 0)
    {
        // The assembly is given only what get_frame_buffer returns, the same kind of body that
        // part() builds by hand. Fetching is drained after every push because any single push may
        // complete a message.
        assembly.push(protocol::get_frame_buffer(datagram), now_ms);
        while (const auto message = assembly.fetch()) messages.push_back(textOf(*message));
    }

    PacketAssembly assembly;
    std::vector<std::string> messages;
};

TEST(MessageParts, MessagesOfOneTwoAndManyPartsArriveWhole)
{
    const struct {
        const char* name;
        // Each boundary pair differs by one byte: the first size still yields one datagram, the
        // next yields two. Moving the first frame to 0x10000 lowers that boundary by three bytes,
        // from 1281 - 3 to 1281 - 6.
        uint64_t firstFrame; // decides the header width of the first datagram
        std::size_t size;
        // Datagrams expected for the size; the last case rounds up, so 2 * kPartPayloadBytes + 1
        // bytes would need 3.
        std::size_t datagrams;
    } kCases[] = {
        {"empty", 1, 0, 1},
        {"largest single, one-byte frame numbers", 1, 1281 - 3, 1},
        {"one byte more", 1, 1281 - 2, 2},
        {"largest single, four-byte frame numbers", 0x10000, 1281 - 6, 1},
        {"one byte more, four-byte frame numbers", 0x10000, 1281 - 5, 2},
        {"two full parts", 1, 2 * kPartPayloadBytes, 2},
        {"three parts, last of one byte", 1, 2 * kPartPayloadBytes + 1, 3},
        {"frame numbers widen mid-message", 250, 20 * kPartPayloadBytes + 5, 21},
        {"the largest message", 1, kMaxMessageBytes, (kMaxMessageBytes + kPartPayloadBytes - 1) / kPartPayloadBytes},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Sender sender(c.firstFrame - 1);
        Receiver receiver;
        const std::string message = pattern(c.size);
        const auto datagrams = sender.frame(message);
        ASSERT_EQ(datagrams.size(), c.datagrams);
        for (const Buffer& datagram : datagrams) {
            EXPECT_LE(datagram.size(), protocol::kMaxDatagramBytes);
            EXPECT_EQ(datagram.data()[0] & protocol::kFlagServer, protocol::kFlagServer);
            receiver.receive(datagram);
        }
        ASSERT_EQ(receiver.messages.size(), 1u);
        EXPECT_EQ(receiver.messages[0], message);
        // Once the message is fetched the assembly holds no payload, so a finished message leaves
        // nothing behind.
        EXPECT_EQ(receiver.assembly.bytesInAssembly(), 0u);
    }
}

TEST(MessageParts, MessagesLongerThanTheLimitAreNotFramed)
{
    Sender sender;
    EXPECT_TRUE(sender.frame(pattern(kMaxMessageBytes + 1)).empty());
}

TEST(MessageParts, AFaultyPartDropsItsMessageAndTheNextArrivesWhole)
{
    // Each case sends the four parts of a message in the given order (indexes), then a
    // second message in full.
    const struct {
        const char* name;
        std::vector<int> order;
    } kCases[] = {
        {"middle part lost", {0, 1, 3}},
        {"first part lost", {1, 2, 3}},
        {"last part lost", {0, 1, 2}},
        {"part repeated", {0, 1, 1, 2, 3}},
        {"first part repeated", {0, 0, 1, 2, 3}},
        {"parts swapped", {0, 2, 1, 3}},
        {"reversed", {3, 2, 1, 0}},
        {"whole message sent twice over", {0, 1, 2, 3, 0, 1, 2, 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Sender sender;
        Receiver receiver;
        const std::string first = pattern(3 * kPartPayloadBytes + 10, 'a');
        const std::string second = pattern(2 * kPartPayloadBytes + 99, 'k');
        const auto parts = sender.frame(first);
        ASSERT_EQ(parts.size(), 4u);
        // Indexes name positions in the four framed parts; a missing index models loss, and a
        // repeated one models a duplicate.
        for (int index : c.order) receiver.receive(parts[static_cast<std::size_t>(index)]);
        // Only the case that sends all four parts twice completes the first message, and it is
        // counted once: the resent copy does not deliver it again.
        const bool isDeliveredOnce = c.order == std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3};
        EXPECT_EQ(receiver.messages.size(), isDeliveredOnce ? 1u : 0u);
        // The second message comes from the same Sender, so its frame numbers follow the first
        // message's, whatever state the faulty parts left behind.
        for (const Buffer& part : sender.frame(second)) receiver.receive(part);
        ASSERT_FALSE(receiver.messages.empty());
        EXPECT_EQ(receiver.messages.back(), second);
        EXPECT_EQ(receiver.assembly.bytesInAssembly(), 0u);
    }
}

TEST(MessageParts, InterleavedMessagesDropTheInterruptedOne)
{
    Sender sender;
    Receiver receiver;
    const auto a = sender.frame(pattern(2 * kPartPayloadBytes + 1, 'a'));
    const auto b = sender.frame(pattern(2 * kPartPayloadBytes + 2, 'b'));
    receiver.receive(a[0]);
    for (const Buffer& part : b) receiver.receive(part);
    // a's first part arrives before all of b and its other parts after b, so a is dropped while b
    // is delivered whole.
    receiver.receive(a[1]);
    receiver.receive(a[2]);
    ASSERT_EQ(receiver.messages.size(), 1u);
    EXPECT_EQ(receiver.messages[0], pattern(2 * kPartPayloadBytes + 2, 'b'));
}

TEST(MessageParts, AMessageOlderThanTheAgeLimitIsDropped)
{
    Sender sender;
    // The age limit is 100 ms. Part 0 lands at 1000 and part 1 at 1050, still inside it; part 2 at
    // 1101 is 101 ms after the first part, so the whole message is dropped even though that part
    // would complete it.
    PacketAssembly assembly(100);
    const auto parts = sender.frame(pattern(2 * kPartPayloadBytes + 1));
    assembly.push(protocol::get_frame_buffer(parts[0]), 1000);
    assembly.push(protocol::get_frame_buffer(parts[1]), 1050);
    // Only payload is counted: two full parts give exactly 2 * kPartPayloadBytes, with no header
    // bytes.
    EXPECT_EQ(assembly.bytesInAssembly(), 2 * kPartPayloadBytes);
    assembly.push(protocol::get_frame_buffer(parts[2]), 1101);
    EXPECT_FALSE(assembly.fetch());
    EXPECT_EQ(assembly.bytesInAssembly(), 0u);
}

// Builds the body of a part by hand: marker, list id, index, count, payload.
Buffer part(uint32_t list_id, uint16_t index, uint16_t count, std::size_t length, uint8_t marker = 0x82)
{
    MutableBuffer body;
    // Multi-byte fields go lowest byte first, so list_id 0x01020304 is written as 04 03 02 01,
    // followed by two bytes each for index and count.
    const uint8_t head[] = {marker,
                            static_cast<uint8_t>(list_id),
                            static_cast<uint8_t>(list_id >> 8),
                            static_cast<uint8_t>(list_id >> 16),
                            static_cast<uint8_t>(list_id >> 24),
                            static_cast<uint8_t>(index),
                            static_cast<uint8_t>(index >> 8),
                            static_cast<uint8_t>(count),
                            static_cast<uint8_t>(count >> 8)};
    body.append(head, sizeof head);
    const std::string payload(length, 'p');
    body.append(payload.data(), payload.size());
    return Buffer(std::move(body));
}

TEST(MessageParts, MalformedPartsAreDropped)
{
    const struct {
        const char* name;
        Buffer body;
    } kCases[] = {
        {"empty body", Buffer(std::string())},
        {"unknown marker", part(1, 0, 2, 10, 0x81)},
        {"part header cut short", Buffer(std::string("\x82\x01\x00\x00", 4))},
        {"count of one", part(1, 0, 1, 10)},
        {"index past count", part(1, 2, 2, 10)},
        {"no payload", part(1, 0, 2, 0)},
        {"payload longer than a part", part(1, 0, 2, kPartPayloadBytes + 1)},
        {"more parts than the largest message", part(1, 0, static_cast<uint16_t>(protocol::kMaxParts + 1), 10)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PacketAssembly assembly;
        assembly.push(c.body, 0);
        EXPECT_EQ(assembly.bytesInAssembly(), 0u);
        EXPECT_FALSE(assembly.fetch());
    }
    // A part whose count differs from the first part's drops the message.
    PacketAssembly assembly;
    // Count 3 is followed by count 2 for the same list id: the mismatch drops everything held, and
    // the later part with count 3 does not start a new message.
    assembly.push(part(5, 0, 3, 100), 0);
    assembly.push(part(5, 1, 2, 100), 0);
    assembly.push(part(5, 2, 3, 100), 0);
    EXPECT_FALSE(assembly.fetch());
    EXPECT_EQ(assembly.bytesInAssembly(), 0u);
}

TEST(MessageParts, AFloodOfPartsHoldsAtMostOneMessage)
{
    PacketAssembly assembly;
    std::size_t largest = 0;
    // Each id is used once and stamped with now = id. Every part of a new list id displaces the
    // unfinished one before it, so across 5000 ids the held payload never exceeds two parts.
    for (uint32_t id = 0; id < 5000; ++id) {
        // Ever new messages, each announced at the largest count, none ever finished.
        assembly.push(part(id, 0, static_cast<uint16_t>(protocol::kMaxParts), kPartPayloadBytes), id);
        assembly.push(part(id, 1, static_cast<uint16_t>(protocol::kMaxParts), kPartPayloadBytes), id);
        largest = std::max(largest, assembly.bytesInAssembly());
    }
    EXPECT_EQ(largest, 2 * kPartPayloadBytes);
    // Whole messages nobody fetches are kept only up to a few.
    for (int i = 0; i < 100; ++i) assembly.push(Buffer(std::string("\0m", 2)), 0);
    // The ready queue stops at kMaxReadyMessages instead of growing to 100.
    EXPECT_EQ(assembly.readyCount(), PacketAssembly::kMaxReadyMessages);
}

} // namespace
} // namespace zozud
