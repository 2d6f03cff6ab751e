// Tracker frames on the stream: their length, tokens, records and time, and what the
// parser answers for short, bad and complete frames.
#include "formats/frame_reading.h"
#include "formats/package_kinds.h"
#include "formats/tracker_package.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace Tavelin;
using test::TrackerFrame;

// Collects each delivered tracker package in `frames`; parse returns a frame length or one of the
// kWaitForMore and kSkipOneByte answers.
class TrackerParser : public ::testing::Test {
protected:
    uint32_t parse(const std::vector<uint8_t>& bytes, size_t size)
    {
        // Exactly `size` bytes, so a read past them is a sanitizer error.
        std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        return parser.parse(copy.data(), copy.size());
    }

    std::vector<TrackerPackagePtr> frames;
    tracker::TrackerPackageParser parser{[this](TrackerPackagePtr frame) { frames.push_back(std::move(frame)); }};
};

TEST_F(TrackerParser, LengthsTokensAndWaiting)
{
    // A 40-byte frame plus 44 bytes per record: three records make 40 + 3 * 44 = 172.
    TrackerFrame three;
    three.records = {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}};
    std::vector<uint8_t> threeBytes = three.bytes();
    threeBytes.push_back(0); // a byte of whatever follows
    // A frame with no records is 40 bytes. Given exactly 40 bytes it waits, and only with a 41st
    // byte is it consumed as 40.
    std::vector<uint8_t> empty = TrackerFrame{}.bytes();
    empty.push_back(0);
    // Each with one byte beyond the frame, as a following frame would bring.
    auto withOneMore = [](const TrackerFrame& frame) {
        std::vector<uint8_t> bytes = frame.bytes();
        bytes.push_back(0);
        return bytes;
    };
    // Each bad token is passed with 41 bytes, so the rejection comes from the token and not from
    // too few bytes.
    TrackerFrame badTail;
    badTail.tailToken = 0xBBFE;
    TrackerFrame badHead;
    badHead.headerToken = 0xAAFE;

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t size;
        uint32_t result;
    } cases[] = {
        {"three records whole", threeBytes, threeBytes.size(), 40 + 44 * 3},
        {"three records, 100 of 172 bytes", threeBytes, 100, kWaitForMore},
        {"no records, exactly 40 bytes", empty, 40, kWaitForMore},
        {"no records and one more byte", empty, 41, 40},
        {"bad tail token", withOneMore(badTail), 40 + 1, kSkipOneByte},
        {"bad head token", withOneMore(badHead), 40 + 1, kSkipOneByte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frames.clear();
        EXPECT_EQ(parse(c.bytes, c.size), c.result);
        // A package is expected exactly when the case returns a frame length; waiting and skipping
        // deliver nothing.
        EXPECT_EQ(frames.size(), c.result > kSkipOneByte ? 1u : 0u);
    }
}

TEST_F(TrackerParser, RecordsByIdTheLaterWinning)
{
    TrackerFrame frame;
    // Id 7 is sent twice. trackerDatas keeps one entry per id, and the later 7 wins, while
    // trackerNum still reports the three records sent.
    frame.records = {{7, {1, 2, 3}, {10, 20, 30}}, {4, {}, {}}, {7, {4, 5, 6}, {40, 50, 60}}};
    const std::vector<uint8_t> bytes = frame.bytes();
    ASSERT_EQ(parse(bytes, bytes.size()), bytes.size());
    const auto& records = frames.at(0)->trackerDatas();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(frames[0]->trackerNum(), 3u);
    EXPECT_EQ(records.at(7).position, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(records.at(7).euler, (std::array<float, 3>{40, 50, 60}));
}

TEST_F(TrackerParser, TheTimeWordOfAnyDouble)
{
    // The word is the integer part of the time truncated to its low 32 bits: 123456.75 gives
    // 123456, 2^32 + 5 gives 5 and -1 gives 0xFFFFFFFF. NaN, infinity and 1e300 give 0.
    const struct {
        double time;
        uint32_t word;
    } cases[] = {
        {123456.75, 123456},
        {4294967296.0 + 5, 5}, // the low 32 bits
        {-1.0, 0xFFFFFFFF},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        TrackerFrame frame;
        frame.timeCode = c.time;
        frame.records = {{1, {}, {}}};
        const std::vector<uint8_t> bytes = frame.bytes();
        frames.clear();
        ASSERT_EQ(parse(bytes, bytes.size()), bytes.size());
        EXPECT_EQ(frames.at(0)->timeWord(), c.word);
    }
}

} // namespace
