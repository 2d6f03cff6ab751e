// The stand-alone RenderSystem against the library's own converters: for every
// convention it serves, positions come out as CoordinateSystem carries them and rotations
// as BvhEuler2Quat builds them from their X, Y, Z Euler angles (which, where handedness
// and rotation sense agree, is also the rotation CoordinateSystem re-expresses); every
// other convention builds nothing and converts nothing.
#include "render/render_system.h"

#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"
#include "support/render_convention.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace Tavelin {
namespace {

using test::settingsOf;

constexpr int32_t kCw = TVLRotatingDirection_Clockwise;
constexpr int32_t kCcw = TVLRotatingDirection_CounterClockwise;

struct Served {
    const char* name;
    CTVLRenderSettings settings;
    // Right-handed with counter-clockwise angles, or left-handed with clockwise ones: the
    // result is the same rotation seen along the convention's axes. In the two mixed
    // cases the Euler angles are carried one by one, which is no longer a re-expression.
    bool isSameRotation;
};

const Served kServed[] = {
    {"host convention", settingsOf(2, 1, 1, 1, 0, kCcw, 0), true},
    {"host convention in metres", settingsOf(2, 1, 1, 1, 0, kCcw, 1), true},
    {"Unity3D preset", *CTVLRenderSettings::create_unity3d_Render_Settings(), true},
    {"Y up, left, clockwise, centimetres", settingsOf(2, 1, 1, 1, 1, kCw, 0), true},
    {"Unreal4 preset", *CTVLRenderSettings::create_unreal4_Render_Settings(), true},
    {"Z up, front +Y, left, counter-clockwise", settingsOf(3, 1, 1, 1, 1, kCcw, 1), false},
    {"Z up, front -Y, right, clockwise", settingsOf(3, 1, 1, 0, 0, kCw, 0), false},
    {"Z up, front -Y, right, counter-clockwise", settingsOf(3, 1, 1, -5, 0, kCcw, 1), true},
    {"large positive signs", settingsOf(3, 7, 1, 900, 1, kCw, 0), true},
};

using Quaternion = std::array<float, 4>;

Quaternion normalised(double x, double y, double z, double w)
{
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    return {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n),
            static_cast<float>(w / n)};
}

// Rotations that exercise every branch of the Euler decomposition: the identity, half
// turns, quarter turns about each axis (the middle angle at +-90 degrees is the
// decomposition's singular case), negative scalar parts, and random ones.
std::vector<Quaternion> rotations()
{
    const double h = std::sqrt(0.5);
    std::vector<Quaternion> list = {
        {0, 0, 0, 1},  {1, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 1, 0},
        normalised(h, 0, 0, h), normalised(0, h, 0, h), normalised(0, -h, 0, h), normalised(0, 0, h, h),
        normalised(0.1, 0.2, 0.3, 0.9), normalised(-0.4, 0.1, 0.7, -0.5),
    };
    std::mt19937 random(20240611);
    std::normal_distribution<double> component;
    for (int i = 0; i < 200; ++i) list.push_back(normalised(component(random), component(random), component(random), component(random)));
    return list;
}

// Equal as rotations: the same quaternion or its negation.
::testing::AssertionResult sameRotation(const Quaternion& actual, const Quaternion& expected)
{
    double same = 0, opposite = 0;
    for (int i = 0; i < 4; ++i) {
        same = std::max(same, std::abs(double(actual[i]) - expected[i]));
        opposite = std::max(opposite, std::abs(double(actual[i]) + expected[i]));
    }
    if (std::min(same, opposite) < 2e-5) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                         << actual[3] << "), expected (" << expected[0] << ", " << expected[1] << ", "
                                         << expected[2] << ", " << expected[3] << ") up to sign";
}

// q = R(X, e0) * R(Y, e1) * R(Z, e2), angles in degrees, in double precision.
Quaternion fromXyzEuler(double e0, double e1, double e2)
{
    const double k = 3.14159265358979323846 / 360; // half an angle, in radians
    const double c0 = std::cos(e0 * k), s0 = std::sin(e0 * k);
    const double c1 = std::cos(e1 * k), s1 = std::sin(e1 * k);
    const double c2 = std::cos(e2 * k), s2 = std::sin(e2 * k);
    // (s0, 0, 0, c0) * (0, s1, 0, c1), then * (0, 0, s2, c2)
    const double x = s0 * c1, y = c0 * s1, z = s0 * s1, w = c0 * c1;
    return normalised(x * c2 + y * s2, y * c2 - x * s2, z * c2 + w * s2, w * c2 - z * s2);
}

TEST(RenderSystemConventions, PositionsConvertAsTheCoordinateSystem)
{
    const std::array<float, 3> positions[] = {{1, 2, 3}, {-250.5f, 0.25f, 1e4f}, {0, -0.0f, 7}};
    for (const Served& served : kServed) {
        SCOPED_TRACE(served.name);
        const RenderSystem system(served.settings);
        ASSERT_NE(system.impl(), nullptr);
        const CoordinateSystem reference(served.settings);
        for (const auto& host : positions) {
            std::array<float, 3> mine = host, theirs = host;
            ASSERT_TRUE(system(&mine[0], &mine[1], &mine[2]));
            ASSERT_TRUE(reference(theirs[0], theirs[1], theirs[2]));
            EXPECT_EQ(mine, theirs);
        }
    }
}

// The first angle of the decomposition lies between 0 and 180 degrees and the second
// strictly between -90 and 90, so every rotation has exactly one such triple; the
// converter must rebuild it from that triple.
TEST(RenderSystemConventions, RotationsConvertAsTheEulerConverterOfTheirXyzAngles)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> first(1, 179), second(-89, 89), third(-179, 179);
    for (const Served& served : kServed) {
        SCOPED_TRACE(served.name);
        const RenderSystem system(served.settings);
        const BvhEuler2Quat reference(TVLBvhRotation_XYZ, served.settings);
        for (int i = 0; i < 300; ++i) {
            const double e0 = first(random), e1 = second(random), e2 = third(random);
            Quaternion mine = fromXyzEuler(e0, e1, e2), theirs{};
            ASSERT_TRUE(system(&mine[0], &mine[1], &mine[2], &mine[3]));
            ASSERT_TRUE(reference(static_cast<float>(e0), static_cast<float>(e1), static_cast<float>(e2), &theirs[0],
                                  &theirs[1], &theirs[2], &theirs[3]));
            EXPECT_TRUE(sameRotation(mine, theirs)) << "angles " << e0 << ", " << e1 << ", " << e2;
        }
    }
}

TEST(RenderSystemConventions, MatchingHandednessAndSenseReExpressTheSameRotation)
{
    for (const Served& served : kServed) {
        if (!served.isSameRotation) continue;
        SCOPED_TRACE(served.name);
        const RenderSystem system(served.settings);
        const CoordinateSystem reference(served.settings);
        for (const Quaternion& host : rotations()) {
            Quaternion mine = host, theirs = host;
            ASSERT_TRUE(system(&mine[0], &mine[1], &mine[2], &mine[3]));
            ASSERT_TRUE(reference(theirs[0], theirs[1], theirs[2], theirs[3]));
            EXPECT_TRUE(sameRotation(mine, theirs)) << "host (" << host[0] << ", " << host[1] << ", " << host[2]
                                                    << ", " << host[3] << ")";
        }
    }
}

TEST(RenderSystemConventions, UnsupportedSettingsBuildNothingAndTouchNothing)
{
    const struct {
        const char* name;
        CTVLRenderSettings settings;
    } kUnsupported[] = {
        {"Y up, right-handed, clockwise", settingsOf(2, 1, 1, 1, 0, kCw)},
        {"Y up, left-handed, counter-clockwise", settingsOf(2, 1, 1, 1, 1, kCcw)},
        {"Y up, front -Z", settingsOf(2, 1, 1, 0, 0, kCcw)},
        {"Y up with sign 0", settingsOf(2, 0, 1, 1, 0, kCcw)},
        {"X up", settingsOf(1, 1, 1, 1, 1, kCw)},
        {"Z down, clockwise", settingsOf(3, -1, 1, 1, 1, kCw)},
        {"Z down, counter-clockwise", settingsOf(3, 0, 1, 1, 1, kCcw)},
        {"Z up, front +X", settingsOf(3, 1, 2, 1, 0, kCw)},
        {"Z up, front +Y, right-handed", settingsOf(3, 1, 1, 1, 0, kCw)},
        {"Z up, front -Y, left-handed", settingsOf(3, 1, 1, -1, 1, kCw)},
        {"Z up, coordinate system 2", settingsOf(3, 1, 1, 1, 2, kCw)},
        {"rotating direction 2", settingsOf(2, 1, 1, 1, 0, 2)},
    };
    for (const auto& c : kUnsupported) {
        SCOPED_TRACE(c.name);
        const RenderSystem system(c.settings);
        EXPECT_EQ(system.impl(), nullptr);
        float p[3] = {1, 2, 3};
        float q[4] = {0.1f, 0.2f, 0.3f, 0.9f};
        EXPECT_FALSE(system(&p[0], &p[1], &p[2]));
        EXPECT_FALSE(system(&q[0], &q[1], &q[2], &q[3]));
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], 2);
        EXPECT_EQ(p[2], 3);
        EXPECT_EQ(q[0], 0.1f);
        EXPECT_EQ(q[3], 0.9f);
    }
}

TEST(RenderSystemConventions, AnUnknownUnitConvertsRotationsButNoPositions)
{
    const RenderSystem system(settingsOf(2, 1, 1, 1, 0, kCcw, 2));
    ASSERT_NE(system.impl(), nullptr);
    float p[3] = {1, 2, 3};
    EXPECT_FALSE(system(&p[0], &p[1], &p[2]));
    EXPECT_EQ(p[0], 1);
    float q[4] = {0, 0, 0, 1};
    EXPECT_TRUE(system(&q[0], &q[1], &q[2], &q[3]));
}

TEST(RenderSystemConventions, NullPointersAreRefused)
{
    const RenderSystem system(CTVLRenderSettings{});
    float v[4] = {1, 2, 3, 4};
    EXPECT_FALSE(system(nullptr, &v[1], &v[2]));
    EXPECT_FALSE(system(&v[0], &v[1], nullptr));
    EXPECT_FALSE(system(&v[0], &v[1], &v[2], nullptr));
    EXPECT_FALSE(system(nullptr, &v[1], &v[2], &v[3]));
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[3], 4);
}

} // namespace
} // namespace Tavelin
