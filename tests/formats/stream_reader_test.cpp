// The stream reader's frame loop with stand-in frame readers: frames found by their start
// word wherever the received blocks are cut, unknown and rejected starts skipped one byte
// at a time, and an incomplete frame carried over until its rest arrives.
#include "formats/frame_reading.h"
#include "formats/stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tavelin;

constexpr uint16_t kFrameWord = 0xAAF1;    // bytes F1 AA
constexpr uint16_t kRejectedWord = 0xBBF2; // bytes F2 BB: its reader never finds a frame
constexpr size_t kFrameBytes = 12;

// A 12-byte frame: its start word, the tag byte, then filler.
std::string frame(char tag) { return std::string("\xF1\xAA", 2) + tag + std::string(9, '.'); }

class StreamReaderTest : public ::testing::Test {
protected:
    StreamReaderTest()
        : reader({{kFrameWord,
                   [this](const uint8_t* data, size_t size) -> uint32_t {
                       if (size < kFrameBytes) return kWaitForMore;
                       read.push_back(static_cast<char>(data[2]));
                       return kFrameBytes;
                   }},
                  {kRejectedWord, [](const uint8_t*, size_t) { return kSkipOneByte; }}})
    {
    }

    size_t feed(const std::string& bytes)
    {
        return reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    std::string read;
    StreamReader reader;
};

TEST_F(StreamReaderTest, FindsEveryFrameWhereverTheBlocksAreCut)
{
    // Stray bytes, a rejected start and an unknown word between the frames.
    const std::string stream = "xyz" + frame('a') + std::string("\xF2\xBB", 2) + frame('b') + "\x01\x02" +
                               frame('c') + frame('d');
    for (size_t cut = 1; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        read.clear();
        size_t skipped = 0;
        for (size_t offset = 0; offset < stream.size(); offset += cut) skipped += feed(stream.substr(offset, cut));
        EXPECT_EQ(read, "abcd");
        EXPECT_EQ(reader.carried(), 0u);
        EXPECT_EQ(skipped, 7u) << "each byte between the frames is passed over once, carried or not";
    }
}

TEST_F(StreamReaderTest, WaitsWithTooFewBytesAndCarriesAnIncompleteFrame)
{
    const std::string whole = frame('a');
    feed(whole.substr(0, StreamReader::kMinimumClassifiable));
    EXPECT_EQ(reader.carried(), StreamReader::kMinimumClassifiable) << "too few bytes to tell a frame by";
    feed(whole.substr(StreamReader::kMinimumClassifiable, 2));
    EXPECT_EQ(read, "");
    EXPECT_EQ(reader.carried(), StreamReader::kMinimumClassifiable + 2);
    feed(whole.substr(StreamReader::kMinimumClassifiable + 2) + frame('b').substr(0, 5));
    EXPECT_EQ(read, "a");
    EXPECT_EQ(reader.carried(), 5u) << "the start of the next frame waits";
}

TEST(StreamReader, WithoutRoutesEverythingIsSkipped)
{
    StreamReader reader;
    const std::string bytes = frame('a') + frame('b');
    reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(reader.carried(), StreamReader::kMinimumClassifiable)
        << "only the last bytes, too few to classify, are kept";
}

} // namespace
