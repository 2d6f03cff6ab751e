// Cutting calc frames out of a byte stream: waiting for incomplete frames, skipping what
// is no frame, dropping old versions whole, and the bound on declared lengths.
#include "formats/calc_package.h"
#include "formats/frame_reading.h"
#include "parse_harness.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Tavelin::kMaxFrameBytes;
using Tavelin::calc::Package;
using Tavelin::calc::Parser;
using Tavelin::test::CalcFrame;
using Tavelin::test::feedInChunks;
using Tavelin::test::parseExact;
using Tavelin::test::versionWord;

using Bytes = std::vector<uint8_t>;

// A QDA frame of `blocks` blocks of 80 bytes.
CalcFrame qdaFrame(size_t blocks, uint32_t avatar_index = 0)
{
    // Blocks stay default-constructed because only their count matters; each adds 80 bytes after
    // the 64-byte header, so one block makes a 144-byte frame.
    CalcFrame frame;
    frame.avatarIndex = avatar_index;
    frame.blocks.resize(blocks);
    return frame;
}

// Each parse returns the bytes it consumed. A result of 0 means the bytes at hand hold only part
// of a frame and the parser waits. A result of 1 skips a single byte that starts no frame.
class CalcParser : public ::testing::Test {
protected:
    uint32_t parse(const Bytes& bytes) { return parsePrefix(bytes, bytes.size()); }
    uint32_t parsePrefix(const Bytes& bytes, size_t size)
    {
        // Goes through parseExact, so parseWithoutCache sees a heap copy of exactly `size` bytes
        // and not the longer test vector.
        return parseExact([this](const uint8_t* data, size_t n) { return parser.parseWithoutCache(data, n); },
                          bytes.data(), size);
    }

    // Packages in the order the parser delivered them, kept across calls until a test clears them.
    std::vector<std::shared_ptr<const Package>> frames;
    // Declared after `frames`, so the callback's vector is already constructed when the parser
    // that holds the callback is built.
    Parser parser{[this](std::shared_ptr<const Package> frame) { frames.push_back(std::move(frame)); }};
};

TEST_F(CalcParser, CompleteFrameIsDeliveredWithItsLength)
{
    // Three blocks give 64 + 3 * 80 = 304 bytes.
    Bytes bytes = qdaFrame(3, 5).bytes();
    ASSERT_EQ(bytes.size(), 64u + 240u);
    // A second frame follows, so a result of 304 shows that parsing stops at the first frame's end
    // and does not take the whole buffer.
    const Bytes next = qdaFrame(1).bytes();
    bytes.insert(bytes.end(), next.begin(), next.end());

    EXPECT_EQ(parse(bytes), 304u);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->avatarIndex(), 5u);
    EXPECT_EQ(frames[0]->size(), 304u);
    EXPECT_EQ(frames[0]->count(), 3u);
}

TEST_F(CalcParser, IncompleteFrameIsAwaited)
{
    const Bytes bytes = qdaFrame(2).bytes();
    // Every prefix from 0 up to one byte short of the frame, the empty one included, must return 0
    // and deliver nothing.
    for (size_t size = 0; size < bytes.size(); ++size) {
        ASSERT_EQ(parsePrefix(bytes, size), 0u) << "prefix of " << size << " bytes";
    }
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(parse(bytes), bytes.size());
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(CalcParser, BytesThatStartNoFrameAreSkippedOneByOne)
{
    const Bytes good = qdaFrame(1).bytes();
    // Copies the good frame with one byte changed. The header token sits at bytes 0 and 1, and the
    // tail token at bytes 62 and 63 of the 64-byte header.
    auto patched = [&good](size_t at, uint8_t value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"header token", patched(0, 0xCE)},
        {"second header byte", patched(1, 0xDD)},
        {"tail token", patched(62, 0xCE)},
        {"second tail byte", patched(63, 0xEE)},
        {"zeros", Bytes(100, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each broken start consumes exactly one byte, not a search ahead for the next start; the
        // all-zero buffer behaves the same way.
        EXPECT_EQ(parse(c.bytes), 1u);
    }
    EXPECT_TRUE(frames.empty());
}

TEST_F(CalcParser, OldVersionsAreConsumedWholeAndDropped)
{
    // With no blocks and 100 bytes of extra data, the frame is 64 + 100 = 164 bytes.
    CalcFrame old;
    old.version = versionWord(1, 9, 9, 9);
    old.extraData.assign(100, 0xDC);
    const Bytes bytes = old.bytes();
    ASSERT_EQ(bytes.size(), 164u);

    // The old version is consumed as a whole frame, yet `frames` stays empty.
    EXPECT_EQ(parse(bytes), 164u);
    // Consuming 164 bytes before all of them are at hand would hand the frame's tail to
    // the next parse as if it were new data.
    EXPECT_EQ(parsePrefix(bytes, 100), 0u);
    EXPECT_TRUE(frames.empty());
}

TEST_F(CalcParser, DeclaredLengthsBeyondTheBoundAreSkippedNotAwaited)
{
    // Sets the declared data length whatever the single block holds, so the frame's real bytes
    // fall short of what it declares.
    auto declaring = [](uint32_t data_length) {
        CalcFrame frame = qdaFrame(1);
        frame.dataLength = data_length;
        return frame.bytes();
    };
    // The largest data length for which the 64-byte header plus data still equals kMaxFrameBytes.
    const uint32_t largest = static_cast<uint32_t>(kMaxFrameBytes - 64);
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t result;
    } cases[] = {
        {"at the bound", declaring(largest), 0},
        {"one beyond", declaring(largest + 1), 1},
        {"all ones", declaring(0xFFFFFFFF), 1},
    };
    // At the bound the parser waits (0) for bytes this buffer never holds. One past it, or all
    // ones, it skips a byte (1) and does not wait.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.bytes), c.result);
    }
    EXPECT_TRUE(frames.empty());
}

TEST_F(CalcParser, StreamDeliveredInChunksLosesNoFrame)
{
    // Holds, in order: avatar 1, three stray bytes, an old-version frame for avatar 99 that is
    // dropped, a QDB frame for avatar 2, a header-only frame for avatar 3, and avatar 4. So four
    // packages, avatars 1 to 4, are expected.
    Bytes stream;
    auto append = [&stream](const Bytes& bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); };
    append(qdaFrame(2, 1).bytes());
    stream.insert(stream.end(), {0xCF, 0x00, 0xDC}); // stray bytes between frames
    CalcFrame old = qdaFrame(1, 99);
    old.version = versionWord(1, 0, 0, 0);
    append(old.bytes());
    CalcFrame qdb = qdaFrame(3, 2);
    qdb.source = CalcFrame::kQDB;
    qdb.itemFlags = 0xFF;
    qdb.timeFlags = CalcFrame::kTimeCode;
    append(qdb.bytes());
    append(qdaFrame(0, 3).bytes()); // header only, no data: the next frame's bytes end its wait
    append(qdaFrame(1, 4).bytes());

    // Sizes 1 and 5 split headers, 64 ends a chunk exactly at a header's end, 65 is one past it,
    // and 4096 delivers the whole stream at once.
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{64}, size_t{65}, size_t{4096}}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        frames.clear();
        // Zero pending bytes at the end means the final complete frame was taken and nothing was
        // left waiting.
        EXPECT_EQ(feedInChunks([this](const uint8_t* data, size_t n) { return parser.parseWithoutCache(data, n); },
                               stream, chunk),
                  0u);
        ASSERT_EQ(frames.size(), 4u);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(frames[i]->avatarIndex(), i + 1);
        // Index 1 is the QDB frame with its three blocks, because the old-version frame between
        // them delivered nothing.
        EXPECT_EQ(frames[1]->count(), 3u);
    }
}

} // namespace
