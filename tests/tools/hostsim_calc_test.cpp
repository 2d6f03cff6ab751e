// The library in calc mode against tavelin-hostsim's calc streams: both block layouts,
// every place a calc frame can hold its time, over UDP and TCP. Avatars made from calc
// frames report their index, name, frame index and time from them.
#include "tools/hostsim.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;

// What a time query on the avatar must answer.
enum class Answer { Decodes, Garbled, NoData, Unsupported };

// One run of the test: the transport, the arguments appended after the common ones, and what each
// of the two time queries must answer for that layout.
struct CalcCase {
    const char* name;
    Transport transport;
    std::vector<std::string> arguments;
    Answer timeCode;
    Answer postureTime;
};

// gtest finds this overload and prints the case's name in failure messages instead of a dump of
// the struct's bytes.
void PrintTo(const CalcCase& c, std::ostream* out) { *out << c.name; }

// The clock starts at 10:20:30 and the rate is 50 Hz: frame k lies k * 20 ms after it.
// A word written in one layout and read in the other succeeds with other numbers
// (Garbled); only the layout the host chose is checked.
const CalcCase kCases[] = {
    {"QDA 2.0.1.0 time code in the data over UDP",
     Transport::Udp,
     {"--calc", "qda", "--time", "timecode"},
     Answer::Decodes,
     Answer::Garbled},
    {"QDA 2.0.1.0 posture time in the data over TCP",
     Transport::Tcp,
     {"--calc", "qda", "--time", "posture"},
     Answer::Garbled,
     Answer::Decodes},
    {"QDA 2.0.0.1 time code in the header over TCP",
     Transport::Tcp,
     {"--calc", "qda", "--frame-version", "2.0.0.1", "--time", "timecode"},
     Answer::Decodes,
     Answer::NoData},
    {"QDA 2.0.0.1 posture time in the header over UDP",
     Transport::Udp,
     {"--calc", "qda", "--frame-version", "2.0.0.1", "--time", "posture", "--calc-items", "FF"},
     Answer::NoData,
     Answer::Decodes},
    {"QDA 2.0.0.0 without time over UDP",
     Transport::Udp,
     {"--calc", "qda", "--frame-version", "2.0"},
     Answer::NoData,
     Answer::NoData},
    {"QDB 2.0.1.0 with time in each block over TCP",
     Transport::Tcp,
     {"--calc", "qdb", "--time", "timecode"},
     Answer::Unsupported,
     Answer::Unsupported},
    {"QDB 2.0.1.0 with every item over UDP",
     Transport::Udp,
     {"--calc", "qdb", "--calc-items", "FF", "--time", "none"},
     Answer::Unsupported,
     Answer::Unsupported},
    {"QDB with stand-alone sensor modules over TCP",
     Transport::Tcp,
     {"--calc", "qdb", "--sensor-modules", "3"},
     Answer::Unsupported,
     Answer::Unsupported},
    {"QDA blocks without items over UDP",
     Transport::Udp,
     {"--calc", "qda", "--calc-items", "0", "--time", "timecode"},
     Answer::Decodes,
     Answer::Garbled},
    {"QDA blocks of four bytes over TCP",
     Transport::Tcp,
     {"--calc", "qda", "--calc-items", "1", "--time", "posture"},
     Answer::Garbled,
     Answer::Decodes},
};

// Decodes and Garbled both expect success, because a word read in the other layout still decodes,
// only to other numbers; which of the two it is only decides whether the values are checked
// afterwards.
ETVLError resultOf(Answer answer)
{
    switch (answer) {
    case Answer::NoData: return TVLError_NoData;
    case Answer::Unsupported: return TVLError_Unsupported;
    default: return TVLError_None;
    }
}

// The fixture adds nothing; each instance gets one CalcCase through GetParam.
class HostsimCalc : public testing::TestWithParam<CalcCase> {};

TEST_P(HostsimCalc, AvatarsReportIndexNameFrameAndTime)
{
    const CalcCase& c = GetParam();
    LiveApplication app;
    // Calc mode is set on the settings before streamTo opens the application, so it is already in
    // force when the first frames arrive.
    ASSERT_EQ(app.api.settings->SetSettingsCalcData(app.settings), TVLError_None);
    // Two avatars named from "Suit" come out as Suit0 and Suit1; the 50 Hz rate and 10:20:30 clock
    // are what the time checks below are computed from.
    std::vector<std::string> arguments = {"--avatars", "2", "--name", "Suit", "--rate", "50", "--clock", "10:20:30"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto hostsim = streamTo(app, c.transport, arguments);

    // Both avatar indices must each be reported by some frame; a missing one fails here with the
    // simulator's errors.
    for (uint32_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        const uint64_t avatar = waitForAvatar(app, index);
        ASSERT_NE(avatar, 0u) << "no calc frame; simulator errors: " << hostsim->process.errors();
        const char* name = nullptr;
        ASSERT_EQ(app.api.avatar->GetAvatarName(&name, avatar), TVLError_None);
        EXPECT_EQ(std::string(name), "Suit" + std::to_string(index));

        uint32_t frame = 0;
        ASSERT_EQ(app.api.avatar->GetAvatarPostureIndex(&frame, avatar), TVLError_None);
        uint32_t t[5] = {};
        EXPECT_EQ(app.api.avatar->GetAvatarPostureTimeCode(&t[0], &t[1], &t[2], &t[3], &t[4], avatar),
                  resultOf(c.timeCode));
        // Worked example: frame 75 lies 1.5 s after 10:20:30, so seconds are 30 + 75 / 50 = 31.
        if (c.timeCode == Answer::Decodes) {
            EXPECT_EQ(t[0], 10u);
            EXPECT_EQ(t[1], 20u);
            EXPECT_EQ(t[2], 30u + frame / 50);
            // A 25 fps time code counts every second 50 Hz frame: frame 75 gives 75 % 50 / 2 = 12.
            EXPECT_EQ(t[3], frame % 50 / 2);
            EXPECT_EQ(t[4], 25u);
        }
        EXPECT_EQ(app.api.avatar->GetAvatarPostureTime(&t[0], &t[1], &t[2], &t[3], avatar), resultOf(c.postureTime));
        if (c.postureTime == Answer::Decodes) {
            EXPECT_EQ(t[0], 10u);
            EXPECT_EQ(t[1], 20u);
            EXPECT_EQ(t[2], 30u + frame / 50);
            // The posture time counts milliseconds instead: frame 75 gives 75 % 50 * 20 = 500.
            EXPECT_EQ(t[3], frame % 50 * 20);
        }
        // Calc frames carry no skeleton pose.
        ETVLError result = TVLError_None;
        // Passing `result` makes globalPosition hand back the code rather than fail the test on
        // it.
        globalPosition(app, avatar, "Hips", &result);
        EXPECT_EQ(result, TVLError_NoData);
    }

    // The frame index runs on: a later poll reports a later frame.
    const uint64_t avatar = waitForAvatar(app, 0);
    uint32_t first = 0, later = 0;
    // `first` is the frame index the avatar reported at the last poll; the wait below keeps
    // polling until a poll reports a higher one.
    ASSERT_EQ(app.api.avatar->GetAvatarPostureIndex(&first, avatar), TVLError_None);
    EXPECT_NE(waitForAvatar(app, 0,
                            [&](uint64_t a) {
                                return app.api.avatar->GetAvatarPostureIndex(&later, a) == TVLError_None &&
                                       later > first;
                            }),
              0u);
}

// The library's sensor-module and body-part interfaces over the host's values: a joint's
// module names its sensor and reads gravity at rest; the modules worn outside any avatar
// arrive as events and are listed.
TEST(HostsimSensorData, JointsAndStandAloneModulesReadTheHostsValues)
{
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsCalcData(app.settings), TVLError_None);
    auto hostsim =
        streamTo(app, Transport::Tcp, {"--calc", "qdb", "--calc-items", "FF", "--still", "--sensor-modules", "3"});
    void* out = nullptr;
    // The sensor-module interface is fetched by name; the call must succeed before the pointer is
    // dereferenced.
    ASSERT_EQ(TVLGetGenericInterface("ITVLSensorModule_2", &out), TVLError_None);
    auto& modules = *static_cast<ITVLSensorModule*>(out);

    std::vector<uint64_t> standAlone;
    uint64_t avatar = 0;
    // Each poll's events are seen once, so the handles are kept across calls; `avatar` keeps the
    // latest reported one and the size check stops after the first three module events, even if
    // later ticks report them again.
    ASSERT_TRUE(WaitUntil([&] {
        for (const TVLEvent_t& event : app.poll()) {
            if (event.eventType == TVLEvent_AvatarUpdated) avatar = event.eventData.u64[0];
            if (event.eventType == TVLEvent_SensorModuleUpdated && standAlone.size() < 3)
                standAlone.push_back(event.eventData.u64[0]);
        }
        return avatar != 0 && standAlone.size() == 3;
    }, std::chrono::seconds(5))) << hostsim->process.errors();

    for (size_t i = 0; i < standAlone.size(); ++i) {
        uint32_t id = 0;
        ASSERT_EQ(modules.GetSensorModuleId(&id, standAlone[i]), TVLError_None);
        // Ids 1001, 1002, 1003 in the order the modules were first reported.
        EXPECT_EQ(id, 1001u + i);
    }
    uint32_t count = 0;
    // Called without an array, only the reported count is checked against the three modules asked
    // for.
    ASSERT_EQ(app.api.application->GetApplicationSensorModules(nullptr, &count, app.handle), TVLError_None);
    EXPECT_EQ(count, 3u);

    uint64_t hips = 0, module = 0;
    ASSERT_EQ(app.api.avatar->GetAvatarRootJoint(&hips, avatar), TVLError_None);
    ASSERT_EQ(app.api.joint->GetJointSensorModule(&module, hips), TVLError_None);
    uint32_t id = 0;
    ASSERT_EQ(modules.GetSensorModuleId(&id, module), TVLError_None);
    // 10001 is 10000 times (avatar index 0 plus 1), plus the first joint's 1.
    EXPECT_EQ(id, 10001u) << "avatar 0, joint 1";
    float a[3] = {};
    ASSERT_EQ(modules.GetSensorModuleAcceleratedVelocity(&a[0], &a[1], &a[2], module), TVLError_None);
    // At rest the accelerometer reads gravity alone; 0.05 of tolerance around 9.81 allows for the
    // library's rounding of the values.
    EXPECT_NEAR(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 9.81, 0.05) << "gravity alone at rest";
    float w[3] = {};
    ASSERT_EQ(modules.GetSensorModuleAngularVelocity(&w[0], &w[1], &w[2], module), TVLError_None);
    EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0.0, 1e-6);
    float celsius = 0;
    ASSERT_EQ(modules.GetSensorModuleTemperature(&celsius, module), TVLError_None);
    // The host's skin temperature lies somewhere between 29 and 33 degrees; only that window is
    // checked.
    EXPECT_GT(celsius, 29.0f);
    EXPECT_LT(celsius, 33.0f);
}

INSTANTIATE_TEST_SUITE_P(EveryLayoutAndTime, HostsimCalc, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CalcCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
