// Cutting skeleton frames out of a byte stream: frame kinds by version, the size rules of
// every kind and section, waiting for incomplete frames, skipping what is no frame.
#include "formats/bvh.h"
#include "formats/frame_reading.h"
#include "parse_harness.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Tavelin::kMaxFrameBytes;
using Tavelin::bvh::PackageBase;
using Tavelin::bvh::PackageParser;
using Tavelin::test::BvhFrame;
using Tavelin::test::BvhGroundablePoint;
using Tavelin::test::BvhRigidBody;
using Tavelin::test::feedInChunks;
using Tavelin::test::indexedMotion;
using Tavelin::test::parseExact;
using Tavelin::test::versionWord;

using Bytes = std::vector<uint8_t>;

// 12 floats: 48 bytes of motion in every frame below unless stated otherwise.
BvhFrame bvhFrameOf(uint32_t version, size_t floats = 12)
{
    BvhFrame frame;
    frame.version = version;
    frame.motion = indexedMotion(floats);
    return frame;
}

// Sets both the grounding bit in frameFlags and the `grounding` field, so a test can clear the bit
// afterwards and keep the sections. From the size table, each groundable point adds 128 bytes and
// each bone 4 bytes, plus one 4-byte count per section: A=2, B=3 gives 4 + 256 + 4 + 12.
BvhFrame withGrounding(BvhFrame frame, size_t points, size_t bones)
{
    frame.frameFlags |= BvhFrame::kFlagGrounding;
    frame.grounding = true;
    frame.groundablePoints.resize(points);
    frame.groundingBones.assign(bones, 3);
    return frame;
}

// Each default rigid body adds 44 bytes after the 4-byte count: two bodies give 116 + 88.
BvhFrame withRigidBodies(BvhFrame frame, size_t count)
{
    frame.rigidBodies.resize(count);
    return frame;
}

// Writes `value` least-significant byte first at `at`. There is no bounds check, so `at + 4` must
// not exceed `bytes.size()`.
void put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each test gets a fresh fixture, but the cases inside one test share it, which is why every loop
// clears `frames` first. `frames` is declared before `parser`, so it is constructed before the
// callback that pushes into it can run.
class BvhParser : public ::testing::Test {
protected:
    // Feeds the whole buffer. The tests read the result as the number of bytes consumed: 0 means
    // wait for more, 1 means one byte skipped, and a frame's length means that frame was cut out.
    uint32_t parse(const Bytes& bytes) { return parsePrefix(bytes, bytes.size()); }
    // Hands only the first `size` bytes to the parser through parseExact, so a test can show the
    // parser a cut-off frame without copying the buffer.
    uint32_t parsePrefix(const Bytes& bytes, size_t size)
    {
        return parseExact([this](const uint8_t* data, size_t n) { return parser.parse(data, n); }, bytes.data(), size);
    }

    std::vector<std::shared_ptr<const PackageBase>> frames;
    // Every completed frame reaches this callback as a shared pointer, in stream order; the tests
    // inspect `frames` after parsing.
    PackageParser parser{[this](std::shared_ptr<const PackageBase> frame) { frames.push_back(std::move(frame)); }};
};

TEST_F(BvhParser, FrameKindFollowsVersion)
{
    const struct {
        const char* name;
        uint32_t version;
        // For kind -1 the length column is 1, the single byte the parser skips when no frame
        // starts at the first byte.
        int kind; // -1: no frame starts here
        uint32_t length;
    } cases[] = {
        {"0.0.0.0", versionWord(0, 0, 0, 0), 0, 112},
        {"1.0.255.255", versionWord(1, 0, 255, 255), 0, 112},
        {"1.1.0.0", versionWord(1, 1, 0, 0), 1, 112},
        {"1.255.255.255", versionWord(1, 255, 255, 255), 1, 112},
        {"2.0.0.0", versionWord(2, 0, 0, 0), 2, 116},
        {"2.1.0.4", versionWord(2, 1, 0, 4), 2, 116},
        {"2.255.255.255", versionWord(2, 255, 255, 255), 2, 116},
        {"3.0.0.0", versionWord(3, 0, 0, 0), -1, 1},
        {"255.0.0.0", versionWord(255, 0, 0, 0), -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clear();
        // 112 = 64 header + 48 bytes of motion. Version-2 frames add the 4-byte rigid-body count,
        // giving 116. Versions with major 3 or above return 1.
        ASSERT_EQ(parse(bvhFrameOf(c.version).bytes()), c.length);
        if (c.kind < 0) {
            EXPECT_TRUE(frames.empty());
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        const PackageBase& frame = *frames[0];
        EXPECT_EQ(frame.length(), c.length);
        EXPECT_EQ(frame.version(), c.version);
        EXPECT_EQ(frame.isLessVer_1_1_0_0(), c.kind == 0);
        EXPECT_EQ(frame.isLessVer_2(), c.kind < 2);
        EXPECT_EQ(frame.extendedHeader() == nullptr, c.kind == 0);
        EXPECT_EQ(frame.asV2() != nullptr, c.kind == 2);
    }
}

TEST_F(BvhParser, SizeRulesOfEveryKindAndSection)
{
    const uint32_t v2_0 = versionWord(2, 0, 0, 0);
    const uint32_t v2_1_0_3 = versionWord(2, 1, 0, 3);
    const uint32_t v2_1_0_4 = versionWord(2, 1, 0, 4);
    BvhFrame sections_without_flag = withGrounding(bvhFrameOf(v2_1_0_4), 1, 1);
    // The grounding sections stay in the bytes, but with the flag cleared they must not count
    // toward the frame's length.
    sections_without_flag.frameFlags = 0;
    const struct {
        const char* name;
        BvhFrame frame;
        uint32_t length;
    } cases[] = {
        // 64 header + 4 N, then 4 + 44 R, then 4 + 128 A + 4 + 4 B.
        {"legacy", bvhFrameOf(versionWord(1, 0, 0, 0)), 112},
        {"legacy, 354 floats", bvhFrameOf(versionWord(1, 0, 0, 0), 354), 64 + 1416},
        {"1.x", bvhFrameOf(versionWord(1, 1, 0, 0)), 112},
        {"2.0, no rigid bodies", bvhFrameOf(v2_0), 116},
        {"2.0, two rigid bodies", withRigidBodies(bvhFrameOf(v2_0), 2), 116 + 88},
        {"2.1.0.4, grounding A=2 B=3", withGrounding(withRigidBodies(bvhFrameOf(v2_1_0_4), 1), 2, 3),
         116 + 44 + 4 + 256 + 4 + 12},
        {"2.1.0.4, empty grounding sections", withGrounding(bvhFrameOf(v2_1_0_4), 0, 0), 116 + 8},
        // Bit 30 counts only from 2.1.0.4: the sections are not part of the frame.
        {"2.1.0.3, flag and sections", withGrounding(bvhFrameOf(v2_1_0_3), 1, 1), 116},
        {"2.1.0.4, sections without flag", sections_without_flag, 116},
        {"2.2.0.0, grounding A=1 B=0", withGrounding(bvhFrameOf(versionWord(2, 2, 0, 0)), 1, 0), 116 + 4 + 128 + 4},
    };
    // This 116-byte version-2.0 frame is appended to every case to show that a parse stops at the
    // end of the first frame.
    const Bytes next = bvhFrameOf(v2_0).bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clear();
        Bytes bytes = c.frame.bytes();
        // The exact frame, then the frame followed by the next one: the same length.
        EXPECT_EQ(parse(bytes), c.length);
        bytes.insert(bytes.end(), next.begin(), next.end());
        EXPECT_EQ(parse(bytes), c.length);
        // One frame comes from each of the two parse calls, so the first call emitted exactly one
        // frame. frames[1] is the frame from the call that had trailing bytes.
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1]->length(), c.length);
    }
}

TEST_F(BvhParser, EveryIncompleteFrameIsAwaited)
{
    const uint32_t v2_1_0_4 = versionWord(2, 1, 0, 4);
    const struct {
        const char* name;
        BvhFrame frame;
    } cases[] = {
        {"legacy", bvhFrameOf(versionWord(1, 0, 0, 0))},
        {"1.x", bvhFrameOf(versionWord(1, 1, 0, 0))},
        {"2.0 with rigid bodies", withRigidBodies(bvhFrameOf(versionWord(2, 0, 0, 0)), 2)},
        {"2.1.0.4 with grounding", withGrounding(withRigidBodies(bvhFrameOf(v2_1_0_4), 1), 1, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clear();
        const Bytes bytes = c.frame.bytes();
        // Every cut, including those inside each count of the trailing sections, waits:
        // over TCP the rest of the frame comes with the next read.
        for (size_t size = 0; size < bytes.size(); ++size) {
            // A prefix of any length, from 0 up to one byte short, must return 0 and emit nothing.
            // That includes cuts that split a rigid-body or grounding count.
            ASSERT_EQ(parsePrefix(bytes, size), 0u) << "prefix of " << size << " bytes";
        }
        EXPECT_TRUE(frames.empty());
        EXPECT_EQ(parse(bytes), bytes.size());
        EXPECT_EQ(frames.size(), 1u);
    }
}

TEST_F(BvhParser, FrameOfExactlyHeaderSizeWaitsForOneMoreByte)
{
    // With 0 floats, a legacy frame is exactly its 64-byte header.
    Bytes bytes = bvhFrameOf(versionWord(1, 0, 0, 0), 0).bytes();
    ASSERT_EQ(bytes.size(), 64u);
    // The complete 64-byte frame is still awaited. Only one byte beyond it lets the parser emit
    // the frame, and it then consumes 64 bytes, not 65.
    EXPECT_EQ(parse(bytes), 0u);
    EXPECT_TRUE(frames.empty());
    bytes.push_back(0x00);
    EXPECT_EQ(parse(bytes), 64u);
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(BvhParser, BytesThatStartNoFrameAreSkippedOneByOne)
{
    const Bytes good = bvhFrameOf(versionWord(2, 0, 0, 0)).bytes();
    // Copies the valid 116-byte frame and changes a single byte, so each case breaks exactly one
    // check.
    auto patched = [&good](size_t at, uint8_t value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"header token", patched(0, 0xFE)},
        {"second header byte", patched(1, 0xDC)},
        {"tail token", patched(62, 0xFE)},
        {"second tail byte", patched(63, 0xED)},
        {"major version 3", patched(5, 3)},
        {"zeros", Bytes(200, 0)},
    };
    // Each damaged start returns 1, so the caller advances one byte and retries rather than
    // dropping the whole frame length. A run of zeros is skipped the same way and is never
    // awaited.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.bytes), 1u);
    }
    EXPECT_TRUE(frames.empty());
}

TEST_F(BvhParser, DeclaredSizesBeyondTheBoundAreSkippedNotAwaited)
{
    // This is the largest float count whose 4-byte values, after the 64-byte header, still fit in
    // kMaxFrameBytes. At this count the frame is awaited (0); one more float must be skipped (1).
    const uint32_t largest_legacy_count = static_cast<uint32_t>((kMaxFrameBytes - 64) / 4);
    auto legacy = [](uint32_t count) {
        BvhFrame frame = bvhFrameOf(versionWord(1, 0, 0, 0), 4);
        frame.dataCount = count;
        return frame.bytes();
    };
    // Version-2 frame with 12 floats, no rigid bodies and empty grounding sections: R at
    // byte 112, A at 116, B at 120.
    auto v2_count = [](size_t at, uint32_t value) {
        Bytes bytes = withGrounding(bvhFrameOf(versionWord(2, 1, 0, 4)), 0, 0).bytes();
        put32(bytes, at, value);
        return bytes;
    };
    // This is the smallest rigid-body count whose 44-byte records after the first 116 bytes pass
    // kMaxFrameBytes. If (kMaxFrameBytes - 116) / 44 = q, then 116 + 44(q + 1) exceeds the bound.
    const uint32_t r_over = static_cast<uint32_t>((kMaxFrameBytes - 116) / 44 + 1);
    const struct {
        const char* name;
        Bytes bytes;
        uint32_t result;
    } cases[] = {
        {"legacy count at the bound", legacy(largest_legacy_count), 0},
        {"legacy count one beyond", legacy(largest_legacy_count + 1), 1},
        {"legacy count all ones", legacy(0xFFFFFFFF), 1},
        {"rigid-body count just beyond", v2_count(112, r_over), 1},
        {"rigid-body count all ones", v2_count(112, 0xFFFFFFFF), 1},
        {"groundable-point count all ones", v2_count(116, 0xFFFFFFFF), 1},
        {"grounding-bone count all ones", v2_count(120, 0xFFFFFFFF), 1},
        {"grounding-bone count within bound", v2_count(120, 1000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.bytes), c.result);
    }
    EXPECT_TRUE(frames.empty());
}

TEST_F(BvhParser, StreamDeliveredInChunksLosesNoFrame)
{
    Bytes stream;
    auto append = [&stream](BvhFrame frame, uint32_t avatar_index) {
        frame.avatarIndex = avatar_index;
        const Bytes bytes = frame.bytes();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    append(bvhFrameOf(versionWord(1, 0, 0, 0)), 1);
    // These three bytes must each be skipped one at a time without consuming the start of the
    // avatar-2 frame that follows.
    stream.insert(stream.end(), {0x00, 0xFF, 0x11}); // stray bytes between frames
    append(bvhFrameOf(versionWord(1, 1, 0, 0), 180), 2);
    append(withRigidBodies(bvhFrameOf(versionWord(2, 0, 0, 0)), 3), 3);
    append(withGrounding(withRigidBodies(bvhFrameOf(versionWord(2, 1, 0, 4)), 1), 2, 2), 4);

    // Chunk sizes 64 and 65 straddle the header size, so some frames arrive as a bare header.
    // Chunks of 1 cut at every offset.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{65}, size_t{1000}}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        frames.clear();
        EXPECT_EQ(feedInChunks([this](const uint8_t* data, size_t n) { return parser.parse(data, n); }, stream, chunk),
                  0u);
        ASSERT_EQ(frames.size(), 4u);
        // Avatar indices 1 to 4, in order, show that no frame is lost, duplicated or reordered,
        // and that the stray bytes produce no frame.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(frames[i]->avatarIndex(), i + 1);
    }
}

TEST_F(BvhParser, FrameKeepsItsOwnCopyOfTheBytes)
{
    BvhFrame source = bvhFrameOf(versionWord(2, 0, 0, 0));
    source.avatarIndex = 7;
    Bytes bytes = source.bytes();
    ASSERT_EQ(parser.parse(bytes.data(), bytes.size()), bytes.size());
    // The caller's buffer is overwritten after parsing. The reads below must still see the
    // original values, so the frame does not read from the caller's buffer.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0xEE});

    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->avatarIndex(), 7u);
    EXPECT_STREQ(frames[0]->avatarName(), "Avatar0");
    float angles[3] = {};
    ASSERT_EQ(frames[0]->eulerAngles(0, JointTag_Hips, angles), TVLError_None);
    EXPECT_EQ(angles[0], 3.25f);
}

} // namespace
