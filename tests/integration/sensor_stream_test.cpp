// Raw sensor data over real loopback sockets: calc frames of an avatar and of sensor
// modules worn outside any avatar, read through the joints, the sensor modules and the
// application's lists.
#include "integration/live_application.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// Looked up on every call rather than kept in Interfaces; a failed lookup is recorded as a test
// failure.
ITVLSensorModule& modules()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLSensorModule_2", &out), TVLError_None);
    return *static_cast<ITVLSensorModule*>(out);
}

// Second-generation frame; block i has sensor `firstId + i` and temperature `20 + i`.
std::string calcFrame(uint32_t avatar, uint32_t blocks, uint32_t firstId)
{
    // bytes() lays out the avatar index, source, item flags and blocks set here, so calcFrame(0,
    // 10, 100) carries sensors 100 to 109 with temperatures 20 to 29.
    CalcFrame frame;
    frame.avatarIndex = avatar;
    frame.source = CalcFrame::kQDB;
    frame.itemFlags = 0xFA;
    for (uint32_t i = 0; i < blocks; ++i) {
        CalcBlock block;
        block.sensorId = firstId + i;
        block.sensorTemperature = 20.0f + static_cast<float>(i);
        block.sensorPosture = {0, 0, 0, 1};
        frame.blocks.push_back(block);
    }
    const auto bytes = frame.bytes();
    // Returned as a string so frames can be joined into one stream and cut into pieces, as the TCP
    // test does.
    return {bytes.begin(), bytes.end()};
}

// Polls until an avatar event and the stand-alone modules' events have arrived.
void expectSensorData(LiveApplication& app, uint32_t modulesExpected)
{
    // avatar stays 0 until an avatar event arrives, and standAlone keeps module handles in arrival
    // order. Waiting needs both, because the two frames may be reported in different polls.
    uint64_t avatar = 0;
    std::vector<uint64_t> standAlone;
    ASSERT_TRUE(WaitUntil([&] {
        for (const TVLEvent_t& event : app.poll()) {
            if (event.eventType == TVLEvent_AvatarUpdated) avatar = event.eventData.u64[0];
            if (event.eventType == TVLEvent_SensorModuleUpdated) standAlone.push_back(event.eventData.u64[0]);
        }
        return avatar != 0 && standAlone.size() >= modulesExpected;
    }, 3s));
    // Checked again after the wait, since one poll can bring more module events than expected and
    // take the count past the wait's threshold.
    ASSERT_EQ(standAlone.size(), modulesExpected);

    // The avatar's joint 3 has the sensor of block 3.
    std::vector<uint64_t> joints(59);
    // 59 places are offered; the call fills up to count joint handles.
    uint32_t count = 59;
    ASSERT_EQ(app.api.avatar->GetAvatarJoints(joints.data(), &count, avatar), TVLError_None);
    uint64_t module = 0;
    // The avatar frame's first sensor is 100, so block 3 and joint 3 give 100 + 3 = 103.
    ASSERT_EQ(app.api.joint->GetJointSensorModule(&module, joints[3]), TVLError_None);
    uint32_t id = 0;
    ASSERT_EQ(modules().GetSensorModuleId(&id, module), TVLError_None);
    EXPECT_EQ(id, 103u);

    // Stand-alone event i must carry sensor 900 + i, the id of block i in the second frame.
    for (uint32_t i = 0; i < modulesExpected; ++i) {
        ASSERT_EQ(modules().GetSensorModuleId(&id, standAlone[i]), TVLError_None);
        EXPECT_EQ(id, 900u + i) << "in block order";
    }
    // The application's own list must hold the same handles as the events, in the same order.
    std::vector<uint64_t> listed(modulesExpected);
    count = modulesExpected;
    ASSERT_EQ(app.api.application->GetApplicationSensorModules(listed.data(), &count, app.handle), TVLError_None);
    EXPECT_EQ(listed, standAlone);
}

// The frame with avatar index 0xFFFFFFFF has its three blocks reported as stand-alone module
// events. Calc data is chosen before openUdp, so the settings attached at open ask for calc
// frames.
TEST(SensorStream, OverUdp)
{
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsCalcData(app.settings), TVLError_None);
    const uint16_t port = app.openUdp();
    UdpPeer host;
    host.sendTo(port, calcFrame(0, 10, 100));
    host.sendTo(port, calcFrame(0xFFFFFFFF, 3, 900));
    expectSensorData(app, 3);
}

TEST(SensorStream, OverTcpInSmallChunks)
{
    // The listener exists before the application opens, so openTcp has a port to connect to.
    TcpListener listener;
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsCalcData(app.settings), TVLError_None);
    app.openTcp(listener.port());
    std::optional<TcpConnection> host = listener.accept(3s);
    ASSERT_TRUE(host);
    const std::string stream = calcFrame(0, 10, 100) + calcFrame(0xFFFFFFFF, 4, 900);
    // 37-byte pieces make frames straddle sends, so the library must join partial reads; the
    // second frame now has 4 blocks.
    for (size_t offset = 0; offset < stream.size(); offset += 37) host->send(stream.substr(offset, 37));
    expectSensorData(app, 4);
}

} // namespace
