// What an application counts of what it receives (ITVLApplicationStatistics): bytes,
// frames of each kind, JSON messages, bytes passed over while searching for a frame, and
// what was dropped. Fed through ITVLApplicationFeed, which makes every count exact; one
// case receives over a loopback socket.
#include "application/source_store.h"
#include "application/wait_feed_support.h"
#include "formats/stream_reader.h"
#include "integration/live_application.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Tavelin::test::receive_statistics {
namespace {

using namespace std::chrono_literals;

// Looks up the statistics interface by its versioned name and returns it as a reference for the
// helpers below.
ITVLApplicationStatistics& statisticsInterface()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLApplicationStatistics_1", &out), TVLError_None);
    return *static_cast<ITVLApplicationStatistics*>(out);
}

// Copies frame bytes into a std::string so that streams can be built by concatenation.
std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Builds one whole skeleton frame for the given avatar index. Through repeated(), each frame names
// a different avatar, which the source-limit case depends on.
std::string skeleton(uint32_t avatar)
{
    BvhFrame frame;
    frame.avatarIndex = avatar;
    frame.motion = indexedMotion(motionFloatCount(59, true));
    return text(frame.bytes());
}

// Builds a calc frame for one avatar, with source kQDA and 59 default blocks.
std::string calc(uint32_t avatar)
{
    CalcFrame frame;
    frame.avatarIndex = avatar;
    frame.source = CalcFrame::kQDA;
    frame.blocks.resize(59);
    return text(frame.bytes());
}

std::string tracker()
{
    TrackerFrame frame;
    frame.records.resize(2);
    return text(frame.bytes());
}

std::string hub()
{
    HubFrame frame;
    HubSection markers;
    markers.type = kHubMarker;
    markers.items.resize(3);
    frame.sections.push_back(markers);
    return text(frame.bytes());
}

// Concatenates the frames built for avatar indices 0 to times-1. For example, times 3 gives frames
// for avatars 0, 1 and 2.
template <class F>
std::string repeated(size_t times, F make)
{
    std::string bytes;
    for (size_t i = 0; i < times; ++i) bytes += make(static_cast<uint32_t>(i));
    return bytes;
}

// The counts, named, so that a failure shows which one differs.
using Counts = std::vector<std::pair<std::string, uint64_t>>;

// Pairs each count with its name in a fixed order, so a failed EXPECT_EQ prints the name of the
// count that differs.
Counts named(const TVLApplicationStatistics_t& s)
{
    return {{"bytesReceived", s.bytesReceived},         {"skeletonFrames", s.skeletonFrames},
            {"calcFrames", s.calcFrames},               {"trackerFrames", s.trackerFrames},
            {"hubFrames", s.hubFrames},                 {"jsonMessages", s.jsonMessages},
            {"bytesSkipped", s.bytesSkipped},           {"sourceLimitDrops", s.sourceLimitDrops},
            {"malformedMessages", s.malformedMessages}};
}

// Reads into a zeroed record whose size field declares the caller's record length. The misuse test
// below shows that a wrong size is refused.
TVLApplicationStatistics_t statisticsOf(uint64_t application)
{
    TVLApplicationStatistics_t record{};
    record.size = sizeof record;
    EXPECT_EQ(statisticsInterface().GetApplicationStatistics(&record, application), TVLError_None);
    return record;
}

// Sets calc mode on the settings first when asked, then applies the settings to the application,
// then opens the feed. Bytes fed after this are read in the chosen mode.
void openForFeeding(LiveApplication& app, bool calcData)
{
    if (calcData) {
        ASSERT_EQ(app.api.settings->SetSettingsCalcData(app.settings), TVLError_None);
    }
    ASSERT_EQ(app.api.application->SetApplicationSettings(app.settings, app.handle), TVLError_None);
    ASSERT_EQ(feedInterface().OpenApplicationFeed(app.handle), TVLError_None);
}

// Hands one block of bytes to the open feed and fails the test if the feed refuses it.
void feed(LiveApplication& app, const std::string& bytes)
{
    ASSERT_EQ(feedInterface().FeedApplicationBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   static_cast<uint32_t>(bytes.size()), 0, app.handle),
              TVLError_None);
}

// A stream of one application's data mode, and what it counts. Each stream ends on a
// whole frame of the mode, or, when it holds none, on bytes too few to classify, which
// wait for more: so the bytes skipped are exactly the rest.
struct Stream {
    const char* name;
    bool calcData;
    std::string bytes;
    TVLApplicationStatistics_t expected; // size and bytesReceived are taken from `bytes`
};

// Builds an expected record. Size and bytesReceived stay 0 for the caller to fill in, and the last
// two counts default to 0 because most streams drop nothing.
TVLApplicationStatistics_t counts(uint64_t skeletonFrames, uint64_t calcFrames, uint64_t trackerFrames,
                                  uint64_t hubFrames, uint64_t jsonMessages, uint64_t bytesSkipped,
                                  uint64_t sourceLimitDrops = 0, uint64_t malformedMessages = 0)
{
    TVLApplicationStatistics_t record{};
    record.skeletonFrames = skeletonFrames;
    record.calcFrames = calcFrames;
    record.trackerFrames = trackerFrames;
    record.hubFrames = hubFrames;
    record.jsonMessages = jsonMessages;
    record.bytesSkipped = bytesSkipped;
    record.sourceLimitDrops = sourceLimitDrops;
    record.malformedMessages = malformedMessages;
    return record;
}

TEST(ReceiveStatistics, CountWhatEachStreamCarries)
{
    // Trailing bytes too few to classify are held back waiting for more and are not counted as
    // skipped. A stream made only of frames of the wrong mode therefore skips its length minus
    // this amount.
    const size_t waiting = StreamReader::kMinimumClassifiable;
    const std::string calcStream = repeated(3, calc);
    const std::string skeletonStream = repeated(3, skeleton);
    const std::string deviceList = jsonEnvelope(R"({"Devices":[]})");
    const std::string notJson = jsonEnvelope("{not json");
    // Five bytes that start no frame. Placed between two skeleton frames, they give exactly 5
    // skipped bytes.
    const std::string strayBytes = "\x01\x02\x03\x04\x05";

    // In the malformed case, only the non-JSON message's bytes are skipped, while all three
    // messages count as malformed. In the last case, kMaxAvatarSources + 2 frames of distinct
    // avatars give kMaxAvatarSources counted frames and 2 source-limit drops, with no bytes
    // skipped.
    const Stream streams[] = {
        {"skeleton frames with a tracker frame, a hub frame and the device list", false,
         skeletonStream + tracker() + hub() + deviceList, counts(3, 0, 1, 1, 1, 0)},
        {"calc frames in a calc application", true, calcStream + deviceList, counts(0, 3, 0, 0, 1, 0)},
        {"calc frames in a skeleton application", false, calcStream,
         counts(0, 0, 0, 0, 0, calcStream.size() - waiting)},
        {"skeleton frames in a calc application", true, skeletonStream,
         counts(0, 0, 0, 0, 0, skeletonStream.size() - waiting)},
        {"stray bytes between frames", false, skeleton(0) + strayBytes + skeleton(0),
         counts(2, 0, 0, 0, 0, strayBytes.size())},
        // A message that is not JSON is passed over byte by byte, as any broken frame.
        {"malformed JSON messages", false,
         notJson + jsonEnvelope(R"({"Type":5})") + jsonEnvelope(R"({"Type":"NoSuchType"})") + skeleton(0),
         counts(1, 0, 0, 0, 0, notJson.size(), 0, 3)},
        {"more avatars than a connection keeps", false,
         repeated(SourceStore::kMaxAvatarSources + 2, skeleton),
         counts(SourceStore::kMaxAvatarSources, 0, 0, 0, 0, 0, 2)},
    };
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.name);
        LiveApplication app;
        openForFeeding(app, stream.calcData);
        // In blocks of 1000 bytes, cutting frames anywhere: the counts do not depend on it.
        for (size_t at = 0; at < stream.bytes.size(); at += 1000) feed(app, stream.bytes.substr(at, 1000));
        // bytesReceived always equals the whole stream's length, so it is filled in here instead
        // of in each row.
        TVLApplicationStatistics_t expected = stream.expected;
        expected.bytesReceived = stream.bytes.size();
        EXPECT_EQ(named(statisticsOf(app.handle)), named(expected));
    }
}

TEST(ReceiveStatistics, StartAtZeroOnEachOpenAndStayAfterAClose)
{
    LiveApplication app;
    // An application whose feed was never opened reports every count as zero.
    EXPECT_EQ(named(statisticsOf(app.handle)), named(counts(0, 0, 0, 0, 0, 0))) << "never opened";
    openForFeeding(app, false);
    const std::string bytes = skeleton(0) + skeleton(1);
    feed(app, bytes);
    ASSERT_EQ(statisticsOf(app.handle).skeletonFrames, 2u);

    // Closing keeps the counts from the last session, so they can still be read after the close.
    ASSERT_EQ(app.api.application->CloseApplication(app.handle), TVLError_None);
    TVLApplicationStatistics_t expected = counts(2, 0, 0, 0, 0, 0);
    expected.bytesReceived = bytes.size();
    EXPECT_EQ(named(statisticsOf(app.handle)), named(expected)) << "closed";

    // Reopening the feed resets every count to zero.
    ASSERT_EQ(feedInterface().OpenApplicationFeed(app.handle), TVLError_None);
    EXPECT_EQ(named(statisticsOf(app.handle)), named(counts(0, 0, 0, 0, 0, 0))) << "opened again";
}

TEST(ReceiveStatistics, CountBytesReceivedOverUdp)
{
    LiveApplication app;
    // Here the counts are updated on the network thread while the test reads them.
    const uint16_t port = app.openUdp();
    const std::string datagram = skeleton(0) + skeleton(1);
    UdpPeer host;
    host.sendTo(port, datagram);
    host.sendTo(port, datagram);
    // Read while the network thread counts.
    ASSERT_TRUE(WaitUntil([&] { return statisticsOf(app.handle).skeletonFrames == 4; }, 3s));
    TVLApplicationStatistics_t expected = counts(4, 0, 0, 0, 0, 0);
    // Two datagrams of two frames each give 4 frames and twice the datagram's length.
    expected.bytesReceived = 2 * datagram.size();
    EXPECT_EQ(named(statisticsOf(app.handle)), named(expected));
}

TEST(ReceiveStatistics, AnswerMisuseWithACodeAndWriteNothing)
{
    LiveApplication app;
    openForFeeding(app, false);
    feed(app, skeleton(0));
    // A second application is destroyed to obtain a handle that was issued but no longer refers to
    // a live object.
    LiveApplication destroyed;
    const uint64_t gone = destroyed.handle;
    ASSERT_EQ(destroyed.api.application->DestroyApplication(gone), TVLError_None);

    struct Case {
        const char* name;
        bool nullRecord;
        uint32_t size;
        uint64_t handle;
        ETVLError expected;
    };
    const uint32_t whole = sizeof(TVLApplicationStatistics_t);
    // The rows fix the order of checks. A null record is refused before the handle is looked at,
    // but the handle is checked before the size, so size 8 with handle 0 reports UnknownHandle.
    const Case cases[] = {
        {"no record", true, whole, app.handle, TVLError_BadArgument},
        {"no record and an unknown handle", true, whole, 0, TVLError_BadArgument},
        {"a size of 0", false, 0, app.handle, TVLError_BadArgument},
        {"a size one short", false, whole - 1, app.handle, TVLError_BadArgument},
        {"a short size and an unknown handle", false, 8, 0, TVLError_UnknownHandle},
        {"handle 0", false, whole, 0, TVLError_UnknownHandle},
        {"a handle never issued", false, whole, app.handle + 1000000, TVLError_UnknownHandle},
        {"a destroyed application", false, whole, gone, TVLError_ObjectExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVLApplicationStatistics_t record;
        // Fills every byte with a pattern so that any write by a refused call shows up in the
        // memcmp below.
        std::memset(&record, 0xAB, sizeof record);
        record.size = c.size;
        // The copy is taken after the size is set, so it matches exactly what the call receives.
        TVLApplicationStatistics_t before = record;
        EXPECT_EQ(statisticsInterface().GetApplicationStatistics(c.nullRecord ? nullptr : &record, c.handle),
                  c.expected);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "the record was written";
    }

    // A caller with a later, longer record: its own size is accepted and kept.
    struct Longer {
        TVLApplicationStatistics_t known;
        uint64_t later;
    } longer{};
    // The size declares the whole larger struct. The call accepts it, leaves size as given and
    // writes only the fields it knows, so later keeps 77.
    longer.known.size = sizeof longer;
    longer.later = 77;
    ASSERT_EQ(statisticsInterface().GetApplicationStatistics(&longer.known, app.handle), TVLError_None);
    EXPECT_EQ(longer.known.size, sizeof longer);
    // This is the one skeleton frame fed at the start of the test.
    EXPECT_EQ(longer.known.skeletonFrames, 1u);
    EXPECT_EQ(longer.later, 77u) << "nothing is written past the record";
}

} // namespace
} // namespace Tavelin::test::receive_statistics
