// Positions and quaternions carried into each supported coordinate convention, and the
// conventions that fail.
#include "render/coordinate_system.h"

#include "support/render_convention.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

namespace Tavelin {
namespace {

using test::settingsOf;

// A caller component written as the host component it takes: X, Y, Z for x, y, z and
// -X, -Y, -Z for their negations.
constexpr int X = 1, Y = 2, Z = 3;
using Mapping = std::array<int, 3>;

// Builds each caller component from one host component, negated when the mapping entry is
// negative. For example, {-X, Z, Y} on (1.5, -2.25, 3) gives (-1.5, 3, -2.25).
std::array<float, 3> mapped(const Mapping& m, const std::array<float, 3>& host)
{
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i] > 0 ? host[m[i] - 1] : -host[-m[i] - 1];
    return out;
}

// A supported convention with the exact axis permutation and signs expected, plus the up, front
// and handedness those should produce.
struct AxisConvention {
    const char* name;
    CTVLRenderSettings settings;
    Mapping mapping;
    std::array<int, 3> up;    // the caller's up direction as a unit vector
    std::array<int, 3> front; // the caller's front direction
    int handedness;           // +1 right-handed, -1 left-handed
};

// Positive signs above 1 act like 1: "large positive signs" expects the same mapping as "Z up,
// front +Y, right". Front signs 0, -1 and -3 all select the negative front direction.
const AxisConvention kSupported[] = {
    {"Y up, front +Z, right", settingsOf(2, 1, 1, 1, 0), {X, Y, Z}, {0, 1, 0}, {0, 0, 1}, +1},
    {"Y up, front +Z, left", settingsOf(2, 1, 1, 1, 1), {-X, Y, Z}, {0, 1, 0}, {0, 0, 1}, -1},
    {"Y up, front -Z, right", settingsOf(2, 1, 1, 0, 0), {-X, Y, -Z}, {0, 1, 0}, {0, 0, -1}, +1},
    {"Y up, front -Z, left", settingsOf(2, 1, 1, -1, 1), {X, Y, -Z}, {0, 1, 0}, {0, 0, -1}, -1},
    {"Z up, front +Y, right", settingsOf(3, 1, 1, 1, 0), {-X, Z, Y}, {0, 0, 1}, {0, 1, 0}, +1},
    {"Z up, front +Y, left", settingsOf(3, 1, 1, 1, 1), {X, Z, Y}, {0, 0, 1}, {0, 1, 0}, -1},
    {"Z up, front -Y, right", settingsOf(3, 1, 1, -3, 0), {X, -Z, Y}, {0, 0, 1}, {0, -1, 0}, +1},
    {"Z up, front +X, right", settingsOf(3, 1, 2, 1, 0), {Z, X, Y}, {0, 0, 1}, {1, 0, 0}, +1},
    {"Z up, front +X, left", settingsOf(3, 1, 2, 1, 1), {Z, -X, Y}, {0, 0, 1}, {1, 0, 0}, -1},
    {"large positive signs", settingsOf(3, 9, 1, 1000, 0), {-X, Z, Y}, {0, 0, 1}, {0, 1, 0}, +1},
};

struct Unsupported {
    const char* name;
    CTVLRenderSettings settings;
};

// Conventions expected to fail: up axes other than Y or Z, non-positive up signs, front values the
// given up axis does not accept, and handedness values other than 0 and 1 or pairs the converter
// does not serve.
const Unsupported kUnsupported[] = {
    {"X up", settingsOf(1, 1, 1, 1, 0)},
    {"up axis 0", settingsOf(0, 1, 1, 1, 0)},
    {"up axis 4", settingsOf(4, 1, 1, 1, 0)},
    {"Y up, sign 0", settingsOf(2, 0, 1, 1, 0)},
    {"Y up, sign -1", settingsOf(2, -1, 1, 1, 0)},
    {"Z up, sign 0", settingsOf(3, 0, 1, 1, 0)},
    {"Z up, sign INT32_MIN", settingsOf(3, INT32_MIN, 1, 1, 0)},
    {"Y up, front value 2", settingsOf(2, 1, 2, 1, 0)},
    {"Y up, front value 0", settingsOf(2, 1, 0, 1, 0)},
    {"Z up, front value 3", settingsOf(3, 1, 3, 1, 0)},
    {"Z up, front -X, right", settingsOf(3, 1, 2, 0, 0)},
    {"Z up, front -X, left", settingsOf(3, 1, 2, -1, 1)},
    {"Z up, front -Y, left", settingsOf(3, 1, 1, 0, 1)},
    {"Y up, front +Z, system 2", settingsOf(2, 1, 1, 1, 2)},
    {"Y up, front -Z, system 2", settingsOf(2, 1, 1, 0, 2)},
    {"Z up, front +Y, system 2", settingsOf(3, 1, 1, 1, 2)},
    {"Z up, front -Y, system -1", settingsOf(3, 1, 1, 0, -1)},
    {"Z up, front +X, system 2", settingsOf(3, 1, 2, 1, 2)},
};

TEST(CoordinateSystemPosition, MapsTheAxesOfEverySupportedConvention)
{
    // Distinct magnitudes, one of them negative, so any swapped or wrongly signed axis changes the
    // result.
    const std::array<float, 3> host = {1.5f, -2.25f, 3.0f};
    for (const auto& c : kSupported) {
        SCOPED_TRACE(c.name);
        const CoordinateSystem convert(c.settings);
        std::array<float, 3> p = host;
        ASSERT_TRUE(convert(p[0], p[1], p[2]));
        EXPECT_EQ(p, mapped(c.mapping, host));
    }
}

// The mapping must put the host's up (+Y) on the caller's up axis and the host's front
// (+Z) on the caller's front axis, and keep or flip the handedness as asked.
TEST(CoordinateSystemPosition, CarriesUpAndFrontWhereTheCallerWantsThem)
{
    // Converts each host basis vector. columns[k] becomes the image of host axis k, the columns of
    // the mapping's matrix.
    for (const auto& c : kSupported) {
        SCOPED_TRACE(c.name);
        const CoordinateSystem convert(c.settings);
        std::array<std::array<float, 3>, 3> columns{};
        for (int axis = 0; axis < 3; ++axis) {
            auto& v = columns[axis];
            v[axis] = 1.0f;
            ASSERT_TRUE(convert(v[0], v[1], v[2]));
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(columns[1][i], static_cast<float>(c.up[i])) << "up, component " << i;
            EXPECT_EQ(columns[2][i], static_cast<float>(c.front[i])) << "front, component " << i;
        }
        const auto& a = columns[0];
        const auto& b = columns[1];
        const auto& d = columns[2];
        // Determinant of the image of the host basis: +1 keeps handedness and -1 mirrors. For {-X,
        // Y, Z}, the columns (-1,0,0), (0,1,0), (0,0,1) give -1, matching "left".
        const float determinant = a[0] * (b[1] * d[2] - b[2] * d[1]) - b[0] * (a[1] * d[2] - a[2] * d[1]) +
                                  d[0] * (a[1] * b[2] - a[2] * b[1]);
        EXPECT_EQ(determinant, static_cast<float>(c.handedness));
    }
}

// Unit 1 multiplies by 0.01 after the axes are mapped; 0 and other values such as 2 or -1 leave
// lengths alone. For example, Z up, front +X maps (100, -20, 3) to (3, 100, -20) and then scales
// it.
TEST(CoordinateSystemPosition, MetresScaleAfterTheMapping)
{
    struct Case {
        const char* name;
        CTVLRenderSettings settings;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {"default, centimetres", settingsOf(2, 1, 1, 1, 0, 1, 0), {100.0f, -20.0f, 3.0f}},
        {"default, metres", settingsOf(2, 1, 1, 1, 0, 1, 1), {100.0f * 0.01f, -20.0f * 0.01f, 3.0f * 0.01f}},
        {"unit 2 is left alone", settingsOf(2, 1, 1, 1, 0, 1, 2), {100.0f, -20.0f, 3.0f}},
        {"unit -1 is left alone", settingsOf(2, 1, 1, 1, 0, 1, -1), {100.0f, -20.0f, 3.0f}},
        {"Z up, front +X, metres", settingsOf(3, 1, 2, 1, 0, 1, 1), {3.0f * 0.01f, 100.0f * 0.01f, -20.0f * 0.01f}},
        {"Unity3D preset", *CTVLRenderSettings::create_unity3d_Render_Settings(),
         {-100.0f * 0.01f, -20.0f * 0.01f, 3.0f * 0.01f}},
        {"Unreal4 preset", *CTVLRenderSettings::create_unreal4_Render_Settings(), {100.0f, 3.0f, -20.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CoordinateSystem convert(c.settings);
        std::array<float, 3> p = {100.0f, -20.0f, 3.0f};
        ASSERT_TRUE(convert(p[0], p[1], p[2]));
        EXPECT_EQ(p, c.expected);
    }
}

// Checks the preset objects themselves, not hand-built settings equal to them. (1, 2, 3) becomes
// (-0.01, 0.02, 0.03) and (1, 3, 2) respectively.
TEST(CoordinateSystemPosition, PresetsMatchTheirEngines)
{
    std::array<float, 3> unity = {1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(CoordinateSystem(*CTVLRenderSettings::create_unity3d_Render_Settings())(unity[0], unity[1], unity[2]));
    EXPECT_EQ(unity, (std::array<float, 3>{-0.01f, 0.02f, 0.03f}));

    std::array<float, 3> unreal = {1.0f, 2.0f, 3.0f};
    ASSERT_TRUE(
        CoordinateSystem(*CTVLRenderSettings::create_unreal4_Render_Settings())(unreal[0], unreal[1], unreal[2]));
    EXPECT_EQ(unreal, (std::array<float, 3>{1.0f, 3.0f, 2.0f}));
}

// Repeated for both units, because a failure must not depend on the scaling step. The three-value
// call and run_v3 with a CONTEXT built from the same values must both leave p unchanged.
TEST(CoordinateSystemPosition, UnsupportedConventionsFailAndChangeNothing)
{
    for (const auto& c : kUnsupported) {
        for (int32_t unit : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (unit ? ", metres" : ", centimetres"));
            CTVLRenderSettings settings = c.settings;
            settings.unit = unit;
            const CoordinateSystem convert(settings);
            std::array<float, 3> p = {1.0f, 2.0f, 3.0f};
            EXPECT_FALSE(convert(p[0], p[1], p[2]));
            EXPECT_EQ(p, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));

            CoordinateSystem::CONTEXT context{p[0], p[1], p[2]};
            EXPECT_FALSE(convert.run_v3(context));
            EXPECT_EQ(p, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
        }
    }
}

// The vector part moves like a position but without the unit scaling. w is kept for
// counter-clockwise and negated for clockwise. Since -q is the same rotation, (v, -w) equals the
// conjugate (-v, w), the inverse rotation.
TEST(CoordinateSystemQuaternion, MapsTheVectorPartAndAppliesTheDirection)
{
    const std::array<float, 3> vector = {0.1f, 0.2f, 0.3f};
    const float w = 0.9f;
    for (const auto& c : kSupported) {
        for (int32_t direction : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (direction ? ", counter-clockwise" : ", clockwise"));
            CTVLRenderSettings settings = c.settings;
            settings.rotatingDirection = direction;
            settings.unit = TVLUnit_Meter; // must not touch quaternions
            const CoordinateSystem convert(settings);
            std::array<float, 4> q = {vector[0], vector[1], vector[2], w};
            ASSERT_TRUE(convert(q[0], q[1], q[2], q[3]));
            const auto expected = mapped(c.mapping, vector);
            EXPECT_EQ(q[0], expected[0]);
            EXPECT_EQ(q[1], expected[1]);
            EXPECT_EQ(q[2], expected[2]);
            EXPECT_EQ(q[3], direction == 0 ? -w : w);
        }
    }
}

// Unity3D: X mirrored and w negated, giving (-0.1, 0.2, 0.3, -0.9). Unreal4: y and z swapped and w
// negated, giving (0.1, 0.3, 0.2, -0.9).
TEST(CoordinateSystemQuaternion, PresetsMatchTheirEngines)
{
    std::array<float, 4> unity = {0.1f, 0.2f, 0.3f, 0.9f};
    ASSERT_TRUE(CoordinateSystem(*CTVLRenderSettings::create_unity3d_Render_Settings())(unity[0], unity[1], unity[2],
                                                                                        unity[3]));
    EXPECT_EQ(unity, (std::array<float, 4>{-0.1f, 0.2f, 0.3f, -0.9f}));

    std::array<float, 4> unreal = {0.1f, 0.2f, 0.3f, 0.9f};
    ASSERT_TRUE(CoordinateSystem(*CTVLRenderSettings::create_unreal4_Render_Settings())(unreal[0], unreal[1],
                                                                                         unreal[2], unreal[3]));
    EXPECT_EQ(unreal, (std::array<float, 4>{0.1f, 0.3f, 0.2f, -0.9f}));
}

TEST(CoordinateSystemQuaternion, FailuresChangeNothing)
{
    const std::array<float, 4> original = {0.1f, 0.2f, 0.3f, 0.9f};
    for (const auto& c : kUnsupported) {
        SCOPED_TRACE(c.name);
        const CoordinateSystem convert(c.settings);
        auto q = original;
        EXPECT_FALSE(convert(q[0], q[1], q[2], q[3]));
        EXPECT_EQ(q, original);
    }
    // A direction that is neither fails even where the axes could be mapped.
    for (int32_t direction : {2, -1, INT32_MAX}) {
        // The same settings convert positions but refuse quaternions, so the direction check
        // belongs to the quaternion path alone.
        SCOPED_TRACE(direction);
        const CoordinateSystem convert(settingsOf(3, 1, 1, 1, 0, direction));
        auto q = original;
        EXPECT_FALSE(convert(q[0], q[1], q[2], q[3]));
        EXPECT_EQ(q, original);

        std::array<float, 3> p = {1.0f, 2.0f, 3.0f};
        EXPECT_TRUE(convert(p[0], p[1], p[2])) << "positions do not depend on the direction";
    }
}

} // namespace
} // namespace Tavelin
