// RenderSystem as a caller reaches it: the public header alone, linked against the
// shared library, so each member used here must be exported. The presets and the host
// convention convert as the header promises; a convention it does not serve converts
// nothing.
#include <Tavelin/RenderSystem.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using Tavelin::CTVLRenderSettings;
using Tavelin::RenderSystem;

// Equal as rotations: the same quaternion or its negation.
bool sameRotation(const std::array<float, 4>& a, const std::array<float, 4>& b)
{
    bool same = true, opposite = true;
    for (int i = 0; i < 4; ++i) {
        same = same && std::abs(a[i] - b[i]) < 1e-5f;
        opposite = opposite && std::abs(a[i] + b[i]) < 1e-5f;
    }
    return same || opposite;
}

TEST(RenderSystemCaller, TheHostConventionChangesNothing)
{
    const RenderSystem system{CTVLRenderSettings()};
    ASSERT_NE(system.impl(), nullptr);
    std::array<float, 3> p = {1, 2, 3};
    ASSERT_TRUE(system(&p[0], &p[1], &p[2]));
    EXPECT_EQ(p, (std::array<float, 3>{1, 2, 3}));
    std::array<float, 4> q = {0.1f, 0.2f, 0.3f, 0.9273618f};
    const auto host = q;
    ASSERT_TRUE(system(&q[0], &q[1], &q[2], &q[3]));
    EXPECT_TRUE(sameRotation(q, host));
}

TEST(RenderSystemCaller, TheUnity3DPresetMirrorsXAndReversesTheSense)
{
    const RenderSystem system(*CTVLRenderSettings::create_unity3d_Render_Settings());
    std::array<float, 3> p = {1, 2, 3};
    ASSERT_TRUE(system(&p[0], &p[1], &p[2]));
    EXPECT_FLOAT_EQ(p[0], -0.01f);
    EXPECT_FLOAT_EQ(p[1], 0.02f);
    EXPECT_FLOAT_EQ(p[2], 0.03f);
    std::array<float, 4> q = {0.1f, 0.2f, 0.3f, 0.9273618f};
    ASSERT_TRUE(system(&q[0], &q[1], &q[2], &q[3]));
    EXPECT_TRUE(sameRotation(q, {0.1f, -0.2f, -0.3f, 0.9273618f}))
        << q[0] << ", " << q[1] << ", " << q[2] << ", " << q[3];
}

TEST(RenderSystemCaller, TheUnreal4PresetPutsZUp)
{
    const RenderSystem system(*CTVLRenderSettings::create_unreal4_Render_Settings());
    std::array<float, 3> p = {1, 2, 3};
    ASSERT_TRUE(system(&p[0], &p[1], &p[2]));
    EXPECT_EQ(p, (std::array<float, 3>{1, 3, 2}));
}

TEST(RenderSystemCaller, RightHandedClockwiseYUpIsNotServed)
{
    CTVLRenderSettings settings;
    settings.rotatingDirection = TVLRotatingDirection_Clockwise;
    const RenderSystem system(settings);
    EXPECT_EQ(system.impl(), nullptr);
    std::array<float, 3> p = {1, 2, 3};
    std::array<float, 4> q = {0, 0, 0, 1};
    EXPECT_FALSE(system(&p[0], &p[1], &p[2]));
    EXPECT_FALSE(system(&q[0], &q[1], &q[2], &q[3]));
}

// A new object's first rotations may run on several threads at once (the sanitizer
// builds catch a converter made lazily by whichever thread comes first).
TEST(RenderSystemCaller, FirstConversionsMayRunOnSeveralThreadsAtOnce)
{
    const RenderSystem system(*CTVLRenderSettings::create_unreal4_Render_Settings());
    std::vector<std::array<float, 4>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&system, &result] {
            result = {0.1f, 0.2f, 0.3f, 0.9273618f};
            system(&result[0], &result[1], &result[2], &result[3]);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_TRUE(sameRotation(result, results[0]));
}

} // namespace
