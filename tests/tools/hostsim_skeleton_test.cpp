// The library against tavelin-hostsim's skeleton streams: every frame generation over
// UDP and TCP, with and without displacement, in every Euler order, checked against the
// simulator's known still pose; time words, rigid bodies and foot contact; several
// avatars; and the walking motion's proportions.
#include "tools/hostsim.h"
#include "tools/rotation_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// The still pose, as tavelin-hostsim --still defines it: per joint the offset from its parent
// (cm) and the angles about Y, X and Z (degrees, rotation R(Y) R(X) R(Z)). Only the
// chains from the hips to the head and the hands are needed here.
struct Bone {
    const char* name;
    std::array<double, 3> offset;
    std::array<double, 3> yxz;
};

const Bone kHips{"Hips", {0, 95, 0}, {30, 0, 0}};
const Bone kSpine{"Spine", {0, 10, 0}, {0, 10, 0}};
const Bone kSpine1{"Spine1", {0, 12, 0}, {0, 0, 0}};
const Bone kSpine2{"Spine2", {0, 12, 0}, {0, 0, 0}};
const std::vector<Bone> kToHead = {kHips,
                                   kSpine,
                                   kSpine1,
                                   kSpine2,
                                   {"Neck", {0, 15, -1}, {0, -5, 0}},
                                   {"Neck1", {0, 5, 0.5}, {0, 0, 0}},
                                   {"Head", {0, 6, 0.5}, {-20, 10, 0}}};
const std::vector<Bone> kToRightHand = {kHips,
                                        kSpine,
                                        kSpine1,
                                        kSpine2,
                                        {"RightShoulder", {-3, 12, -1}, {0, 0, 0}},
                                        {"RightArm", {-14, 0, 0}, {0, -10, 60}},
                                        {"RightForeArm", {-28, 0, 0}, {30, 0, 0}},
                                        {"RightHand", {-25, 0, 0}, {0, 0, 10}}};
const std::vector<Bone> kToLeftHand = {kHips,
                                       kSpine,
                                       kSpine1,
                                       kSpine2,
                                       {"LeftShoulder", {3, 12, -1}, {0, 0, 0}},
                                       {"LeftArm", {14, 0, 0}, {0, 0, -60}},
                                       {"LeftForeArm", {28, 0, 0}, {-45, 0, 0}},
                                       {"LeftHand", {25, 0, 0}, {0, 0, 0}}};

// Forward kinematics along one chain: the global position and rotation of its last bone.
std::pair<Vec, Quat> endOf(const std::vector<Bone>& chain)
{
    Vec position{0, 0, 0};
    Quat rotation{0, 0, 0, 1};
    for (const Bone& bone : chain) {
        const Vec step = rotate(rotation, bone.offset);
        for (size_t i = 0; i < 3; ++i) position[i] += step[i];
        rotation =
            multiply(multiply(multiply(rotation, about(1, bone.yxz[0])), about(0, bone.yxz[1])), about(2, bone.yxz[2]));
    }
    return {position, rotation};
}

void expectPositionOf(LiveApplication& app, uint64_t avatar, const std::vector<Bone>& chain)
{
    const Vec expected = endOf(chain).first;
    const Position actual = globalPosition(app, avatar, chain.back().name);
    EXPECT_NEAR(actual.x, expected[0], 2e-3) << chain.back().name;
    EXPECT_NEAR(actual.y, expected[1], 2e-3) << chain.back().name;
    EXPECT_NEAR(actual.z, expected[2], 2e-3) << chain.back().name;
}

// One frame generation, and what the library must report for it. The clock starts at
// 10:20:30 and the rate is 50 Hz, so frame k lies k * 20 ms after it.
enum class TimeWord { Absent, TimeCode, PostureTime };

struct Generation {
    const char* name;
    Transport transport;
    std::vector<std::string> arguments;
    bool withDisplacement;
    bool legacy;   // no frame index and no time word
    TimeWord time; // what the frame's time word holds
    uint32_t rigidBodies;
    bool grounding;
};

const Generation kGenerations[] = {
    {"legacy 1.0 over UDP", Transport::Udp, {"--frame-version", "1.0"}, true, true, TimeWord::Absent, 0, false},
    {"1.1 over TCP", Transport::Tcp, {"--frame-version", "1.1"}, true, false, TimeWord::TimeCode, 0, false},
    {"2.0 over UDP",
     Transport::Udp,
     {"--frame-version", "2.0", "--rigid-bodies", "3"},
     true,
     false,
     TimeWord::TimeCode,
     3,
     false},
    {"2.1.0.4 over TCP", Transport::Tcp, {"--frame-version", "2.1.0.4"}, true, false, TimeWord::PostureTime, 1, true},
    {"2.1.0.4 with time code over UDP",
     Transport::Udp,
     {"--time", "timecode", "--rigid-bodies", "0"},
     true,
     false,
     TimeWord::TimeCode,
     0,
     true},
    {"2.1.0.4 without displacement over UDP",
     Transport::Udp,
     {"--no-displacement"},
     false,
     false,
     TimeWord::PostureTime,
     1,
     true},
    {"1.1 without displacement over TCP",
     Transport::Tcp,
     {"--frame-version", "1.1.0.0", "--no-displacement"},
     false,
     false,
     TimeWord::TimeCode,
     0,
     false},
};

void PrintTo(const Generation& generation, std::ostream* out) { *out << generation.name; }

class HostsimGeneration : public testing::TestWithParam<Generation> {};

TEST_P(HostsimGeneration, LibraryReadsTheStillPoseAndTheFrameData)
{
    const Generation& generation = GetParam();
    LiveApplication app;
    std::vector<std::string> arguments = {"--still", "--rate", "50", "--clock", "10:20:30"};
    arguments.insert(arguments.end(), generation.arguments.begin(), generation.arguments.end());
    auto hostsim = streamTo(app, generation.transport, arguments);
    const uint64_t avatar = waitForAvatar(app);
    ASSERT_NE(avatar, 0u) << "no frame; simulator errors: " << hostsim->process.errors();

    const char* name = nullptr;
    ASSERT_EQ(app.api.avatar->GetAvatarName(&name, avatar), TVLError_None);
    EXPECT_STREQ(name, "Performer");

    // The pose. Without displacement only the hips carry a position.
    const Position hips = globalPosition(app, avatar, "Hips");
    EXPECT_EQ(hips.x, 0.0f);
    EXPECT_EQ(hips.y, 95.0f);
    EXPECT_EQ(hips.z, 0.0f);
    if (generation.withDisplacement) {
        expectPositionOf(app, avatar, kToHead);
        expectPositionOf(app, avatar, kToRightHand);
        expectPositionOf(app, avatar, kToLeftHand);
    } else {
        ETVLError result = TVLError_None;
        globalPosition(app, avatar, "RightHand", &result);
        EXPECT_EQ(result, TVLError_NoTransformation);
    }
    float e[3] = {};
    ASSERT_EQ(app.api.joint->GetJointLocalRotationByEuler(&e[0], &e[1], &e[2], jointNamed(app, avatar, "RightArm")),
              TVLError_None);
    EXPECT_NEAR(e[0], 0, 1e-4);
    EXPECT_NEAR(e[1], -10, 1e-4);
    EXPECT_NEAR(e[2], 60, 1e-4);
    float q[4] = {};
    ASSERT_EQ(app.api.joint->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], jointNamed(app, avatar, "RightHand")),
              TVLError_None);
    const Quat expected = endOf(kToRightHand).second;
    EXPECT_NEAR(std::abs(q[0] * expected[0] + q[1] * expected[1] + q[2] * expected[2] + q[3] * expected[3]), 1.0, 1e-5);

    // Frame index and time words, read from the same frame. The time-code query decodes
    // whatever the word holds, so it succeeds for posture time too (with other numbers).
    uint32_t frame = 0;
    EXPECT_EQ(app.api.avatar->GetAvatarPostureIndex(&frame, avatar),
              generation.legacy ? TVLError_Unsupported : TVLError_None);
    uint32_t t[5] = {};
    EXPECT_EQ(app.api.avatar->GetAvatarPostureTimeCode(&t[0], &t[1], &t[2], &t[3], &t[4], avatar),
              generation.legacy ? TVLError_Unsupported : TVLError_None);
    if (generation.time == TimeWord::TimeCode) {
        EXPECT_EQ(t[0], 10u);
        EXPECT_EQ(t[1], 20u);
        EXPECT_EQ(t[2], 30u + frame / 50);
        EXPECT_EQ(t[3], frame % 50 / 2); // a 50 Hz stream has a 25 fps time code
        EXPECT_EQ(t[4], 25u);
    }
    EXPECT_EQ(app.api.avatar->GetAvatarPostureTime(&t[0], &t[1], &t[2], &t[3], avatar),
              generation.time == TimeWord::PostureTime ? TVLError_None : TVLError_NoData);
    if (generation.time == TimeWord::PostureTime) {
        EXPECT_EQ(t[0], 10u);
        EXPECT_EQ(t[1], 20u);
        EXPECT_EQ(t[2], 30u + frame / 50);
        EXPECT_EQ(t[3], frame % 50 * 20);
    }

    uint32_t bodies = 0;
    ASSERT_EQ(app.api.avatar->GetAvatarRigidBodies(nullptr, &bodies, avatar), TVLError_None);
    EXPECT_EQ(bodies, generation.rigidBodies);

    // Foot contact: both soles lie flat on the floor in the still pose.
    ETVLGroundingState state = GroundingState_NotGrounded;
    const uint64_t rightFoot = jointNamed(app, avatar, "RightFoot");
    if (!generation.grounding) {
        EXPECT_EQ(app.api.joint->GetJointGroundingState(&state, rightFoot), TVLError_NoData);
        return;
    }
    for (const char* foot : {"RightFoot", "LeftFoot"}) {
        ASSERT_EQ(app.api.joint->GetJointGroundingState(&state, jointNamed(app, avatar, foot)), TVLError_None) << foot;
        EXPECT_EQ(state, GroundingState_Grounded) << foot;
    }
    ASSERT_EQ(app.api.joint->GetJointGroundingState(&state, jointNamed(app, avatar, "RightHand")), TVLError_None);
    EXPECT_EQ(state, GroundingState_NotGrounded);
    float points[30] = {};
    uint32_t count = 30, info = 0;
    ASSERT_EQ(app.api.joint->GetJointGroundablePoints(points, &count, &info, rightFoot), TVLError_None);
    EXPECT_EQ(info, 0x3FFu); // all ten sole points touch the floor
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(points[3 * i + 1], 0.0f, 1e-3) << "height of sole point " << i;
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, HostsimGeneration, testing::ValuesIn(kGenerations),
                         [](const testing::TestParamInfo<Generation>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Streamed in any Euler order and read with the same order set, the pose is the same.
class HostsimRotationOrder : public testing::TestWithParam<ETVLBvhRotation> {};

TEST_P(HostsimRotationOrder, SamePoseInEveryOrder)
{
    static const char* const kNames[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsBvhRotation(GetParam(), app.settings), TVLError_None);
    auto hostsim = streamTo(app, Transport::Udp, {"--still", "--rotation-order", kNames[GetParam()]});
    const uint64_t avatar = waitForAvatar(app);
    ASSERT_NE(avatar, 0u);
    expectPositionOf(app, avatar, kToHead);
    expectPositionOf(app, avatar, kToRightHand);
    expectPositionOf(app, avatar, kToLeftHand);
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, HostsimRotationOrder,
                         testing::Values(TVLBvhRotation_XYZ, TVLBvhRotation_XZY, TVLBvhRotation_YXZ, TVLBvhRotation_YZX,
                                         TVLBvhRotation_ZXY, TVLBvhRotation_ZYX));

TEST(HostsimAvatars, EachAvatarHasItsIndexNameAndPlace)
{
    LiveApplication app;
    auto hostsim = streamTo(app, Transport::Tcp, {"--still", "--avatars", "3", "--name", "Dancer"});
    for (uint32_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const uint64_t avatar = waitForAvatar(app, index);
        ASSERT_NE(avatar, 0u);
        const char* name = nullptr;
        ASSERT_EQ(app.api.avatar->GetAvatarName(&name, avatar), TVLError_None);
        EXPECT_EQ(std::string(name), "Dancer" + std::to_string(index));
        EXPECT_EQ(globalPosition(app, avatar, "Hips").x, 150.0f * index); // 150 cm apart
    }
    uint32_t count = 0;
    ASSERT_EQ(app.api.application->GetApplicationAvatars(nullptr, &count, app.handle), TVLError_None);
    EXPECT_EQ(count, 3u);
}

float distance(const Position& a, const Position& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The walk is a person: bones keep their lengths, the head is above the hips, the hips
// at hip height, a foot on the floor, and the body moves from frame to frame.
TEST(HostsimWalk, LooksLikeAWalkingPerson)
{
    LiveApplication app;
    auto hostsim = streamTo(app, Transport::Udp, {});
    uint32_t firstFrame = 0;
    const uint64_t avatar =
        waitForAvatar(app, 0, [&](uint64_t a) { return app.api.avatar->GetAvatarPostureIndex(&firstFrame, a) == 0; });
    ASSERT_NE(avatar, 0u);
    const Position firstHips = globalPosition(app, avatar, "Hips");
    const Position firstHand = globalPosition(app, avatar, "RightHand");

    // A quarter of a second later (15 frames at 60 Hz).
    uint32_t frame = 0;
    ASSERT_NE(waitForAvatar(app, 0,
                            [&](uint64_t a) {
                                return app.api.avatar->GetAvatarPostureIndex(&frame, a) == 0 &&
                                       frame >= firstFrame + 15;
                            }),
              0u);
    const Position hips = globalPosition(app, avatar, "Hips");
    EXPECT_GT(distance(hips, firstHips), 20.0f) << "walking at about 1.2 m/s";
    EXPECT_GT(distance(globalPosition(app, avatar, "RightHand"), firstHand), 5.0f);

    EXPECT_NEAR(hips.y, 93, 5);
    const Position head = globalPosition(app, avatar, "Head");
    EXPECT_NEAR(head.y - hips.y, 58, 5);
    EXPECT_NEAR(distance(globalPosition(app, avatar, "RightUpLeg"), globalPosition(app, avatar, "RightLeg")), 44, 1e-3);
    EXPECT_NEAR(distance(globalPosition(app, avatar, "LeftForeArm"), globalPosition(app, avatar, "LeftHand")), 25,
                1e-3);
    const float lowestAnkle =
        std::min(globalPosition(app, avatar, "RightFoot").y, globalPosition(app, avatar, "LeftFoot").y);
    EXPECT_NEAR(lowestAnkle, 8, 4) << "one foot stands on the floor";
    uint32_t bodies = 0;
    EXPECT_EQ(app.api.avatar->GetAvatarRigidBodies(nullptr, &bodies, avatar), TVLError_None);
    EXPECT_EQ(bodies, 1u);
}

} // namespace
