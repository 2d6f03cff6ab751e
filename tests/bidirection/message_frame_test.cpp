// The JSON message envelope: building frames, reading them back, strict parsing and
// compact writing.
#include "bidirection/bidirection.h"

#include "formats/frame_reading.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Tavelin::JSON_MESSAGE;
using Tavelin::bidirection::frameText;
using Tavelin::bidirection::Message;
using Tavelin::bidirection::parseJson;
using Tavelin::bidirection::serialize;
using Tavelin::json_envelope::readFrame;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(MessageFrame, EmptyObjectFrameBytes)
{
    const std::vector<uint8_t> expected = {0xDF, 0xD4, 0x4A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x7D, 0xDF, 0xE4};
    EXPECT_EQ(bytesOf(frameText("{}")), expected);
}

TEST(MessageFrame, ReadBackFields)
{
    std::vector<uint8_t> frame = bytesOf(frameText(R"({"Type":"Notify"})", 0x4B));
    const Message view = Message::view(frame.data());
    EXPECT_EQ(view.header(), 0xD4DF);
    EXPECT_EQ(view.port(), 0x4B);
    EXPECT_EQ(view.length(), 17u);
    EXPECT_TRUE(view.checkTail());
    frame[frame.size() - 1] = 0xE5;
    EXPECT_FALSE(view.checkTail());
}

TEST(MessageFrame, StrictParsing)
{
    const struct {
        const char* content;
        bool parses;
    } cases[] = {
        {"{}", true},
        {" {\"Type\":\"Result\"} \n", true},   // white space around the value is fine
        {"[1,2]", true},
        {"5", true},
        {"{", false},
        {"{} x", false},                      // nothing but white space may follow
        {"{}{}", false},
        {"/*c*/{}", false},                   // no comments
        {"{\"a\":1,}", false},
        {"", false},
        {"{\"a\":\"\xff\"}", false},          // invalid UTF-8 in a string
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::vector<uint8_t> frame = bytesOf(frameText(c.content));
        JSON_MESSAGE value = "untouched";
        EXPECT_EQ(parseJson(Message::view(frame.data()), &value), c.parses);
        if (!c.parses) {
            EXPECT_EQ(value, "untouched");
        }
    }
}

TEST(MessageFrame, ParsingReadsOnlyTheContentBytes)
{
    // The bytes after the content (the tail, then a following frame) are not part of it.
    std::string twoFrames = frameText(R"({"a":1})") + frameText(R"({"b":2})");
    std::vector<uint8_t> bytes = bytesOf(twoFrames);
    JSON_MESSAGE value;
    ASSERT_TRUE(parseJson(Message::view(bytes.data()), &value));
    EXPECT_EQ(value, JSON_MESSAGE({{"a", 1}}));
}

TEST(MessageFrame, CompactSerialisation)
{
    JSON_MESSAGE command = {{"Type", "Command"}, {"TimeStamp", 123456789u}, {"Index", -3}, {"Command", 7}};
    EXPECT_EQ(serialize(command), R"({"Command":7,"Index":-3,"TimeStamp":123456789,"Type":"Command"})");

    JSON_MESSAGE values = {{"name", "Zo\xc3\xab"}, {"f", 0.1}, {"big", 18446744073709551615ull}};
    EXPECT_EQ(serialize(values), "{\"big\":18446744073709551615,\"f\":0.1,\"name\":\"Zo\xc3\xab\"}");

    JSON_MESSAGE bad = {{"name", std::string("A\xff")}};
    EXPECT_EQ(serialize(bad), "{\"name\":\"A\xef\xbf\xbd\"}") << "bad UTF-8 is replaced, not thrown";
}

// What the stream reader learns from one offered frame: its length, or to skip a byte,
// or to wait; and the parsed content only for a whole, well-formed frame.
TEST(MessageFrame, ReadingOneReceivedFrame)
{
    const std::string good = frameText(R"({"Type":"Notify"})");
    const auto withLength = [&](uint32_t length) {
        std::string frame = good;
        for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<char>(length >> (8 * i));
        return frame;
    };
    std::string badTail = good;
    badTail.back() = '\x00';
    const uint32_t kWait = Tavelin::kWaitForMore;
    const uint32_t kSkip = Tavelin::kSkipOneByte;
    const struct {
        const char* name;
        std::string bytes;
        size_t offered; // how many of the bytes the reader may look at
        uint32_t expected;
    } cases[] = {
        {"whole frame", good, good.size(), static_cast<uint32_t>(good.size())},
        {"frame followed by more", good + good, 2 * good.size(), static_cast<uint32_t>(good.size())},
        {"head not complete", good, 7, kWait},
        {"content not complete", good, good.size() - 1, kWait},
        {"another port", frameText("{}", 75), 12, kSkip},
        {"length past the largest frame", withLength(uint32_t{5} << 20), good.size(), kSkip},
        {"broken tail", badTail, badTail.size(), kSkip},
        {"content not JSON", frameText("{,}"), 13, kSkip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = bytesOf(c.bytes);
        JSON_MESSAGE message = "untouched";
        EXPECT_EQ(readFrame(bytes.data(), c.offered, message), c.expected);
        if (c.expected > kSkip)
            EXPECT_EQ(message, JSON_MESSAGE({{"Type", "Notify"}}));
        else
            EXPECT_EQ(message, "untouched");
    }
}

} // namespace
