// Shared byte buffers: exact growth, views that share storage, front trimming, pieces,
// the receive-path block hand-off and send-side retention.
#include "zozud/base/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zozud {
namespace {

// Buffer and MutableBuffer share one storage between copies, while b[i] yields a Piece viewing
// from i to the end. The tests fix exact capacities (no spare growth), trimming from the front
// without reallocating, out_of_range on copies past the end, and how a bare Block, obtained from
// storage or rebuilt from a content pointer, lives on beside the buffers. These text helpers read
// exactly size() bytes, so content holding no terminator still compares as a string.
std::string text(const Buffer& b) { return std::string(b.data(), b.size()); }
std::string text(const MutableBuffer& b) { return std::string(b.data(), b.size()); }

// Filling through append makes the capacity equal the content length, as the growth test shows.
MutableBuffer holding(const std::string& bytes)
{
    MutableBuffer b;
    b.append(bytes.data(), bytes.size());
    return b;
}

TEST(BufferGrowth, AppendGrowsToExactlyTheNeededCapacity)
{
    MutableBuffer b;
    EXPECT_EQ(b.size(), 0u);
    // An empty buffer already reports capacity 1 while its size is 0.
    EXPECT_EQ(b.capacity(), 1u);

    b.append("abcde", 5);
    EXPECT_EQ(b.size(), 5u);
    EXPECT_EQ(b.capacity(), 5u);

    b.append("fgh", 3);
    EXPECT_EQ(b.size(), 8u);
    EXPECT_EQ(b.capacity(), 8u);
    EXPECT_EQ(text(b), "abcdefgh");
}

TEST(BufferGrowth, ResizeKeepsTheBlockWhenShrinkingAndCopiesWhenGrowing)
{
    MutableBuffer b(24);
    EXPECT_EQ(b.size(), 24u);
    EXPECT_EQ(b.capacity(), 24u);
    b.copy("0123456789", 10);

    const char* before = b.data();
    // Shrinking keeps the 24-byte block; growing to 30 moves to a new block of exactly 30 and
    // keeps the first 10 bytes.
    b.resize(10);
    EXPECT_EQ(b.size(), 10u);
    EXPECT_EQ(b.capacity(), 24u);
    EXPECT_EQ(b.data(), before);

    b.resize(30);
    EXPECT_EQ(b.size(), 30u);
    EXPECT_EQ(b.capacity(), 30u);
    EXPECT_EQ(std::string(b.data(), 10), "0123456789");
}

TEST(BufferGrowth, ReserveMovesToExactCapacityAndNeverCutsContent)
{
    MutableBuffer b = holding("abcdef");
    b.reserve(100);
    EXPECT_EQ(b.capacity(), 100u);
    EXPECT_EQ(text(b), "abcdef");

    // A reserve below the size is raised to the size, 6, so content is never cut.
    b.reserve(2);
    EXPECT_EQ(b.capacity(), 6u);
    EXPECT_EQ(text(b), "abcdef");
}

TEST(BufferGrowth, AppendFromOwnContentSurvivesTheMove)
{
    MutableBuffer b = holding("abc");
    // The source pointer lies inside the block that append replaces, so its bytes must be read
    // before the old block goes.
    b.append(b.data(), b.size());
    EXPECT_EQ(text(b), "abcabc");

    // b[1] views "bcabc", 5 bytes, giving 6 + 5 = 11.
    b.append(Buffer(b[1]));
    EXPECT_EQ(text(b), "abcabcbcabc");
}

TEST(BufferTrim, RemoveLeft)
{
    struct Case {
        const char* name;
        std::size_t n;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", 0, "abcdef"},
        {"part", 2, "cdef"},
        {"all", 6, ""},
        {"more than all", 7, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MutableBuffer b = holding("abcdef");
        b.reserve(16);
        b.removeLeft(c.n);
        EXPECT_EQ(text(b), c.expected);
        EXPECT_EQ(b.capacity(), 16u);
    }
}

TEST(BufferTrim, ViewPastTheTrimmedEndIsEmpty)
{
    MutableBuffer b = holding("abcdef");
    Buffer tail = b[4];
    ASSERT_EQ(text(tail), "ef");

    b.removeLeft(4);
    // The view started at 4, past the new end of 2, so it now has size 0 and copying from it
    // throws.
    EXPECT_EQ(tail.size(), 0u);
    EXPECT_EQ(b[4].size(), 0u);
    EXPECT_FALSE(tail.equal("ef", 2));
    EXPECT_THROW(tail.copyTo(nullptr, 1), std::out_of_range);
}

TEST(BufferTrim, AccumulatorStopsReallocatingOnceAtWorkingSize)
{
    MutableBuffer accumulator;
    accumulator.append("0123456789", 10);
    const char* block = accumulator.data();
    for (int round = 0; round < 5; ++round) {
        accumulator.removeLeft(accumulator.size());
        accumulator.append("9876543210", 10);
        // After trimming everything, a same-sized append reuses the block instead of allocating.
        EXPECT_EQ(accumulator.data(), block);
    }
    EXPECT_EQ(text(accumulator), "9876543210");
}

TEST(BufferSharing, CopiesSeeLaterWritesAndGrowth)
{
    MutableBuffer writer = holding("abc");
    // All three share one storage, so writes and even growth through one are seen by the others.
    Buffer reader = writer;
    MutableBuffer otherWriter = writer;

    writer.copy("x", 1);
    EXPECT_EQ(text(reader), "xbc");
    EXPECT_EQ(text(otherWriter), "xbc");

    writer.append("defgh", 5);
    EXPECT_EQ(text(reader), "xbcdefgh");

    otherWriter.copy("yy", 2);
    EXPECT_EQ(text(writer), "yycdefgh");
}

TEST(BufferSharing, MovingLeavesTheSourceEmpty)
{
    MutableBuffer source = holding("abc");
    Buffer taken(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_TRUE(!source);
    EXPECT_EQ(text(taken), "abc");

    Buffer moved = std::move(taken);
    EXPECT_FALSE(taken);
    EXPECT_EQ(text(moved), "abc");
}

TEST(BufferSharing, EmptyAndZeroLengthBuffersDiffer)
{
    Buffer none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(!none);
    EXPECT_EQ(none.impl(), nullptr);

    // A buffer built from an empty string is true with size 0, unlike the default one whose impl
    // is null.
    Buffer zero{std::string()};
    EXPECT_TRUE(zero);
    EXPECT_FALSE(!zero);
    EXPECT_EQ(zero.size(), 0u);

    Buffer assigned{std::string("abc")};
    assigned = none;
    EXPECT_FALSE(assigned);
}

TEST(BufferPiece, PieceViewsFromItsPositionToTheEnd)
{
    const Buffer b{std::string("abcdef")};
    Buffer::Piece piece = b[2];
    EXPECT_EQ(piece.size(), 4u);

    Buffer view = piece;
    EXPECT_EQ(view.size(), 4u);
    EXPECT_EQ(text(view), "cdef");
    // equal compares a prefix: "cd" matches, but 5 bytes exceed the 4-byte view and fail.
    EXPECT_TRUE(view.equal("cd", 2));
    EXPECT_FALSE(view.equal("cdefg", 5));

    char out[3] = {};
    piece.copyTo(out, 3);
    EXPECT_EQ(std::string(out, 3), "cde");
    EXPECT_THROW(piece.copyTo(out, 5), std::out_of_range);

    // A piece at the very end has size 0 rather than throwing.
    EXPECT_EQ(b[6].size(), 0u);
}

TEST(BufferPiece, WritesThroughAPieceReachEveryView)
{
    MutableBuffer b = holding("abcdef");
    Buffer whole = b;
    b[3].copy("XY", 2);
    EXPECT_EQ(text(whole), "abcXYf");

    // The piece at 5 has room for one byte, so a 3-byte copy throws and leaves the content
    // unchanged.
    EXPECT_THROW(b[5].copy("123", 3), std::out_of_range);
    EXPECT_EQ(text(whole), "abcXYf");
    EXPECT_THROW(b.copy("1234567", 7), std::out_of_range);
}

TEST(BufferBlocks, ReceiveHandOffAdoptsTheLentBlock)
{
    // The event loop is lent a bare content pointer and hands it back after the read.
    Block lent = libdu::buffer_t::createWithReserve(65536);
    EXPECT_EQ(lent->capacity, 65536u);
    EXPECT_EQ(lent->size, 0u);
    // release gives up ownership so only the bare content pointer remains, as lent to the loop;
    // get rebuilds the block from that pointer and capacity, and the size is set by hand to the
    // bytes read.
    char* content = lent.release()->content();
    std::memcpy(content, "datagram", 8);

    Block adopted = libdu::buffer_t::get(content, 65536);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->content(), content);
    adopted->size = 8;

    Buffer delivered(std::move(adopted));
    EXPECT_EQ(text(delivered), "datagram");
}

TEST(BufferBlocks, SendRetentionKeepsTheBytesOfTheBlockItTook)
{
    MutableBuffer message = holding("hello");
    // The retained block keeps "hello" even after append moves the message to a new block and copy
    // writes there.
    Block retained = message.impl()->storage->buffer();

    message.append(" world", 6);
    message.copy("J", 1);
    EXPECT_EQ(text(message), "Jello world");
    ASSERT_NE(retained->content(), message.data());
    EXPECT_EQ(std::string(retained->content(), retained->size), "hello");

    MutableBuffer dropped = holding("bye");
    Block kept = dropped.impl()->storage->buffer();
    // The block outlives the buffer it came from once that buffer is reset.
    dropped = MutableBuffer();
    EXPECT_EQ(std::string(kept->content(), kept->size), "bye");
}

TEST(BufferBlocks, ViewsAreReleasedSafelyOnAnotherThread)
{
    MutableBuffer source = holding("shared across threads");
    std::vector<Buffer> views(64, Buffer(source));
    std::vector<Block> blocks(64, source.impl()->storage->buffer());

    // 64 views and 64 block references are dropped on another thread while this thread creates and
    // drops its own 64, and the source must still read intact afterwards.
    std::thread releaser([moved = std::move(views), blocks = std::move(blocks)]() mutable {
        for (const Buffer& v : moved) EXPECT_EQ(v.size(), 21u);
        moved.clear();
        blocks.clear();
    });
    std::vector<Buffer> local(64, Buffer(source));
    local.clear();
    releaser.join();
    EXPECT_EQ(text(source), "shared across threads");
}

} // namespace
} // namespace zozud
