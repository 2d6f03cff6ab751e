// The robot reads an avatar either joint by joint or in two whole-pose calls; both must
// leave the solver in the same state and answer the same code, frame after frame,
// including frames where some joint reads fail (no displacement, a short motion block).
#include <Tavelin/Tavelin.h>

#include "entities/tvl_avatar.h"
#include "entities/tvl_avatar_pose.h"
#include "entities/tvl_joint.h"
#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "render/tvl_render_settings.h"
#include "robot/robot.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace Tavelin;
using test::BvhFrame;

// Returns the file's whole text; a file that cannot be opened gives an empty string rather than an
// error, so the failure only surfaces at Load.
std::string shippedConfiguration(const char* name)
{
    std::ifstream file(std::string(TAVELIN_EXAMPLE_ROBOTS_DIR) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Feeds the frame's serialized bytes through the package parser and keeps whatever package its
// callback hands over; if the parser makes none, the result stays null.
std::shared_ptr<const bvh::PackageBase> parsedFrame(const BvhFrame& frame)
{
    const std::vector<uint8_t> bytes = frame.bytes();
    std::shared_ptr<const bvh::PackageBase> parsed;
    bvh::PackageParser parser([&](std::shared_ptr<const bvh::PackageBase> made) { parsed = std::move(made); });
    parser.parse(bytes.data(), bytes.size());
    return parsed;
}

// A walk-like frame: every angle different, moving with `step`.
BvhFrame movingFrame(int step, bool displacement, size_t motionFloats = 0)
{
    BvhFrame frame;
    frame.withDisplacement = displacement;
    // A zero motionFloats means the full block for 59 joints, sized by whether displacement is
    // present; a nonzero count makes a deliberately short block.
    frame.motion.resize(motionFloats ? motionFloats : test::motionFloatCount(59, displacement));
    // Each float depends on its index and the step, so neighbouring channels differ and every
    // frame moves; for i = 0 and step = 1 the value is 20·sin(0.2) ≈ 3.97.
    for (size_t i = 0; i < frame.motion.size(); ++i)
        frame.motion[i] = static_cast<float>(20.0 * std::sin(0.37 * static_cast<double>(i) + 0.2 * step));
    return frame;
}

TEST(RobotPosePath, WholePoseReadsLeaveTheSolverAsJointReadsDo)
{
    for (const char* configuration : {"legged_humanoid.json", "wheeled_upper_body.json"}) {
        SCOPED_TRACE(configuration);
        const auto render = CTVLRenderSettings::create_unity3d_Render_Settings();
        // The avatar gets its Euler conversion and coordinate system from the same Unity render
        // settings before any frame reaches it.
        auto avatar = makeReclaimed<CTVLAvatar>();
        avatar->setBvhEuler2Quat(std::make_shared<BvhEuler2Quat>(TVLBvhRotation_YXZ, *render));
        avatar->setCoordinateSystem(std::make_shared<CoordinateSystem>(*render));
        // The handle is kept apart from the avatar so both robots can still be asked about it
        // after the avatar is reset.
        const uint64_t handle = avatar->handle();

        // Two robots loaded from identical text start from the same state, so any later difference
        // comes from the read path alone.
        eba::Robot byJoint, byPose;
        ASSERT_TRUE(byJoint.Load(shippedConfiguration(configuration).c_str()));
        ASSERT_TRUE(byPose.Load(shippedConfiguration(configuration).c_str()));
        // The shapes cover full frames, a frame without displacement, and two short blocks of 120
        // and 96 floats.
        const struct {
            bool displacement;
            size_t motionFloats;
        } frames[] = {{true, 0}, {true, 0}, {false, 0}, {true, 6 * 20}, {false, 6 + 3 * 30}, {true, 0}};
        int step = 0;
        for (const auto& shape : frames) {
            SCOPED_TRACE("frame " + std::to_string(step));
            (*avatar)(parsedFrame(movingFrame(step++, shape.displacement, shape.motionFloats)));
            const int expected = byJoint.Update(CTVLAvatar::Manager::get(), handle, CTVLJoint::Manager::get());
            EXPECT_EQ(byPose.Update(CTVLAvatar::Manager::get(), handle, CTVLJoint::Manager::get(),
                                    CTVLAvatarPose::Manager::get()),
                      expected);
            // Exact equality is required, not a tolerance, because both paths are meant to compute
            // the same numbers.
            for (size_t tag = 0; tag < 59; ++tag) {
                EXPECT_EQ(byPose.localRotation(tag), byJoint.localRotation(tag)) << tag;
                EXPECT_EQ(byPose.localPosition(tag), byJoint.localPosition(tag)) << tag;
                EXPECT_EQ(byPose.globalRotation(tag), byJoint.globalRotation(tag)) << tag;
                EXPECT_EQ(byPose.globalPosition(tag), byJoint.globalPosition(tag)) << tag;
            }
            for (int type = 0; type < eba::kRobotJointTypes; ++type) {
                // Both start at zero, so if a read leaves its output untouched the two values
                // still compare equal.
                float joint = 0, pose = 0;
                const auto which = static_cast<eba::RobotJointType>(type);
                ASSERT_EQ(byPose.GetRawJointAngle(which, &pose), byJoint.GetRawJointAngle(which, &joint)) << type;
                EXPECT_EQ(pose, joint) << type;
            }
        }
        // An avatar that is gone answers as the listing did.
        avatar.reset();
        EXPECT_EQ(byPose.Update(CTVLAvatar::Manager::get(), handle, CTVLJoint::Manager::get(),
                                CTVLAvatarPose::Manager::get()),
                  byJoint.Update(CTVLAvatar::Manager::get(), handle, CTVLJoint::Manager::get()));
    }
}

} // namespace
