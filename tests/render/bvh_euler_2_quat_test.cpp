// Euler angles in every rotation order turned into quaternions in each supported
// coordinate convention, the numerics of one conversion, and every refused conversion.
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"

#include "support/render_convention.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Tavelin {
namespace {

// Double-precision pi, used only to build the reference quaternions, so the converter's
// single-precision radians are checked against a more exact value.
constexpr double kPi = 3.14159265358979323846;

struct Quat {
    double x, y, z, w;
};

// Hamilton product a*b on (x, y, z, w) quaternions. It is not commutative, so the caller's operand
// order fixes which rotation comes first in the composition.
Quat hamilton(const Quat& a, const Quat& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rotation by `degrees` about the unit axis `axis` (0 x, 1 y, 2 z) scaled by `sign`.
Quat axisAngle(int axis, int sign, double degrees)
{
    // Half the angle in radians, because a unit quaternion holds cos and sin of half the rotation.
    // For example, 90 degrees gives pi/4, so an X rotation becomes about (0.7071, 0, 0, 0.7071).
    const double half = degrees * kPi / 360.0;
    Quat q{0, 0, 0, std::cos(half)};
    // sin is odd and cos even, so scaling only the sine by sign -1 gives the same quaternion as
    // rotating by -degrees.
    const double s = sign * std::sin(half);
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

// The axis letters of each ETVLBvhRotation value.
const char* const kOrders[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};

using test::settingsOf;

// Where a host axis goes: the caller's axis (0 x, 1 y, 2 z) and the sign of the angle.
struct Target {
    // Index of the caller's axis that this host axis becomes.
    int axis;
    // +1 keeps the angle's sense on that axis and -1 reverses it.
    int sign;
};

// One convention the Euler converter accepts, with the per-axis image that the expected quaternion
// is built from.
struct EulerConvention {
    const char* name;
    CTVLRenderSettings settings;
    // Indexed by the host axis letter minus 'X', so 'Y' reads hostAxisTo[1].
    std::array<Target, 3> hostAxisTo; // for host X, Y, Z
    // Set where the converter accepts only the YXZ order. The other five orders for that
    // convention appear among the refused cases.
    bool onlyYXZ;
};

// A mirrored host axis reverses the rotation sense about it. That is why "Y up, front +Z, left",
// which flips X, has {0, -1} for host X, while its Y and Z keep +1.
const EulerConvention kConventions[] = {
    {"Y up, front +Z, right", settingsOf(2, 1, 1, 1, 0), {{{0, +1}, {1, +1}, {2, +1}}}, false},
    {"Y up, front +Z, left", settingsOf(2, 1, 1, 1, 1), {{{0, -1}, {1, +1}, {2, +1}}}, false},
    {"Z up, front +Y, right", settingsOf(3, 1, 1, 1, 0), {{{0, -1}, {2, +1}, {1, +1}}}, false},
    {"Z up, front +Y, left", settingsOf(3, 1, 1, 1, 1), {{{0, +1}, {2, +1}, {1, +1}}}, false},
    {"Z up, front -Y, right", settingsOf(3, 1, 1, 0, 0), {{{0, +1}, {2, +1}, {1, -1}}}, false},
    {"Z up, front +X, right", settingsOf(3, 1, 2, 1, 0), {{{1, +1}, {2, +1}, {0, +1}}}, true},
};

// A mix of small, negative, fractional and beyond-90/180 angles, plus an all-zero triple that must
// give the identity (0, 0, 0, 1).
const std::array<std::array<float, 3>, 4> kAngles{{
    {10.0f, 20.0f, 30.0f},
    {-75.5f, 140.0f, 5.25f},
    {90.0f, -45.0f, 180.0f},
    {0.0f, 0.0f, 0.0f},
}};

// The expected quaternion multiplies one axis-angle rotation per channel, in the order's letters,
// onto the identity. For order XYZ in the host convention counter-clockwise with angles 10 20 30,
// that is R(x,10)*R(y,20)*R(z,30).
TEST(BvhEuler2Quat, ComposesTheChannelsInOrderInEachConvention)
{
    for (const auto& c : kConventions) {
        for (int32_t order = 0; order < 6; ++order) {
            // Skips the orders that the front +X convention refuses, so only conversions expected
            // to succeed are compared here.
            if (c.onlyYXZ && order != TVLBvhRotation_YXZ) continue;
            for (int32_t direction : {0, 1}) {
                CTVLRenderSettings render = c.settings;
                // Overrides only the rotation sense, so each convention is checked in both senses
                // with the same axes.
                render.rotatingDirection = direction;
                const BvhEuler2Quat convert(order, render);
                for (const auto& e : kAngles) {
                    SCOPED_TRACE(std::string(c.name) + ", order " + kOrders[order] +
                                 (direction ? ", counter-clockwise" : ", clockwise") + ", angles " +
                                 std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]));
                    // Clockwise (0) negates every angle. Counter-clockwise (1) keeps them as
                    // given.
                    const int s = direction == 0 ? -1 : +1;
                    Quat expected{0, 0, 0, 1};
                    for (int i = 0; i < 3; ++i) {
                        // The i-th letter of the order names the host channel. For example, order
                        // ZXY at i = 0 gives 'Z' - 'X' = 2, so the first factor uses host Z's
                        // target axis and sign.
                        const Target t = c.hostAxisTo[kOrders[order][i] - 'X'];
                        expected = hamilton(expected, axisAngle(t.axis, t.sign * s, e[i]));
                    }
                    // 9 cannot be a component of a unit quaternion, so an output the converter
                    // failed to write would show up as a mismatch.
                    float x = 9, y = 9, z = 9, w = 9;
                    ASSERT_TRUE(convert(e[0], e[1], e[2], &x, &y, &z, &w));
                    // A 1e-6 tolerance absorbs the float results against the double reference.
                    EXPECT_NEAR(x, expected.x, 1e-6);
                    EXPECT_NEAR(y, expected.y, 1e-6);
                    EXPECT_NEAR(z, expected.z, 1e-6);
                    EXPECT_NEAR(w, expected.w, 1e-6);
                }
            }
        }
    }
}

// The angle becomes radians in single precision (degrees / 180 rounded, times pi rounded);
// only the trigonometry and the products run in double precision.
TEST(BvhEuler2Quat, RoundsRadiansToSinglePrecision)
{
    // Only the first angle is nonzero, so the result is a pure rotation about X. Exact equality
    // then pins down how the angle was rounded.
    const BvhEuler2Quat convert(TVLBvhRotation_XYZ, CTVLRenderSettings{});
    // Small angles keep the rounding of the radians visible in the sine.
    for (float degrees : {30.0f, 123.456f, -0.7f, 359.9f, 0.1507f, -0.3014f}) {
        SCOPED_TRACE(degrees);
        // Follows the stated rounding step by step: degrees/180 in float, widened, times double
        // pi, rounded back to float. Computing this fully in double would differ in the last bits
        // for these angles.
        const float radians = static_cast<float>(static_cast<double>(degrees / 180.0f) * kPi);
        // The half angle is taken from the already-rounded float radians, in double.
        const double half = static_cast<double>(radians) / 2.0;
        float x = 9, y = 9, z = 9, w = 9;
        ASSERT_TRUE(convert(degrees, 0.0f, 0.0f, &x, &y, &z, &w));
        // EXPECT_EQ, not NEAR: any change to where precision is lost in the converter fails here.
        EXPECT_EQ(x, static_cast<float>(std::sin(half)));
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(z, 0.0f);
        EXPECT_EQ(w, static_cast<float>(std::cos(half)));
    }
}

// Where a caller's convention keeps the geometry of a rotation (right-handed with
// counter-clockwise angles, left-handed with clockwise ones), converting the angles
// directly must give the rotation that converting the host's quaternion gives.
TEST(BvhEuler2Quat, AgreesWithConvertingTheHostQuaternion)
{
    const BvhEuler2Quat host_convention(0, CTVLRenderSettings{});
    for (const auto& c : kConventions) {
        CTVLRenderSettings render = c.settings;
        // Picks the sense that keeps the geometry: counter-clockwise (1) for right-handed and
        // clockwise (0) otherwise. In the mixed pairs, converting angles one by one is not a
        // re-expression of the host rotation.
        render.rotatingDirection = render.coordSystem == TVLCoordSystem_RightHanded ? 1 : 0;
        for (int32_t order = 0; order < 6; ++order) {
            if (c.onlyYXZ && order != TVLBvhRotation_YXZ) continue;
            SCOPED_TRACE(std::string(c.name) + ", order " + kOrders[order]);
            // Default settings give the quaternion in the host convention. It is then carried into
            // the caller's convention below for comparison.
            const BvhEuler2Quat host(order, CTVLRenderSettings{});
            const BvhEuler2Quat caller(order, render);
            const CoordinateSystem coordinates(render);
            for (const auto& e : kAngles) {
                float hx, hy, hz, hw, cx, cy, cz, cw;
                ASSERT_TRUE(host(e[0], e[1], e[2], &hx, &hy, &hz, &hw));
                ASSERT_TRUE(caller(e[0], e[1], e[2], &cx, &cy, &cz, &cw));
                // Rewrites hx..hw in place into the caller's convention.
                ASSERT_TRUE(coordinates(hx, hy, hz, hw));
                // q and -q are the same rotation.
                const float sign = (hw * cw + hx * cx + hy * cy + hz * cz) < 0 ? -1.0f : 1.0f;
                EXPECT_NEAR(cx, sign * hx, 1e-6);
                EXPECT_NEAR(cy, sign * hy, 1e-6);
                EXPECT_NEAR(cz, sign * hz, 1e-6);
                EXPECT_NEAR(cw, sign * hw, 1e-6);
            }
        }
    }
}

// Each case has either unsupported settings or an order outside 0..5 or, for front +X, an order
// other than YXZ. Both the single and the batch conversion must return false and leave the 7
// sentinels untouched.
TEST(BvhEuler2Quat, RefusedConversionsWriteNothing)
{
    struct Case {
        const char* name;
        CTVLRenderSettings render;
        int32_t order;
    };
    // The order 2 used in most settings cases is YXZ, the one order front +X accepts. These cases
    // therefore fail on the settings alone.
    const Case cases[] = {
        {"Y up, front -Z, right", settingsOf(2, 1, 1, 0, 0), 2},
        {"Y up, front -Z, left", settingsOf(2, 1, 1, -1, 1), 2},
        {"X up", settingsOf(1, 1, 1, 1, 0), 2},
        {"Y up, sign 0", settingsOf(2, 0, 1, 1, 0), 2},
        {"Z up, sign -1", settingsOf(3, -1, 1, 1, 0), 2},
        {"Y up, front value 2", settingsOf(2, 1, 2, 1, 0), 2},
        {"Z up, front value 3", settingsOf(3, 1, 3, 1, 0), 2},
        {"Y up, system 2", settingsOf(2, 1, 1, 1, 2), 2},
        {"Z up, front +Y, system 2", settingsOf(3, 1, 1, 1, 2), 2},
        {"Z up, front -Y, left", settingsOf(3, 1, 1, 0, 1), 2},
        {"Z up, front -Y, system 5", settingsOf(3, 1, 1, 0, 5), 2},
        {"Z up, front -X", settingsOf(3, 1, 2, 0, 0), 2},
        {"Z up, front +X, left", settingsOf(3, 1, 2, 1, 1), 2},
        {"Z up, front +X, order XYZ", settingsOf(3, 1, 2, 1, 0), 0},
        {"Z up, front +X, order XZY", settingsOf(3, 1, 2, 1, 0), 1},
        {"Z up, front +X, order YZX", settingsOf(3, 1, 2, 1, 0), 3},
        {"Z up, front +X, order ZXY", settingsOf(3, 1, 2, 1, 0), 4},
        {"Z up, front +X, order ZYX", settingsOf(3, 1, 2, 1, 0), 5},
        {"order 6", CTVLRenderSettings{}, 6},
        {"order 100", CTVLRenderSettings{}, 100},
        {"order -1", CTVLRenderSettings{}, -1},
        {"order INT32_MIN", CTVLRenderSettings{}, INT32_MIN},
        {"order 6, left-handed", settingsOf(2, 1, 1, 1, 1), 6},
        {"order -1, Z up, front +Y", settingsOf(3, 1, 1, 1, 0), -1},
        {"order 6, Z up, front -Y", settingsOf(3, 1, 1, 0, 0), 6},
        {"rotating direction 2", settingsOf(2, 1, 1, 1, 0, 2), 2},
        {"rotating direction -1", settingsOf(3, 1, 1, 1, 1, -1), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BvhEuler2Quat convert(c.order, c.render);
        float x = 7, y = 7, z = 7, w = 7;
        EXPECT_FALSE(convert(10.0f, 20.0f, 30.0f, &x, &y, &z, &w));
        EXPECT_EQ(x, 7.0f);
        EXPECT_EQ(y, 7.0f);
        EXPECT_EQ(z, 7.0f);
        EXPECT_EQ(w, 7.0f);
        const float angles[3] = {10.0f, 20.0f, 30.0f};
        float many[4] = {7, 7, 7, 7};
        // The batch form with one joint must refuse the same settings and write none of its four
        // slots.
        EXPECT_FALSE(convert.convertAll(angles, 1, many));
        for (float value : many) EXPECT_EQ(value, 7.0f);
    }
}

// One null output is enough to refuse the call. The other three, valid pointers must also stay
// unwritten.
TEST(BvhEuler2Quat, NullOutputsAreRefused)
{
    const BvhEuler2Quat convert(TVLBvhRotation_YXZ, CTVLRenderSettings{});
    float x = 7, y = 7, z = 7, w = 7;
    EXPECT_FALSE(convert(10, 20, 30, nullptr, &y, &z, &w));
    EXPECT_FALSE(convert(10, 20, 30, &x, nullptr, &z, &w));
    EXPECT_FALSE(convert(10, 20, 30, &x, &y, nullptr, &w));
    EXPECT_FALSE(convert(10, 20, 30, &x, &y, &z, nullptr));
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 7.0f);
    EXPECT_EQ(z, 7.0f);
    EXPECT_EQ(w, 7.0f);
}

// A whole skeleton converts in one call: each joint's quaternion equals, bit for bit,
// what the single conversion gives it, in every convention and order, for angles that
// are ordinary, signed zeros, huge, infinite or not numbers.
TEST(BvhEuler2Quat, ConvertingManyAtOnceEqualsConvertingEachAlone)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Five joints of three angles each: ordinary, signed zeros (+0, -0, +0), huge and tiny (1e30,
    // -1e-30, 720.5), and infinite and NaN (inf, -inf, NaN).
    const std::vector<float> angles{10.0f,  20.0f, 30.0f, -75.5f, 140.0f,   5.25f, 0.0f, -0.0f, 0.0f,
                                    1e30f, -1e-30f, 720.5f, kInf, -kInf, std::numeric_limits<float>::quiet_NaN()};
    const size_t joints = angles.size() / 3;
    for (const auto& c : kConventions) {
        for (int32_t order = 0; order < 6; ++order) {
            if (c.onlyYXZ && order != TVLBvhRotation_YXZ) continue;
            for (int32_t direction : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + ", order " + kOrders[order] + ", direction " +
                             std::to_string(direction));
                CTVLRenderSettings render = c.settings;
                render.rotatingDirection = direction;
                const BvhEuler2Quat convert(order, render);
                // Preset to 7 so that a joint the batch call skipped would differ from the single
                // conversion.
                std::vector<float> many(4 * joints, 7.0f);
                ASSERT_TRUE(convert.convertAll(angles.data(), joints, many.data()));
                for (size_t j = 0; j < joints; ++j) {
                    float one[4];
                    ASSERT_TRUE(convert(angles[3 * j], angles[3 * j + 1], angles[3 * j + 2], &one[0], &one[1], &one[2],
                                        &one[3]));
                    // memcmp compares bits, so NaN results that match pass where EXPECT_EQ would
                    // fail, and +0 against -0 counts as a difference.
                    EXPECT_EQ(std::memcmp(one, &many[4 * j], sizeof one), 0) << "joint " << j;
                }
                // Zero joints succeeds even with null buffers.
                EXPECT_TRUE(convert.convertAll(nullptr, 0, nullptr)) << "nothing to convert";
                // A null angle buffer with one joint is refused.
                EXPECT_FALSE(convert.convertAll(nullptr, 1, many.data()));
            }
        }
    }
}

} // namespace
} // namespace Tavelin
