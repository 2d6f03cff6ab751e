// Decoding of the packed time-code and posture-time words.
#include "formats/bvh_time_code.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

namespace {

using Tavelin::bvh::decode_time_code;
using Tavelin::test::postureTimeWord;
using Tavelin::test::timeCodeWord;

// Every output starts as this sentinel, so a field the decoder leaves unwritten cannot pass by
// accident as a zero.
constexpr uint32_t kUntouchedWord = 0xA5A5A5A5;

struct TimeCode {
    uint32_t hour, minute, second, frame, rate;
};

TEST(TimeWord, TimeCodeFields)
{
    // The all-ones maxima 31, 63, 63, 1023, 31 give widths of 5, 6, 6, 10 and 5 bits, which fill
    // 32 bits. "frame only" shows frame in the lowest bits, and "hour only" and "rate only" show
    // hour from bit 22 and rate from bit 27.
    const struct {
        const char* name;
        uint32_t word;
        TimeCode expected;
    } cases[] = {
        // Literal words guard against the builder and the decoder sharing a mistake.
        {"literal", 0xCA94780F, {10, 20, 30, 15, 25}},
        {"all ones", 0xFFFFFFFF, {31, 63, 63, 1023, 31}},
        {"frame only", 0x00000001, {0, 0, 0, 1, 0}},
        {"rate only", 0x08000000, {0, 0, 0, 0, 1}},
        {"hour only", 0x00400000, {1, 0, 0, 0, 0}},
        {"built", timeCodeWord(23, 59, 58, 599, 30), {23, 59, 58, 599, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimeCode out{kUntouchedWord, kUntouchedWord, kUntouchedWord, kUntouchedWord, kUntouchedWord};
        // The five-output form of decode_time_code returns TVLError_None for each of these nonzero
        // words.
        ASSERT_EQ(decode_time_code(&out.hour, &out.minute, &out.second, &out.frame, &out.rate, c.word), TVLError_None);
        EXPECT_EQ(out.hour, c.expected.hour);
        EXPECT_EQ(out.minute, c.expected.minute);
        EXPECT_EQ(out.second, c.expected.second);
        EXPECT_EQ(out.frame, c.expected.frame);
        EXPECT_EQ(out.rate, c.expected.rate);
    }
}

// A zero time-code word returns TVLError_NoData and leaves all five outputs at the sentinel.
TEST(TimeWord, ZeroTimeCodeIsNoDataAndWritesNothing)
{
    TimeCode out{kUntouchedWord, kUntouchedWord, kUntouchedWord, kUntouchedWord, kUntouchedWord};
    EXPECT_EQ(decode_time_code(&out.hour, &out.minute, &out.second, &out.frame, &out.rate, 0), TVLError_NoData);
    EXPECT_EQ(out.hour, kUntouchedWord);
    EXPECT_EQ(out.minute, kUntouchedWord);
    EXPECT_EQ(out.second, kUntouchedWord);
    EXPECT_EQ(out.frame, kUntouchedWord);
    EXPECT_EQ(out.rate, kUntouchedWord);
}

// Unlike the time code, a zero posture word decodes as midnight. The all-ones maxima 31, 127, 127,
// 8191 give widths of 5, 7, 7 and 13 bits, with hour lowest, minute from bit 5 and millisecond
// from bit 19.
TEST(TimeWord, PostureTimeFields)
{
    const struct {
        const char* name;
        uint32_t word;
        uint32_t hour, minute, second, millisecond;
    } cases[] = {
        {"literal", 0x1F3BB5AD, 13, 45, 59, 999},
        {"zero is midnight", 0, 0, 0, 0, 0},
        {"all ones", 0xFFFFFFFF, 31, 127, 127, 8191},
        {"millisecond only", 0x00080000, 0, 0, 0, 1},
        {"minute only", 0x00000020, 0, 1, 0, 0},
        {"built", postureTimeWord(7, 3, 12, 250), 7, 3, 12, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t hour = kUntouchedWord, minute = kUntouchedWord, second = kUntouchedWord, millisecond = kUntouchedWord;
        // The four-output form of decode_time_code, for the posture-time word.
        ASSERT_EQ(decode_time_code(&hour, &minute, &second, &millisecond, c.word), TVLError_None);
        EXPECT_EQ(hour, c.hour);
        EXPECT_EQ(minute, c.minute);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(millisecond, c.millisecond);
    }
}

} // namespace
