// tavelin-hostsim playing the BVH file tools/hostsim/data/wave.bvh to the library:
// joints matched by name take the file's rotations and offsets, the others stay at
// rest, a joint the skeleton lacks is left out, the file's frame time sets the rate,
// and the clip loops.
#include "tools/hostsim.h"
#include "tools/rotation_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;

// The file's rotation channels are Z, X, Y in that order.
Quat zxy(double z, double x, double y) { return multiply(multiply(about(2, z), about(0, x)), about(1, y)); }

void expectLocalRotation(LiveApplication& app, uint64_t avatar, const char* joint, const Quat& expected)
{
    float q[4] = {};
    ASSERT_EQ(app.api.joint->GetJointLocalRotation(&q[0], &q[1], &q[2], &q[3], jointNamed(app, avatar, joint)),
              TVLError_None);
    const double dot = q[0] * expected[0] + q[1] * expected[1] + q[2] * expected[2] + q[3] * expected[3];
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-6)
        << joint << " (" << q[0] << ", " << q[1] << ", " << q[2] << ", " << q[3] << ")";
}

Position localPosition(LiveApplication& app, uint64_t avatar, const char* joint)
{
    Position p;
    EXPECT_EQ(app.api.joint->GetJointLocalPosition(&p.x, &p.y, &p.z, jointNamed(app, avatar, joint)), TVLError_None);
    return p;
}

TEST(HostsimBvhFile, PlaysTheWaveClipInALoop)
{
    LiveApplication app;
    // 27 frames of a 25-frame clip: the last one is the clip's second frame again.
    auto hostsim =
        streamTo(app, Transport::Tcp,
                 {"--bvh", hostsimDataFile("wave.bvh"), "--frames", "27", "--time", "timecode", "--clock", "08:00:00"});
    uint32_t frame = 0;
    const uint64_t avatar = waitForAvatar(app, 0, [&](uint64_t a) {
        return app.api.avatar->GetAvatarPostureIndex(&frame, a) == TVLError_None && frame == 26;
    });
    ASSERT_NE(avatar, 0u) << "last frame seen: " << frame << "; simulator errors: " << hostsim->process.errors();

    // The file's second frame: hips at (0.50, 95, 0) turned 5 degrees, swaying 0.37.
    const Position hips = globalPosition(app, avatar, "Hips");
    EXPECT_NEAR(hips.x, 0.5f, 1e-5);
    EXPECT_NEAR(hips.y, 95.0f, 1e-5);
    EXPECT_NEAR(hips.z, 0.0f, 1e-5);
    expectLocalRotation(app, avatar, "Hips", zxy(0.37, 0, 5));
    expectLocalRotation(app, avatar, "Spine1", zxy(1.37, 0, 0));
    expectLocalRotation(app, avatar, "Head", zxy(0, 5, -17.26));
    expectLocalRotation(app, avatar, "RightArm", zxy(-55, 0, 15));
    expectLocalRotation(app, avatar, "RightForeArm", zxy(-17.89, 0, 0));
    expectLocalRotation(app, avatar, "RightHand", zxy(6.85, 0, 0));

    // Matched joints take the file's offsets: its head sits at (0, 11, 1) from its parent.
    const Position head = localPosition(app, avatar, "Head");
    EXPECT_NEAR(head.y, 11.0f, 1e-5);
    EXPECT_NEAR(head.z, 1.0f, 1e-5);
    // Joints the file lacks stay at rest: Neck1 and the fingers.
    expectLocalRotation(app, avatar, "Neck1", {0, 0, 0, 1});
    expectLocalRotation(app, avatar, "RightHandIndex2", {0, 0, 0, 1});
    const Position neck1 = localPosition(app, avatar, "Neck1");
    EXPECT_NEAR(neck1.y, 5.0f, 1e-5);

    // A frame time of 0.04 s streams at 25 Hz: 26 frames after 08:00:00 is 1.04 s on,
    // frame 1 of the next second of a 25 fps time code.
    uint32_t t[5] = {};
    ASSERT_EQ(app.api.avatar->GetAvatarPostureTimeCode(&t[0], &t[1], &t[2], &t[3], &t[4], avatar), TVLError_None);
    EXPECT_EQ(t[0], 8u);
    EXPECT_EQ(t[2], 1u);
    EXPECT_EQ(t[3], 1u);
    EXPECT_EQ(t[4], 25u);

    ASSERT_EQ(hostsim->process.waitForExit(), 0);
    EXPECT_NE(hostsim->process.errors().find("25 frames at 25 Hz, 20 of 59 joints matched; not used: RightToeBase"),
              std::string::npos)
        << hostsim->process.errors();
}

} // namespace
