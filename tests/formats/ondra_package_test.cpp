// Hub frames: what the parser answers for short, bad, oversized and complete frames, how
// it reads each section kind and layout into packages, and where a frame's reading ends.
#include "formats/frame_reading.h"
#include "formats/ondra_package.h"
#include "formats/parse_harness.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;

// Records every package the parser hands out, in order, by kind.
class HubParser : public ::testing::Test {
protected:
    // Returns a frame length, kWaitForMore or kSkipOneByte, on a copy of exactly `size` bytes.
    uint32_t unpack(const std::vector<uint8_t>& bytes, size_t size)
    {
        return parseExact([this](const uint8_t* data, size_t n) { return parser.unpack(data, n); }, bytes.data(),
                          size);
    }
    uint32_t unpack(const std::vector<uint8_t>& bytes) { return unpack(bytes, bytes.size()); }

    // Counts packages of every kind. `order` is kept separately and is cleared only by the tests
    // that check it.
    size_t packages() const { return imu.size() + bodies.size() + pwr.size() + markers.size(); }

    std::vector<std::shared_ptr<const ondra::ImuPackage>> imu;
    std::vector<std::shared_ptr<const ondra::RigidbodyPackage>> bodies;
    std::vector<std::shared_ptr<const ondra::TrackerPackage>> pwr;
    std::vector<std::shared_ptr<const ondra::MarkerPackage>> markers;
    std::vector<char> order; // the kinds in the order delivered
    // The callbacks go in the order IMU, rigid body, pwr, marker. Each one stores its package and
    // appends its kind letter, using the comma operator.
    ondra::Parser parser{[this](auto p) { imu.push_back(p), order.push_back('i'); },
                         [this](auto p) { bodies.push_back(p), order.push_back('r'); },
                         [this](auto p) { pwr.push_back(p), order.push_back('p'); },
                         [this](auto p) { markers.push_back(p), order.push_back('m'); }};
};

HubSection section(uint8_t type, std::vector<HubItem> items)
{
    HubSection s;
    s.type = type;
    s.items = std::move(items);
    return s;
}

HubFrame hubFrameOf(std::vector<HubSection> sections)
{
    HubFrame frame;
    frame.timestamp = 0x0102030405060708ull;
    frame.sections = std::move(sections);
    return frame;
}

std::vector<uint8_t> plus(std::vector<uint8_t> bytes, std::vector<uint8_t> more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

TEST_F(HubParser, WhatTheParserAnswers)
{
    // A 32-byte frame header, an 11-byte section header and two 16-byte marker items give 32 + 11
    // + 2 * 16 = 75 bytes.
    const std::vector<uint8_t> twoMarkers = hubFrameOf({section(kHubMarker, {{1, {}}, {2, {}}})}).bytes();
    // A default frame has no sections: its 32 bytes are consumed and no package is made.
    const std::vector<uint8_t> headerOnly = HubFrame{}.bytes();
    HubFrame badStart = hubFrameOf({});
    badStart.startToken = 0xDCDE;
    HubFrame badEnd = hubFrameOf({});
    badEnd.endToken = 0xECDE;
    HubFrame huge = hubFrameOf({});
    // The header plus this payload goes beyond the frame bound, so the frame is skipped. `largest`
    // below makes header plus payload exactly 4u << 20 and is awaited.
    huge.payloadLength = 4u << 20;
    HubFrame largest = hubFrameOf({});
    largest.payloadLength = (4u << 20) - 32;
    // A skeleton frame's first bytes follow the hub frame in the same buffer.
    const std::vector<uint8_t> thenSkeleton = plus(twoMarkers, {0xFF, 0xDD, 0, 0});

    // The bad-token and bound cases pass only the 32-byte header, which is enough for the parser
    // to decide without seeing a payload.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t size;
        uint32_t result;
        size_t packages;
    } cases[] = {
        {"whole frame", twoMarkers, twoMarkers.size(), 32 + 11 + 2 * 16, 1},
        {"all but its last byte", twoMarkers, twoMarkers.size() - 1, kWaitForMore, 0},
        {"half a header", twoMarkers, 16, kWaitForMore, 0},
        {"a header and nothing after it", headerOnly, 32, 32, 0},
        {"bad start token", badStart.bytes(), 32, kSkipOneByte, 0},
        {"bad end token", badEnd.bytes(), 32, kSkipOneByte, 0},
        {"payload beyond the frame bound", huge.bytes(), 32, kSkipOneByte, 0},
        {"payload at the frame bound waits", largest.bytes(), 32, kWaitForMore, 0},
        {"followed by another frame", thenSkeleton, thenSkeleton.size(), 32 + 11 + 2 * 16, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the package vectors are reset, so packages() counts one case at a time while
        // `order` keeps growing.
        imu.clear(), bodies.clear(), pwr.clear(), markers.clear();
        EXPECT_EQ(unpack(c.bytes, c.size), c.result);
        EXPECT_EQ(packages(), c.packages);
    }
}

TEST_F(HubParser, EachKindReadsItsRecordExactly)
{
    HubSection shortPwr = section(kHubPwr, {{9, {21, 22, 23, 24, 25, 26, 27}, 5}});
    shortPwr.layoutA = 1; // any pair but 2, 1 has 32-byte items without a status
    // Each section becomes its own package. They are delivered in section order, so two pwr
    // sections give two pwr packages, "irmpp".
    const HubFrame frame = hubFrameOf({
        section(kHubImu, {{3, {1, 2, 3, 4, 5, 6, 0.5f, 0.25f, 0.125f, -1}}}),
        section(kHubRigidBody, {{4, {1, 2, 3, 0, 1, 0, 90, 0.5f, 0.5f, 0.5f, 0.5f}}}),
        section(kHubMarker, {{5, {-7, 8.5f, 1e30f}}}),
        section(kHubPwr, {{6, {11, 12, 13, 14, 15, 16, 17}, -3}}),
        shortPwr,
    });
    const std::vector<uint8_t> bytes = frame.bytes();
    ASSERT_EQ(unpack(bytes), bytes.size());
    EXPECT_EQ(std::string(order.begin(), order.end()), "irmpp");

    const auto* sensor = imu.at(0)->find(3);
    ASSERT_TRUE(sensor);
    // An IMU item holds angular velocity (3 floats), then acceleration (3), then posture (4).
    EXPECT_EQ(sensor->angularVelocity, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(sensor->acceleration, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(sensor->posture, (std::array<float, 4>{0.5f, 0.25f, 0.125f, -1}));

    const auto* body = bodies.at(0)->find(4);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(body->axisAngle, (std::array<float, 4>{0, 1, 0, 90}));
    // A rigid body holds position (3 floats), then axis-angle (4), then rotation (4).
    EXPECT_EQ(body->rotation, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));

    const auto* marker = markers.at(0)->find(5);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->position, (std::array<float, 3>{-7, 8.5f, 1e30f}));

    const auto* device = pwr.at(0)->find(6);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->position, (std::array<float, 3>{11, 12, 13}));
    EXPECT_EQ(device->rotation, (std::array<float, 4>{14, 15, 16, 17}));
    // A negative status survives, so the status is read as a signed value.
    EXPECT_EQ(device->status, -3);
    const auto* shortDevice = pwr.at(1)->find(9);
    ASSERT_TRUE(shortDevice);
    EXPECT_EQ(shortDevice->rotation, (std::array<float, 4>{24, 25, 26, 27}));
    EXPECT_EQ(shortDevice->status, 0) << "the 32-byte layout carries no status";

    for (const auto& package : imu) EXPECT_EQ(package->timestamp(), 0x0102030405060708ull);
    EXPECT_EQ(markers[0]->avatarIndex(), 0x77FF0001u);
}

TEST_F(HubParser, PwrItemSizeFollowsBothLayoutBytes)
{
    // Only the pair 2, 1 means 36-byte items; a parser testing one byte would misread
    // the items after the first.
    const struct {
        uint8_t a, b;
        size_t itemBytes;
    } layouts[] = {{2, 1, 36}, {2, 0, 32}, {1, 1, 32}, {0, 0, 32}, {1, 2, 32}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << int(layout.a) << "," << int(layout.b));
        // The second item has x = 2, so a wrong item size shows up as a wrong position for id 2.
        HubSection devices = section(kHubPwr, {{1, {1, 1, 1, 1, 0, 0, 0}}, {2, {2, 2, 2, 1, 0, 0, 0}}});
        devices.layoutA = layout.a;
        devices.layoutB = layout.b;
        const std::vector<uint8_t> bytes = hubFrameOf({devices}).bytes();
        pwr.clear();
        ASSERT_EQ(unpack(bytes), 32 + 11 + 2 * layout.itemBytes);
        ASSERT_EQ(pwr.size(), 1u);
        const auto* second = pwr[0]->find(2);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->position[0], 2.0f);
    }
}

TEST_F(HubParser, OneItemPerIdTheLastSentWinning)
{
    // Ids 9, 3, 9, 3, 7 give three distinct ids. The later 9 and the later 3 replace the earlier
    // ones, and the items come out sorted by id as 3, 7, 9.
    const std::vector<uint8_t> bytes =
        hubFrameOf({section(kHubMarker, {{9, {1, 1, 1}}, {3, {2, 2, 2}}, {9, {3, 3, 3}}, {3, {4, 4, 4}}, {7, {}}})})
            .bytes();
    ASSERT_EQ(unpack(bytes), bytes.size());
    const auto& package = *markers.at(0);
    EXPECT_EQ(package.numberOfEntites(), 3u);
    ASSERT_EQ(package.items().size(), 3u);
    EXPECT_EQ(package.items()[0].id, 3u);
    EXPECT_EQ(package.items()[1].id, 7u);
    EXPECT_EQ(package.items()[2].id, 9u);
    EXPECT_EQ(package.find(9)->position[0], 3.0f);
    EXPECT_EQ(package.find(3)->position[0], 4.0f);
    // An id not sent gives a null pointer from find.
    EXPECT_EQ(package.find(4), nullptr);
}

TEST_F(HubParser, WhereAFramesReadingEnds)
{
    // Every case is one frame followed by the start of a skeleton frame; the whole hub
    // frame is consumed whatever its sections hold, and never more.
    HubSection unknownType = section(3, {});
    HubSection badMarker = section(kHubImu, {{1, {}}});
    badMarker.marker = 0x9E9F;
    HubSection overlong = section(kHubMarker, {{1, {}}});
    // Declares two marker items while only one is present.
    overlong.count = 2; // declares one item more than the frame holds
    HubSection huge = section(kHubImu, {});
    // 0xFFFFFFFF items times any item size overflows 32 bits, so the section is not delivered and
    // the frame is still consumed.
    huge.count = 0xFFFFFFFF;
    HubFrame trailing = hubFrameOf({section(kHubMarker, {{1, {}}})});
    // 11 + 16 + 5 = 32 bytes of payload: one marker section and its item, then five zeros that
    // belong to no section.
    trailing.payloadLength = 11 + 16 + 5; // five stray bytes inside the frame

    const struct {
        const char* name;
        HubFrame frame;
        const char* delivered;
    } cases[] = {
        {"an empty section still makes a package", hubFrameOf({section(kHubImu, {})}), "i"},
        {"unknown type ends the reading", hubFrameOf({section(kHubMarker, {{1, {}}}), unknownType,
                                                   section(kHubImu, {{2, {}}})}),
         "m"},
        {"wrong marker ends the reading", hubFrameOf({badMarker, section(kHubMarker, {{1, {}}})}), ""},
        {"a section past the frame is not read", hubFrameOf({section(kHubImu, {{1, {}}}), overlong}), "i"},
        {"a count that overflows a product", hubFrameOf({huge}), ""},
        {"stray bytes after the last section", trailing, "m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        order.clear();
        const std::vector<uint8_t> frame = c.frame.bytes();
        // If payloadLength is set, the frame spans 32 plus that length; otherwise the built bytes
        // are the whole frame. For `trailing` that is 32 + 32 = 64.
        const size_t frameBytes = 32 + size_t{c.frame.payloadLength.value_or(static_cast<uint32_t>(frame.size() - 32))};
        std::vector<uint8_t> bytes = frame;
        bytes.resize(frameBytes, 0); // the stray bytes are zeros
        // The start of a skeleton frame follows, so a result equal to frameBytes shows that the
        // parser stopped exactly at the hub frame's end.
        bytes = plus(bytes, {0xFF, 0xDD, 0, 0});
        EXPECT_EQ(unpack(bytes), frameBytes);
        EXPECT_EQ(std::string(order.begin(), order.end()), c.delivered);
    }
}

TEST(HubParserCallbacks, KindsWithoutACallbackAreSkipped)
{
    std::vector<std::shared_ptr<const ondra::MarkerPackage>> markers;
    // Empty callbacks for IMU, rigid body and pwr. Their sections are passed over, yet the whole
    // frame is still consumed.
    ondra::Parser parser({}, {}, {}, [&](auto p) { markers.push_back(p); });
    const std::vector<uint8_t> bytes =
        hubFrameOf({section(kHubImu, {{1, {}}}), section(kHubPwr, {{2, {}}}), section(kHubMarker, {{3, {}}})}).bytes();
    EXPECT_EQ(parser.unpack(bytes.data(), bytes.size()), bytes.size());
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_TRUE(markers[0]->find(3));
}

TEST(HubParserChunks, AStreamOfFramesInSmallPiecesLeavesNothingBehind)
{
    size_t delivered = 0;
    ondra::Parser parser([&](auto) { ++delivered; }, [&](auto) { ++delivered; }, [&](auto) { ++delivered; },
                         [&](auto) { ++delivered; });
    std::vector<uint8_t> stream;
    // Five frames, each with one IMU section and one marker section, so 10 packages per pass.
    for (uint32_t i = 0; i < 5; ++i) {
        const std::vector<uint8_t> frame =
            hubFrameOf({section(kHubImu, {{i, {}}}), section(kHubMarker, {{i, {}}, {i + 1, {}}})}).bytes();
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (size_t chunk : {1, 7, 64}) {
        SCOPED_TRACE(chunk);
        delivered = 0;
        // Zero pending bytes means every frame was taken however the chunks cut it, and
        // `delivered` must reach 10 again on each pass.
        EXPECT_EQ(feedInChunks([&](const uint8_t* d, size_t n) { return parser.unpack(d, n); }, stream, chunk), 0u);
        EXPECT_EQ(delivered, 10u);
    }
}

} // namespace
