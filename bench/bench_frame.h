// The one skeleton frame every benchmark uses: format 2.1.0.4 with displacement (59
// joints), four rigid bodies and grounding sections, with plausible joint angles so the
// trigonometry is not fed zeros. Header-only; any thread.
#pragma once

#include "testkit/frame_builder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Tavelin::bench {

constexpr size_t kJoints = 59;
// Where the extended header keeps the frame index, so a sender can number its frames
// without rebuilding them.
constexpr size_t kFrameIndexOffset = 46;

inline std::vector<uint8_t> skeletonFrame(uint32_t frameIndex = 0)
{
    test::BvhFrame frame;
    frame.version = test::versionWord(2, 1, 0, 4);
    frame.withDisplacement = true;
    frame.frameIndex = frameIndex;
    frame.frameFlags = test::BvhFrame::kFlagGrounding;
    frame.motion.resize(test::motionFloatCount(kJoints, true));
    for (size_t joint = 0; joint < kJoints; ++joint) {
        float* channels = frame.motion.data() + 6 * joint;
        channels[0] = 1.5f + 0.1f * static_cast<float>(joint); // translation, centimetres
        channels[1] = 10.0f - 0.2f * static_cast<float>(joint);
        channels[2] = 0.3f * static_cast<float>(joint);
        channels[3] = -40.0f + 1.3f * static_cast<float>(joint); // angles, degrees
        channels[4] = 25.0f - 0.7f * static_cast<float>(joint);
        channels[5] = 5.0f + 0.9f * static_cast<float>(joint);
    }
    for (int32_t id = 1; id <= 4; ++id) {
        test::BvhRigidBody body;
        body.id = id;
        body.jointIndex = static_cast<uint32_t>(id);
        body.position = {1.0f * id, 2.0f, 3.0f};
        body.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        frame.rigidBodies.push_back(body);
    }
    frame.grounding = true;
    frame.groundablePoints.resize(2);
    frame.groundablePoints[0].boneIndex = 3;
    frame.groundablePoints[1].boneIndex = 6;
    frame.groundingBones = {3};
    return frame.bytes();
}

inline void setFrameIndex(std::vector<uint8_t>& frame, uint32_t frameIndex)
{
    for (size_t i = 0; i < 4; ++i) frame[kFrameIndexOffset + i] = static_cast<uint8_t>(frameIndex >> (8 * i));
}

} // namespace Tavelin::bench
