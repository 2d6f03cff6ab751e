// Reading a parsed calc frame: block sizes and item offsets of both generations, the
// item tests by version, block iteration with odd sizes, and the frame and block time
// words.
#include "formats/calc_package.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Tavelin::calc::Package;
using Tavelin::calc::Parser;
using Tavelin::test::CalcBlock;
using Tavelin::test::CalcFrame;
using Tavelin::test::CalcFrameTime;
using Tavelin::test::postureTimeWord;
using Tavelin::test::timeCodeWord;
using Tavelin::test::versionWord;

using Bytes = std::vector<uint8_t>;

// These markers are written into out-parameters before a call. A marker that survives shows the
// getter left that output unwritten.
constexpr float kUntouchedFloat = -999.0f;
constexpr uint32_t kUntouched = 0xA5A5A5A5;
// kQDA and kQDB are the two frame sources whose block layouts the tests compare. Any other source
// value yields zero-sized blocks.
constexpr uint32_t kQDA = CalcFrame::kQDA;
constexpr uint32_t kQDB = CalcFrame::kQDB;

std::shared_ptr<const Package> parseOne(const CalcFrame& frame)
{
    std::shared_ptr<const Package> parsed;
    Parser parser([&parsed](std::shared_ptr<const Package> package) { parsed = std::move(package); });
    Bytes bytes = frame.bytes();
    bytes.push_back(0); // so that a frame of header size alone parses too
    // The frame's own bytes must be consumed and the padding byte left over. If the callback never
    // fires, `parsed` stays empty, which is what the callers' ASSERT_TRUE checks catch. The
    // returned package outlives the local parser.
    EXPECT_EQ(parser.parseWithoutCache(bytes.data(), bytes.size()), bytes.size() - 1);
    return parsed;
}

// Resizes `blocks` to default blocks. The tests either fill them with blockValues or leave the
// count at zero and add extraData.
CalcFrame calcFrameOf(uint32_t source, uint8_t item_flags, uint8_t time_flags = 0, size_t blocks = 0)
{
    CalcFrame frame;
    frame.source = source;
    frame.itemFlags = item_flags;
    frame.timeFlags = time_flags;
    frame.blocks.resize(blocks);
    return frame;
}

// Every value of block i differs from every other value in the frame.
CalcBlock blockValues(size_t i)
{
    // Value = 1000·block + 10·item + component + 0.5. For example, block 2, acceleration (item 3),
    // component 1 is 2031.5. Components stay below 4 and items below 10, so no two values in a
    // frame coincide.
    auto fill = [i](auto& values, int item) {
        for (size_t c = 0; c < values.size(); ++c) values[c] = static_cast<float>(1000 * i + 10 * item + c) + 0.5f;
    };
    CalcBlock block;
    fill(block.sensorPosture, 1);
    fill(block.sensorAngularVelocity, 2);
    fill(block.sensorAcceleration, 3);
    fill(block.bodyPartDisplacementSpeed, 4);
    fill(block.bodyPartPosition, 5);
    fill(block.bodyPartPosture, 6);
    fill(block.sensorMagnetism, 7);
    // 36.5 is not of the form 10·item + c + 0.5 for c below 4, so the temperature cannot collide
    // with any item value.
    block.sensorTemperature = static_cast<float>(1000 * i) + 36.5f;
    block.sensorId = static_cast<uint32_t>(0xB0000000 + i);
    block.timeWord = timeCodeWord(1, 2, 3, static_cast<uint32_t>(4 + i), 25);
    return block;
}

// The items the iterator reads, with the itemFlags bit that announces each per generation.
enum class Item { SensorPosture, AngularVelocity, Acceleration, DisplacementSpeed, BodyPosition, BodyPosture,
                  Magnetism, Temperature, SensorId };
const struct {
    Item item;
    const char* name;
    // A bit of -1 means the item is absent in that layout, so its getter must return false in
    // every frame of that source.
    int qdaBit; // -1: not in that layout
    int qdbBit;
} kItems[] = {
    {Item::SensorPosture, "sensor posture", 1, 3},
    {Item::AngularVelocity, "angular velocity", 2, 4},
    {Item::Acceleration, "acceleration", 3, 5},
    {Item::DisplacementSpeed, "displacement speed", 4, -1},
    {Item::BodyPosition, "body-part position", 5, -1},
    {Item::BodyPosture, "body-part posture", 6, -1},
    {Item::Magnetism, "magnetism", -1, 6},
    {Item::Temperature, "temperature", -1, 7},
    {Item::SensorId, "sensor id", -1, 1},
};

// Reads `item` through its getter into `out` (the id as its bit pattern); what a block
// holds for it goes to `expected`.
bool readItem(const Package::iterator& it, Item item, std::array<float, 4>& out)
{
    float* o = out.data();
    switch (item) {
    case Item::SensorPosture: return it.getSensorModulePosture(o, o + 1, o + 2, o + 3);
    case Item::AngularVelocity: return it.getSensorModuleAngularVelocity(o, o + 1, o + 2);
    case Item::Acceleration: return it.getSensorModuleAcceleratedVelocity(o, o + 1, o + 2);
    case Item::DisplacementSpeed: return it.getBodyPartDisplacementSpeed(o, o + 1, o + 2);
    case Item::BodyPosition: return it.getBodyPartPosition(o, o + 1, o + 2);
    case Item::BodyPosture: return it.getBodyPartPosture(o, o + 1, o + 2, o + 3);
    case Item::Magnetism: return it.getSensorMagnetism(o, o + 1, o + 2);
    case Item::Temperature: return it.getSensorTemperature(o);
    // The id is read into an integer and then copied bitwise into the first float slot, so both
    // the id and the float items compare through the same array. When the read fails, out[0] keeps
    // its marker.
    case Item::SensorId: {
        uint32_t id = kUntouched;
        const bool read = it.getSensorId(&id);
        if (read) std::memcpy(o, &id, 4);
        return read;
    }
    }
    return false;
}

std::array<float, 4> expectedItem(const CalcBlock& block, Item item)
{
    // Slots an item does not fill keep the marker, just as readItem leaves them. Comparing the
    // whole array therefore also covers the unused slots.
    std::array<float, 4> out{kUntouchedFloat, kUntouchedFloat, kUntouchedFloat, kUntouchedFloat};
    auto copy = [&out](const auto& values) { std::copy(values.begin(), values.end(), out.begin()); };
    switch (item) {
    case Item::SensorPosture: copy(block.sensorPosture); break;
    case Item::AngularVelocity: copy(block.sensorAngularVelocity); break;
    case Item::Acceleration: copy(block.sensorAcceleration); break;
    case Item::DisplacementSpeed: copy(block.bodyPartDisplacementSpeed); break;
    case Item::BodyPosition: copy(block.bodyPartPosition); break;
    case Item::BodyPosture: copy(block.bodyPartPosture); break;
    case Item::Magnetism: copy(block.sensorMagnetism); break;
    case Item::Temperature: out[0] = block.sensorTemperature; break;
    case Item::SensorId: std::memcpy(out.data(), &block.sensorId, 4); break;
    }
    return out;
}

TEST(CalcFrame, BlockSizeFollowsSourceAndFlags)
{
    const struct {
        const char* name;
        uint32_t source;
        uint8_t itemFlags;
        uint8_t timeFlags;
        uint64_t blockSize;
    } cases[] = {
        {"QDA 0x7E", kQDA, 0x7E, 0, 80},
        {"QDA 0xFF", kQDA, 0xFF, 0, 88},
        {"QDA 0xFF, time flags add nothing", kQDA, 0xFF, 3, 88},
        {"QDA sensor posture only", kQDA, 0x02, 0, 16},
        {"QDA unread items only", kQDA, 0x81, 0, 8},
        {"QDA no items", kQDA, 0x00, 0, 0},
        {"QDB 0xFF, time code", kQDB, 0xFF, 1, 72},
        {"QDB 0xFF, posture time", kQDB, 0xFF, 2, 72},
        {"QDB 0xFF, both times: one word", kQDB, 0xFF, 3, 72},
        {"QDB 0xFF, no time", kQDB, 0xFF, 0, 68},
        {"QDB time word only", kQDB, 0x00, 1, 4},
        {"QDB no items", kQDB, 0x00, 0, 0},
        {"source 0", 0, 0xFF, 3, 0},
        {"source 3", 3, 0xFF, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalcFrame frame = calcFrameOf(c.source, c.itemFlags, c.timeFlags);
        // There are no blocks, only 240 bytes of data, so the block count is derived from
        // blockSize alone.
        frame.extraData.assign(240, 0x11);
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->blockSize(), c.blockSize);
        // The count rounds down: 240 / 88 = 2 with 64 bytes left over, and 240 / 72 = 3. A block
        // size of 0 must give a count of 0, not a division.
        EXPECT_EQ(parsed->count(), c.blockSize == 0 ? 0 : 240 / c.blockSize);
        EXPECT_EQ(parsed->size(), 64u + 240u);
    }
}

TEST(CalcFrame, ItemsReadBackFromEachBlock)
{
    const struct {
        const char* name;
        uint32_t source;
        uint8_t itemFlags;
        uint8_t timeFlags;
    } cases[] = {
        {"QDA all", kQDA, 0xFF, 0},
        {"QDA all read items", kQDA, 0x7E, 0},
        {"QDA velocity and position", kQDA, 0x24, 0},
        {"QDA body-part posture after unread word", kQDA, 0x41, 0},
        {"QDB all with time", kQDB, 0xFF, 1},
        {"QDB all without time", kQDB, 0xFF, 0},
        {"QDB id, posture, temperature", kQDB, 0x8A, 2},
        {"QDB magnetism after unread words", kQDB, 0x45, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalcFrame frame = calcFrameOf(c.source, c.itemFlags, c.timeFlags);
        for (size_t i = 0; i < 3; ++i) frame.blocks.push_back(blockValues(i));
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->count(), 3u);

        size_t i = 0;
        for (auto it = parsed->begin(); it != parsed->end(); ++it, ++i) {
            ASSERT_LT(i, 3u);
            for (const auto& item : kItems) {
                SCOPED_TRACE("block " + std::to_string(i) + ", " + item.name);
                // A source other than QDA uses the QDB column here; the cases only use those two
                // sources.
                const int bit = c.source == kQDA ? item.qdaBit : item.qdbBit;
                const bool present = bit >= 0 && ((c.itemFlags >> bit) & 1);
                std::array<float, 4> out{kUntouchedFloat, kUntouchedFloat, kUntouchedFloat, kUntouchedFloat};
                // The getter's return must match the flag bit exactly. A present item must
                // reproduce block i's values, and an absent one must leave the output untouched.
                ASSERT_EQ(readItem(it, item.item, out), present);
                if (present) {
                    EXPECT_EQ(out, expectedItem(frame.blocks[i], item.item));
                } else {
                    EXPECT_EQ(out[0], kUntouchedFloat);
                }
            }
        }
        EXPECT_EQ(i, 3u);
    }
}

TEST(CalcFrame, ItemTestsFollowTheGeneration)
{
    // Which itemFlags bit answers each of the flags 0..10; -1: always false.
    const int qda_bits[] = {5, 4, 6, 1, 2, 3, -1, -1, -1, -1, -1};
    const int qdb_bits[] = {-1, -1, -1, 3, 4, 5, 0, 1, 2, 6, 7};
    for (uint32_t source : {kQDA, kQDB, 0u, 3u}) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each frame sets a single itemFlags bit, so each flag's answer can be traced to that
            // one bit. Time flags are set to 3 throughout, so they cannot change any answer.
            auto parsed = parseOne(calcFrameOf(source, static_cast<uint8_t>(1u << bit), 3));
            ASSERT_TRUE(parsed);
            for (int flag = 0; flag <= 10; ++flag) {
                SCOPED_TRACE("source " + std::to_string(source) + ", bit " + std::to_string(bit) + ", flag " +
                             std::to_string(flag));
                const int answering = source == kQDA ? qda_bits[flag] : source == kQDB ? qdb_bits[flag] : -1;
                // Sources 0 and 3 map every flag to -1, so no test holds for them whatever bit is
                // set.
                EXPECT_EQ(parsed->test(static_cast<Package::TestFlag>(flag)), answering == bit);
            }
            // The values 13 and -1 fall outside the mapped flags and must answer false rather than
            // read out of range.
            EXPECT_FALSE(parsed->test(static_cast<Package::TestFlag>(13)));
            EXPECT_FALSE(parsed->test(static_cast<Package::TestFlag>(-1)));
        }
    }
}

TEST(CalcFrame, TimeTestsFollowTheVersion)
{
    const struct {
        const char* name;
        uint32_t source;
        uint32_t version;
        uint8_t timeFlags;
        bool timeCode;
        bool postureTime;
    } cases[] = {
        {"QDA 2.0.0.0", kQDA, versionWord(2, 0, 0, 0), 3, false, false},
        {"QDA 2.0.0.1 time code", kQDA, versionWord(2, 0, 0, 1), 1, true, false},
        {"QDA 2.0.0.1 posture time", kQDA, versionWord(2, 0, 0, 1), 2, false, true},
        {"QDA 2.0.1.0 no flags", kQDA, versionWord(2, 0, 1, 0), 0, false, false},
        {"QDB 2.0.0.5", kQDB, versionWord(2, 0, 0, 5), 3, false, false},
        {"QDB 2.0.1.0 time code", kQDB, versionWord(2, 0, 1, 0), 1, true, false},
        {"QDB 2.0.1.0 both", kQDB, versionWord(2, 0, 1, 0), 3, true, true},
        {"QDB 2.1.0.0 posture time", kQDB, versionWord(2, 1, 0, 0), 2, false, true},
        {"source 3", 3, versionWord(2, 1, 0, 0), 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalcFrame frame = calcFrameOf(c.source, 0xFF, c.timeFlags);
        frame.version = c.version;
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->test(Package::TestFlag_TimeCode), c.timeCode);
        EXPECT_EQ(parsed->test(Package::TestFlag_PostureTime), c.postureTime);
    }
}

TEST(CalcFrame, ZeroBlockSizeYieldsNoBlocks)
{
    for (uint32_t source : {kQDA, kQDB, 7u}) {
        SCOPED_TRACE(source);
        // Source 7 is neither QDA nor QDB, so even 0xFF yields zero-sized blocks. QDA and QDB get
        // there with no item bits and no time flag.
        CalcFrame frame = calcFrameOf(source, source == 7u ? 0xFF : 0x00, 0);
        frame.extraData.assign(100, 0x22);
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->blockSize(), 0u);
        EXPECT_EQ(parsed->count(), 0u);
        // The 100 data bytes must not turn into blocks. begin equals end, so a loop over the
        // blocks runs zero times.
        EXPECT_TRUE(parsed->begin() == parsed->end());
        auto it = parsed->begin();
        ++it; // must not move, so that a loop over the blocks ends
        EXPECT_TRUE(it == parsed->end());
        float x = kUntouchedFloat, y = x, z = x, w = x;
        // A getter on an iterator with no block returns false and leaves every output unwritten.
        EXPECT_FALSE(it.getSensorModulePosture(&x, &y, &z, &w));
        EXPECT_EQ(x, kUntouchedFloat);
    }
}

TEST(CalcFrame, TrailingPartialBlockIsIgnored)
{
    CalcFrame frame = calcFrameOf(kQDA, 0x7E, 0);
    frame.blocks = {blockValues(0), blockValues(1)};
    // 0x7E gives 80-byte blocks, so two blocks take 160 bytes, and the 40 trailing bytes do not
    // complete a third.
    frame.extraData.assign(40, 0x3F); // half a block
    auto parsed = parseOne(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->count(), 2u);
    // The distance between the dereferenced end and begin is 160, exactly two blocks, so the
    // iteration range stops before the 40 trailing bytes.
    EXPECT_EQ(*parsed->end() - *parsed->begin(), 160);

    size_t visited = 0;
    // The limit of 10 stops the loop even if the iterator never reaches end, so a failure shows up
    // as a wrong count.
    for (auto it = parsed->begin(); it != parsed->end() && visited < 10; ++it) ++visited;
    EXPECT_EQ(visited, 2u);

    auto end = parsed->end();
    float x = kUntouchedFloat, y = x, z = x, w = x;
    EXPECT_FALSE(end.getSensorModulePosture(&x, &y, &z, &w));
    ++end;
    // Advancing the end iterator leaves it at end. Getters on it, and on a default-constructed
    // iterator, return false without writing.
    EXPECT_TRUE(end == parsed->end());
    EXPECT_FALSE(end.getBodyPartPosture(&x, &y, &z, &w));
    EXPECT_EQ(x, kUntouchedFloat);
    EXPECT_FALSE(Package::iterator().getBodyPartPosture(&x, &y, &z, &w));
}

TEST(CalcFrame, BlockTimeWordOnlyInQdbBlocks)
{
    CalcFrame qdb = calcFrameOf(kQDB, 0xFF, CalcFrame::kTimeCode | CalcFrame::kPostureTime);
    qdb.blocks = {blockValues(0), blockValues(1)};
    // The values asserted below come from this word, read once as a time code and once as a
    // posture time. Block 1's word of zero stands for no time.
    qdb.blocks[0].timeWord = 0xCA94780F;
    qdb.blocks[1].timeWord = 0;
    auto parsed = parseOne(qdb);
    ASSERT_TRUE(parsed);
    auto first = parsed->begin();
    auto second = parsed->begin();
    ++second;

    uint32_t h = kUntouched, m = kUntouched, s = kUntouched, f = kUntouched, r = kUntouched;
    ASSERT_EQ(first.getPostureTimeCode(&h, &m, &s, &f, &r), TVLError_None);
    EXPECT_EQ(h, 10u);
    EXPECT_EQ(m, 20u);
    EXPECT_EQ(s, 30u);
    EXPECT_EQ(f, 15u);
    EXPECT_EQ(r, 25u);
    ASSERT_EQ(first.getPostureTime(&h, &m, &s, &f), TVLError_None);
    EXPECT_EQ(h, 15u);   // bits 0..4 of the same word
    EXPECT_EQ(f, 6482u); // bits 19..31
    h = kUntouched;
    // A zero block word gives NoData and leaves the outputs untouched. The end iterator also gives
    // NoData.
    EXPECT_EQ(second.getPostureTimeCode(&h, &m, &s, &f, &r), TVLError_NoData);
    EXPECT_EQ(h, kUntouched);
    EXPECT_EQ(parsed->end().getPostureTimeCode(&h, &m, &s, &f, &r), TVLError_NoData);

    // QDA frames pass the time tests but their blocks carry no time word.
    CalcFrame qda = calcFrameOf(kQDA, 0xFF, CalcFrame::kTimeCode | CalcFrame::kPostureTime, 1);
    qda.blocks[0] = blockValues(0);
    auto qda_parsed = parseOne(qda);
    ASSERT_TRUE(qda_parsed);
    ASSERT_TRUE(qda_parsed->test(Package::TestFlag_TimeCode));
    ASSERT_TRUE(qda_parsed->test(Package::TestFlag_PostureTime));
    // QDA blocks have no time word, so both block-time getters report NoData even though the
    // frame-level tests pass.
    EXPECT_EQ(qda_parsed->begin().getPostureTimeCode(&h, &m, &s, &f, &r), TVLError_NoData);
    EXPECT_EQ(qda_parsed->begin().getPostureTime(&h, &m, &s, &f), TVLError_NoData);
    EXPECT_EQ(h, kUntouched);
}

TEST(CalcFrame, FrameTimeWord)
{
    const uint32_t word = postureTimeWord(13, 45, 59, 999);
    const uint32_t v2_0_1_0 = versionWord(2, 0, 1, 0);
    auto build = [](uint32_t source, uint32_t version, CalcFrameTime time, std::optional<uint32_t> data_length) {
        CalcFrame frame = calcFrameOf(source, 0x7E, 0);
        frame.version = version;
        frame.blocks = {blockValues(0), blockValues(1)};
        frame.frameTime = time;
        frame.dataLength = data_length;
        return frame;
    };
    const struct {
        const char* name;
        CalcFrame frame;
        ETVLError result;
    } cases[] = {
        {"after the blocks", build(kQDA, v2_0_1_0, {80, 2, word}, std::nullopt), TVLError_None},
        {"last word of the data", build(kQDA, v2_0_1_0, {4, 39, word}, 160), TVLError_None},
        {"later version", build(kQDA, versionWord(2, 3, 0, 0), {16, 10, word}, std::nullopt), TVLError_None},
        {"QDB frame", build(kQDB, v2_0_1_0, {80, 2, word}, std::nullopt), TVLError_Unsupported},
        {"before 2.0.1.0", build(kQDA, versionWord(2, 0, 0, 255), {80, 2, word}, std::nullopt), TVLError_NoData},
        // The host's offset points past the frame's data: nothing is read.
        {"offset beyond the data", build(kQDA, v2_0_1_0, {255, 255, word}, 160), TVLError_NoData},
        {"word straddling the end", build(kQDA, v2_0_1_0, {157, 1, word}, 160), TVLError_NoData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<const Package> parsed;
        Parser parser([&parsed](std::shared_ptr<const Package> package) { parsed = std::move(package); });
        const Bytes bytes = c.frame.bytes();
        // Only the frame's own bytes reach the parser's copy; what the builder put past
        // dataLength stays outside.
        ASSERT_GT(parser.parseWithoutCache(bytes.data(), bytes.size()), 64u);
        ASSERT_TRUE(parsed);

        uint32_t read = kUntouched;
        EXPECT_EQ(parsed->timecode(&read), c.result);
        // On success the raw word comes back unchanged. On any error the output keeps its marker.
        EXPECT_EQ(read, c.result == TVLError_None ? word : kUntouched);
        uint32_t h = kUntouched, m = kUntouched, s = kUntouched, ms = kUntouched;
        EXPECT_EQ(parsed->getPostureTime(&h, &m, &s, &ms), c.result);
        if (c.result == TVLError_None) {
            EXPECT_EQ(h, 13u);
            EXPECT_EQ(m, 45u);
            EXPECT_EQ(s, 59u);
            EXPECT_EQ(ms, 999u);
        } else {
            EXPECT_EQ(h, kUntouched);
        }
    }
}

TEST(CalcFrame, FrameTimeCodeDecodesAndReportsZero)
{
    CalcFrame frame = calcFrameOf(kQDA, 0x7E, 0, 1);
    frame.frameTime = CalcFrameTime{8, 10, timeCodeWord(23, 59, 58, 29, 30)};
    auto parsed = parseOne(frame);
    ASSERT_TRUE(parsed);
    uint32_t h = kUntouched, m = kUntouched, s = kUntouched, f = kUntouched, r = kUntouched;
    ASSERT_EQ(parsed->getPostureTimeCode(&h, &m, &s, &f, &r), TVLError_None);
    EXPECT_EQ(h, 23u);
    EXPECT_EQ(m, 59u);
    EXPECT_EQ(s, 58u);
    EXPECT_EQ(f, 29u);
    EXPECT_EQ(r, 30u);

    // A zero frame time word makes the time code report NoData and leave the outputs untouched.
    frame.frameTime->word = 0;
    parsed = parseOne(frame);
    ASSERT_TRUE(parsed);
    h = kUntouched;
    EXPECT_EQ(parsed->getPostureTimeCode(&h, &m, &s, &f, &r), TVLError_NoData);
    EXPECT_EQ(h, kUntouched);
}

TEST(CalcFrame, CompatibilityTimeReadsTheHeaderWord)
{
    const uint32_t v2_0_0_1 = versionWord(2, 0, 0, 1);
    const uint32_t code = timeCodeWord(12, 34, 56, 7, 30);
    const uint32_t posture = postureTimeWord(1, 2, 3, 4);
    const struct {
        const char* name;
        uint32_t source;
        uint32_t version;
        uint8_t timeFlags;
        uint32_t headerWord;
        ETVLError timeCode;
        ETVLError postureTime;
    } cases[] = {
        {"QDA both flags", kQDA, v2_0_0_1, 3, code, TVLError_None, TVLError_None},
        {"QDA time code flag", kQDA, v2_0_0_1, 1, code, TVLError_None, TVLError_NoData},
        {"QDA posture-time flag", kQDA, v2_0_0_1, 2, posture, TVLError_NoData, TVLError_None},
        {"QDA no flags", kQDA, v2_0_0_1, 0, code, TVLError_NoData, TVLError_NoData},
        {"QDA zero word", kQDA, v2_0_0_1, 3, 0, TVLError_NoData, TVLError_None},
        {"QDA 2.0.0.0", kQDA, versionWord(2, 0, 0, 0), 3, code, TVLError_NoData, TVLError_NoData},
        {"QDB before 2.0.1.0", kQDB, v2_0_0_1, 3, code, TVLError_NoData, TVLError_NoData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalcFrame frame = calcFrameOf(c.source, 0xFF, c.timeFlags);
        frame.version = c.version;
        frame.headerTimeWord = c.headerWord;
        auto parsed = parseOne(frame);
        ASSERT_TRUE(parsed);

        uint32_t h = kUntouched, m = kUntouched, s = kUntouched, f = kUntouched, r = kUntouched;
        EXPECT_EQ(parsed->getPostureTimeCodeCompat(&h, &m, &s, &f, &r), c.timeCode);
        if (c.timeCode == TVLError_None) {
            EXPECT_EQ(h, 12u);
            EXPECT_EQ(m, 34u);
            EXPECT_EQ(s, 56u);
            EXPECT_EQ(f, 7u);
            EXPECT_EQ(r, 30u);
        }
        uint32_t ph = kUntouched, pm = kUntouched, ps = kUntouched, pms = kUntouched;
        EXPECT_EQ(parsed->getPostureTimeCompat(&ph, &pm, &ps, &pms), c.postureTime);
        // Values are pinned only when the word was built as a posture time. In the both-flags case
        // the word is a time code, so only the result code is checked.
        if (c.postureTime == TVLError_None && c.headerWord == posture) {
            EXPECT_EQ(ph, 1u);
            EXPECT_EQ(pm, 2u);
            EXPECT_EQ(ps, 3u);
            EXPECT_EQ(pms, 4u);
        }
        if (c.postureTime != TVLError_None) {
            EXPECT_EQ(ph, kUntouched);
        }
    }
}

TEST(CalcFrame, HeaderFields)
{
    CalcFrame frame = calcFrameOf(kQDB, 0xFF, 1, 2);
    frame.version = versionWord(2, 0, 1, 7);
    frame.avatarIndex = 0xFFFFFFFF;
    frame.frameIndex = 0x12345678;
    frame.avatarName = std::string(32, 'Q');
    Bytes bytes = frame.bytes();
    // The name fills all 32 of its bytes with no zero after it. Overwriting the frame index with
    // 'R' (0x52) checks that avatarName still yields exactly 32 characters.
    std::memset(bytes.data() + 46, 'R', 4); // the frame index follows the name directly
    bytes.push_back(0);

    std::shared_ptr<const Package> parsed;
    Parser parser([&parsed](std::shared_ptr<const Package> package) { parsed = std::move(package); });
    // QDB with 0xFF and a time flag gives 72-byte blocks: 2 × 72 = 144 bytes after the 64-byte
    // header, so 208 in total.
    ASSERT_EQ(parser.parseWithoutCache(bytes.data(), bytes.size()), 64u + 144u);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->avatarIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(parsed->frameIndex(), 0x52525252u);
    EXPECT_EQ(std::string(parsed->avatarName()), std::string(32, 'Q'));
    // versionWord(2, 0, 1, 7) places the major number in the top byte. dataVersion lists the same
    // four bytes lowest first: 7, 1, 0, 2.
    EXPECT_EQ(parsed->version(), 0x02000107u);
    ASSERT_NE(parsed->dataVersion(), nullptr);
    EXPECT_EQ(parsed->dataVersion()[0], 7);
    EXPECT_EQ(parsed->dataVersion()[1], 1);
    EXPECT_EQ(parsed->dataVersion()[2], 0);
    EXPECT_EQ(parsed->dataVersion()[3], 2);
    EXPECT_TRUE(parsed->fromQDB());
    EXPECT_FALSE(parsed->fromQDA());
    EXPECT_EQ(parsed->size(), 208u);
}

} // namespace
