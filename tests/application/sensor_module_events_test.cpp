// Sensor modules worn outside any avatar: second-generation calc frames of avatar index
// 0xFFFFFFFF become one TVLEvent_SensorModuleUpdated per block, in block order, with one
// module object per sensor; blocks that do not fit wait for the next poll.
#include <Tavelin/Tavelin.h>

#include "application/sensor_module_event_builder.h"
#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "formats/calc_package.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using test::CalcFrame;

// Looks up the sensor module interface by its versioned name.
ITVLSensorModule& modules()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLSensorModule_2", &out), TVLError_None);
    return *static_cast<ITVLSensorModule*>(out);
}

// A stand-alone frame whose blocks name the given sensors; block i's temperature is i.
std::vector<uint8_t> standAlone(const std::vector<uint32_t>& ids, uint32_t source = CalcFrame::kQDB)
{
    CalcFrame frame;
    frame.avatarIndex = CTVLApplication::kSensorModuleKey;
    frame.source = source;
    frame.itemFlags = source == CalcFrame::kQDB ? 0xFA : 0x7E;
    for (size_t i = 0; i < ids.size(); ++i) {
        test::CalcBlock block;
        block.sensorId = ids[i];
        block.sensorTemperature = static_cast<float>(i);
        frame.blocks.push_back(block);
    }
    return frame.bytes();
}

// Returns the sensor id of a module handle, or 0 if the lookup fails.
uint32_t idOf(uint64_t module)
{
    uint32_t id = 0;
    EXPECT_EQ(modules().GetSensorModuleId(&id, module), TVLError_None);
    return id;
}

class StandAloneModules : public ::testing::Test {
protected:
    // Puts the application in calc mode. prepareReceiving returns the receiver for that mode, and
    // feed() pushes bytes through it the way received data would arrive.
    void SetUp() override
    {
        auto settings = std::make_shared<CTVLSettings>();
        settings->setCalcData();
        application->setSettings(settings);
        receive = application->prepareReceiving(CTVLSettings::kDataModeCalc);
    }

    void feed(const std::vector<uint8_t>& bytes) { receive(zozud::Buffer(std::string(bytes.begin(), bytes.end()))); }

    // A poll with a null array only writes how many slots a poll would need.
    uint32_t estimate()
    {
        uint32_t count = 0;
        EXPECT_EQ(application->pollNextEvent(nullptr, &count), TVLError_None);
        return count;
    }

    // The module handles of one poll with exactly the room asked for.
    std::vector<uint64_t> poll()
    {
        // Polls with exactly the estimated room. count comes back as the number of events written,
        // which leaves out the error slot the estimate includes: four slots, three events.
        uint32_t count = estimate();
        std::vector<TVLEvent_t> events(count);
        EXPECT_EQ(application->pollNextEvent(events.data(), &count), TVLError_None);
        std::vector<uint64_t> handles;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(events[i].eventType, TVLEvent_SensorModuleUpdated);
            // The module handle is the first 64-bit value of the event data.
            handles.push_back(events[i].eventData.u64[0]);
        }
        return handles;
    }

    // Held by shared_ptr so that the reset below destroys the application and expires its module
    // handles.
    std::shared_ptr<CTVLApplication> application = std::make_shared<CTVLApplication>();
    CTVLApplication::Receiver receive;
};

TEST_F(StandAloneModules, OneEventPerBlockInBlockOrderWithStableHandles)
{
    feed(standAlone({30, 10, 20}));
    EXPECT_EQ(estimate(), 4u) << "three blocks and the error slot";
    const std::vector<uint64_t> first = poll();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ((std::vector<uint32_t>{idOf(first[0]), idOf(first[1]), idOf(first[2])}),
              (std::vector<uint32_t>{30, 10, 20}));

    feed(standAlone({30, 10, 20}));
    // Feeding the same sensors again yields the same handles, in the same order.
    EXPECT_EQ(poll(), first) << "a module that repeats keeps its handle";

    uint32_t count = 0;
    // With a null array, getSensorModules writes only the module count: 3, one per distinct
    // sensor.
    ASSERT_EQ(application->getSensorModules(nullptr, &count), TVLError_None);
    EXPECT_EQ(count, 3u);
    std::vector<uint64_t> listed(3);
    ASSERT_EQ(application->getSensorModules(listed.data(), &count), TVLError_None);
    EXPECT_EQ(listed, first);

    application.reset();
    uint32_t id = 0;
    EXPECT_EQ(modules().GetSensorModuleId(&id, first[0]), TVLError_ObjectExpired);
}

TEST_F(StandAloneModules, RepeatedSensorsStillMakeOneEventPerBlock)
{
    feed(standAlone({5, 5, 6}));
    const std::vector<uint64_t> handles = poll();
    ASSERT_EQ(handles.size(), 3u);
    // Both blocks for sensor 5 map to one module, which reads 1.0, the temperature of block 1, the
    // later of its two blocks.
    EXPECT_EQ(handles[0], handles[1]);
    float temperature = -1;
    ASSERT_EQ(modules().GetSensorModuleTemperature(&temperature, handles[0]), TVLError_None);
    EXPECT_EQ(temperature, 1.0f) << "the module reads its sensor's last block";
}

TEST_F(StandAloneModules, FirstGenerationFramesMakeNoEvents)
{
    // Frames from source kQDA are parsed but produce no module events.
    feed(standAlone({1, 2}, CalcFrame::kQDA));
    EXPECT_TRUE(poll().empty());
}

TEST(SensorModuleEventBuilder, BlocksThatDoNotFitWaitForTheNextPoll)
{
    CalcPackagePtr frame;
    // The parser hands each parsed frame to the lambda. parseWithoutCache returns the bytes
    // consumed, which must be the whole frame.
    calc::Parser parser([&](CalcPackagePtr parsed) { frame = std::move(parsed); });
    const std::vector<uint8_t> bytes = standAlone({1, 2, 3, 4, 5});
    ASSERT_EQ(parser.parseWithoutCache(bytes.data(), bytes.size()), bytes.size());

    SensorModuleEventBuilder builder;
    // Every event built afterwards carries this timestamp, checked as 2.5 below.
    builder.stamp(2.5);
    builder(frame);
    EXPECT_EQ(builder.waiting(), 5u);
    std::vector<uint32_t> ids;
    // Five waiting blocks over three polls of room 2 write 2, 2 and then 1. The first two polls
    // return MoreEvents while blocks still wait, and the last returns None.
    for (uint64_t room : {2u, 2u, 2u}) {
        std::vector<TVLEvent_t> events(room);
        // The context holds the array, its room, and a written count that starts at 0 and is
        // advanced by build.
        EVENT_CONTEXT context{events.data(), room, 0};
        const ETVLError result = builder.build(context);
        for (uint64_t i = 0; i < context.written; ++i) {
            EXPECT_EQ(events[i].timestamp, 2.5);
            ids.push_back(idOf(events[i].eventData.u64[0]));
        }
        EXPECT_EQ(result, builder.waiting() ? TVLError_MoreEvents : TVLError_None);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5})) << "nothing lost, nothing repeated";
}

} // namespace
