// The solver's rotation and IK helpers against closed forms written out here (rotation
// matrices by their textbook entries, triangle geometry), against decomposition round
// trips in every axis order, and on the inputs that used to give NaN: straight limbs,
// parallel vectors, zero lengths.
#include "common/angles.h"
#include "robot/ik_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace eba;
using Tavelin::kDegree;
using Tavelin::kPi;

// Indexed by axis number, so 0 reads X, 1 reads Y and 2 reads Z in every label the tests print.
const char* const kAxisNames = "XYZ";

std::string nameOf(const EulerOrder& order)
{
    // Builds a three-letter label such as "ZXY" from the order's axes, so SCOPED_TRACE names the
    // order that failed.
    return {kAxisNames[order.axis1], kAxisNames[order.axis2], kAxisNames[order.axis3]};
}

// All twelve orders: six with three different axes, six with axis1 == axis3.
std::vector<EulerOrder> allOrders()
{
    std::vector<EulerOrder> orders;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            if (b == a) continue;
            // a and b are distinct axes out of 0, 1 and 2, which sum to 3, so 3 - a - b is the
            // remaining axis. For example, a = 2 and b = 0 give 1, the order ZXY, and the next
            // push gives ZXZ.
            orders.push_back({a, b, 3 - a - b});
            orders.push_back({a, b, a});
        }
    return orders;
}

// The rotation matrix about one axis, by its textbook entries; m[i][j] is row i, column j.
glm::dmat3 rowsOf(int axis, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    // Starts from the identity, so the row and column of the rotation axis keep their 1 and 0s.
    glm::dmat3 m(1.0);
    // j and k are the other two axes in cyclic order; for Y (1), j = 2 and k = 0. That sets
    // m[2][0] = -s and m[0][2] = s, the textbook Y entries, and the same cyclic step gives the
    // right sign for X and Z.
    const int j = (axis + 1) % 3, k = (axis + 2) % 3;
    m[j][j] = c;
    m[j][k] = -s;
    m[k][j] = s;
    m[k][k] = c;
    return m;
}

// Row-major product: (a b)[i][j] = sum a[i][n] b[n][j].
glm::dmat3 times(const glm::dmat3& a, const glm::dmat3& b)
{
    // glm indexes a matrix column first, but the tests read m[i][j] as row i throughout, so the
    // product is written out here instead of using glm's operator*, which would multiply in the
    // other convention.
    glm::dmat3 p(0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int n = 0; n < 3; ++n) p[i][j] += a[i][n] * b[n][j];
    return p;
}

glm::dmat3 rowsOf(const EulerAngle& e, const EulerOrder& order)
{
    // The closed form the solver is held to: axis1's rotation is the leftmost factor, so it acts
    // last on a column vector.
    return times(times(rowsOf(order.axis1, e.a1), rowsOf(order.axis2, e.a2)), rowsOf(order.axis3, e.a3));
}

// The rows of a quaternion's rotation, from glm (column-major) transposed.
glm::dmat3 rowsOf(const glm::dquat& q) { return glm::transpose(glm::mat3_cast(q)); }

double largestDifference(const glm::dmat3& a, const glm::dmat3& b)
{
    // The largest entrywise absolute difference; both matrices use the same row-first reading, so
    // the result does not depend on the layout.
    double largest = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) largest = std::max(largest, std::fabs(a[i][j] - b[i][j]));
    return largest;
}

TEST(EulerDecomposition, ClosedForms)
{
    // Each order lists {axis1, axis2, axis3}, with X = 0, Y = 1 and Z = 2.
    const EulerOrder XYZ{0, 1, 2}, YXY{1, 0, 1}, YZY{1, 2, 1}, YXZ{1, 0, 2}, ZXY{2, 0, 1};
    // Each case pairs a rotation with the angles QuatToEuler must return. The single-turn-about-Y
    // cases pin down where the turn lands: all in a3 with a1 = 0 for the repeated orders YXY and
    // YZY, and all in a1 for YXZ, where Y comes first.
    const struct {
        const char* name;
        glm::dquat rotation;
        EulerOrder order;
        EulerAngle expected;
    } cases[] = {
        {"identity", glm::dquat(1, 0, 0, 0), XYZ, {0, 0, 0}},
        {"Y 90 as Y X Y", glm::angleAxis(kPi / 2, glm::dvec3(0, 1, 0)), YXY, {0, 0, kPi / 2}},
        {"Y 100 as Y Z Y", glm::angleAxis(100 * kDegree, glm::dvec3(0, 1, 0)), YZY, {0, 0, 100 * kDegree}},
        {"Y 90 as Y X Z", glm::angleAxis(kPi / 2, glm::dvec3(0, 1, 0)), YXZ, {kPi / 2, 0, 0}},
        {"Z 0.3, X -0.4, Y 1.1 as Z X Y",
         glm::angleAxis(0.3, glm::dvec3(0, 0, 1)) * glm::angleAxis(-0.4, glm::dvec3(1, 0, 0)) *
             glm::angleAxis(1.1, glm::dvec3(0, 1, 0)),
         ZXY,
         {0.3, -0.4, 1.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 1e-12 tolerance: these closed forms must come out exact up to rounding, not merely as
        // an equivalent rotation.
        const EulerAngle e = QuatToEuler(c.rotation, c.order);
        EXPECT_NEAR(e.a1, c.expected.a1, 1e-12);
        EXPECT_NEAR(e.a2, c.expected.a2, 1e-12);
        EXPECT_NEAR(e.a3, c.expected.a3, 1e-12);
    }
}

TEST(EulerDecomposition, EulerToQuatIsTheProductLeftmostFirst)
{
    // Three distinct nonzero angles, so a product taken in any other axis order would give a
    // different matrix.
    const EulerAngle angles{0.7, -1.2, 2.5};
    for (const EulerOrder& order : allOrders()) {
        SCOPED_TRACE(nameOf(order));
        // rowsOf(quat) transposes glm's column-major matrix into the row reading, so both sides
        // compare in the same convention for all twelve orders.
        EXPECT_LT(largestDifference(rowsOf(EulerToQuat(angles, order)), rowsOf(angles, order)), 1e-12);
    }
}

// Every order, random rotations and rotations within a hair of gimbal lock (the middle
// angle at +-90 degrees for three different axes, at 0 or 180 for axis1 == axis3): the
// decomposition lies in its ranges and builds the same rotation back.
TEST(EulerDecomposition, RoundTripsInEveryOrderAndNearGimbalLock)
{
    // A fixed seed, so a failing input reproduces on every run.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> any(-kPi, kPi);
    for (const EulerOrder& order : allOrders()) {
        const bool repeated = order.axis1 == order.axis3;
        std::vector<EulerAngle> inputs;
        // 200 random triples per order, each angle uniform in [-pi, pi).
        for (int i = 0; i < 200; ++i) inputs.push_back({any(random), any(random), any(random)});
        // Each lock value gets five middle angles: the lock itself and offsets of +-1e-9 and
        // +-1e-6. That gives ten near-lock inputs per order, for example pi/2 + 1e-9 for XYZ.
        for (double lock : repeated ? std::vector<double>{0, kPi} : std::vector<double>{kPi / 2, -kPi / 2})
            for (double hair : {0.0, 1e-9, -1e-9, 1e-6, -1e-6})
                inputs.push_back({any(random), lock + hair, any(random)});
        for (const EulerAngle& input : inputs) {
            SCOPED_TRACE(nameOf(order) + " from " + std::to_string(input.a1) + ", " + std::to_string(input.a2) +
                         ", " + std::to_string(input.a3));
            // The input rotation comes from the textbook product, not from the solver's own
            // EulerToQuat.
            const glm::dmat3 rotation = rowsOf(input, order);
            const EulerAngle e = Mat3ToEular(rotation, order);
            // ASSERT stops the test at the first non-finite angle instead of letting it fail every
            // later comparison.
            ASSERT_TRUE(std::isfinite(e.a1) && std::isfinite(e.a2) && std::isfinite(e.a3));
            // a1 must lie in [0, pi], and a2 and a3 in [-pi, pi].
            EXPECT_GE(e.a1, 0);
            EXPECT_LE(e.a1, kPi);
            EXPECT_LE(std::fabs(e.a2), kPi);
            EXPECT_LE(std::fabs(e.a3), kPi);
            // The angles need not equal the input, because a1 is held to [0, pi]. Only the rebuilt
            // rotation is compared, to 1e-9.
            EXPECT_LT(largestDifference(rowsOf(e, order), rotation), 1e-9);
            // The quaternion route reads the same rotation.
            const glm::dquat q = glm::quat_cast(glm::transpose(rotation));
            // A round trip quaternion -> angles -> quaternion must also rebuild the same rotation
            // within 1e-9.
            EXPECT_LT(largestDifference(rowsOf(EulerToQuat(QuatToEuler(q, order), order)), rotation), 1e-9);
        }
    }
}

TEST(AngleWrapping, OneStepWrapFullWrapAndClamps)
{
    // Worked case: -20 needs three turns. One step gives -20 + 2 pi, about -13.72, still outside
    // the range, while the full wrap adds 6 pi and lands near -1.15.
    const struct {
        double input;
        double oneStep; // Angle360To180: one step of 2 pi at most
        double full;    // WrapToPi: into (-pi, pi]
    } cases[] = {
        {0.5, 0.5, 0.5},
        {7, 7 - 2 * kPi, 7 - 2 * kPi},
        {-4, -4 + 2 * kPi, -4 + 2 * kPi},
        {10, 10 - 2 * kPi, 10 - 4 * kPi}, // one step leaves 10 above pi
        {-20, -20 + 2 * kPi, -20 + 6 * kPi},
        {kPi, kPi, kPi},
        {-kPi, -kPi, kPi}, // -pi itself is outside (-pi, pi]
        {1000, 1000 - 2 * kPi, std::remainder(1000, 2 * kPi)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The one-step wrap is held to 1e-12; the full wrap is held to 1e-9, since its 1000 case
        // removes about 159 multiples of 2 pi.
        EXPECT_NEAR(Angle360To180(c.input), c.oneStep, 1e-12);
        const double wrapped = WrapToPi(c.input);
        EXPECT_NEAR(wrapped, c.full, 1e-9);
        // The range is open at -pi and closed at pi, which is why -pi comes back as +pi.
        EXPECT_GT(wrapped, -kPi);
        EXPECT_LE(wrapped, kPi);
    }

    // Inputs beyond the bound clamp to the same constant with the input's sign; inputs inside the
    // bound come back unchanged.
    EXPECT_DOUBLE_EQ(Clamp90(2.0), 1.5533430342749532);
    EXPECT_DOUBLE_EQ(Clamp90(-2.0), -1.5533430342749532);
    EXPECT_DOUBLE_EQ(Clamp90(1.0), 1.0);
    EXPECT_DOUBLE_EQ(Clamp180(4.0), 3.12413936106985);
    EXPECT_DOUBLE_EQ(Clamp180(-4.0), -3.12413936106985);
    EXPECT_DOUBLE_EQ(Clamp180(-3.0), -3.0);
    // A difference of 9e-9 counts as equal and one of 2e-8 does not, so the tolerance lies between
    // the two.
    EXPECT_TRUE(IsNearlyEqual(1.0, 1.0 + 9e-9));
    EXPECT_FALSE(IsNearlyEqual(1.0, 1.0 + 2e-8));
}

TEST(AngleBetween, SignedByTheNormalAndFiniteForDegenerateInput)
{
    const glm::dvec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    // The sign follows the normal: the pair x, y gives +pi/2 about +z and -pi/2 about -z. Opposite
    // vectors give +pi, and a zero vector gives 0 rather than NaN.
    const struct {
        const char* name;
        glm::dvec3 a, b, n;
        double expected;
    } cases[] = {
        {"quarter turn about +z", x, y, z, kPi / 2},
        {"quarter turn seen from -z", x, y, -z, -kPi / 2},
        {"lengths do not matter", 3.0 * x, 0.5 * (x + y), z, kPi / 4},
        {"parallel", x, 2.0 * x, z, 0},
        {"opposite", x, -x, z, kPi},
        {"zero vector", glm::dvec3(0), y, z, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(angleBetween(c.a, c.b, c.n), c.expected, 1e-12);
    }

    // Parallel vectors whose cosine rounds to just above 1: acos of it would be NaN.
    std::mt19937 random(7);
    // b is a positive multiple of a, so their exact angle is 0 whatever the scale.
    std::uniform_real_distribution<double> coordinate(-1, 1), scale(0.1, 10);
    // Counts the pairs whose computed cosine rounds above 1; all other pairs are skipped.
    int roundedPastOne = 0;
    for (int i = 0; i < 20000; ++i) {
        const glm::dvec3 a(coordinate(random), coordinate(random), coordinate(random));
        const glm::dvec3 b = scale(random) * a;
        if (glm::dot(a, b) / (glm::length(a) * glm::length(b)) <= 1.0) continue;
        ++roundedPastOne;
        const double angle = angleBetween(a, b, z);
        ASSERT_TRUE(std::isfinite(angle));
        // An exact 0.0 is required, not just a value near it.
        EXPECT_EQ(angle, 0.0);
    }
    EXPECT_GT(roundedPastOne, 0) << "no rounded cosine found: the case above tested nothing";
}

TEST(FrameFromTwoAxes, ColumnsAreXAndTheClosestPerpendicularZ)
{
    // The y column is z x x. For x = (0, 0, 1) with the fallback z = (1, 0, 0), that gives (0, -1,
    // 0); for x along Y with z = (0, 0, 1), it gives (-1, 0, 0). The leaning z (1, 0, 1) loses its
    // part along x and becomes (0, 0, 1).
    const struct {
        const char* name;
        glm::dvec3 x, z;
        glm::dvec3 expectedX, expectedY, expectedZ;
    } cases[] = {
        {"axes already", {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"unnormalised, z leaning on x", {2, 0, 0}, {1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"parallel: z falls back to +Z", {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"x along Z: z falls back to +X", {0, 0, 1}, {0, 0, -3}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {"zero x stands for +X", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"x along Y", {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // matrixFromXZ returns a float glm::mat3, hence the 1e-6 tolerance. In glm, m[c] is column
        // c, so m[0], m[1] and m[2] are the x, y and z axes.
        const glm::mat3 m = matrixFromXZ(c.x, c.z);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m[0][i], c.expectedX[i], 1e-6);
            EXPECT_NEAR(m[1][i], c.expectedY[i], 1e-6);
            EXPECT_NEAR(m[2][i], c.expectedZ[i], 1e-6);
        }
        // The quaternion turns the unit axes onto the same columns.
        const glm::dquat q = quatFromXZ(c.x, c.z);
        // The quaternion must be unit length, so that turning a vector by it keeps the vector's
        // length.
        EXPECT_NEAR(glm::length(q), 1.0, 1e-6);
        const glm::dvec3 turnedX = q * glm::dvec3(1, 0, 0), turnedZ = q * glm::dvec3(0, 0, 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(turnedX[i], c.expectedX[i], 1e-6);
            EXPECT_NEAR(turnedZ[i], c.expectedZ[i], 1e-6);
        }
    }
}

TEST(FrameFromTwoAxes, BestAxisVectorsArePerpendicularUnitVectors)
{
    for (const glm::dvec3& d : {glm::dvec3(1, 0, 0), glm::dvec3(0, 0, 1), glm::dvec3(0, 0, -1),
                                glm::normalize(glm::dvec3(1, 2, 3)), glm::normalize(glm::dvec3(-3, 0.5, 1))}) {
        glm::dvec3 a1, a2;
        // Fills both out-parameters; each input, including the axis-aligned +-Z cases and two
        // oblique directions, must give two unit vectors perpendicular to d and to each other.
        Vector_FindBestAxisVectors(d, a1, a2);
        EXPECT_NEAR(glm::length(a1), 1, 1e-12);
        EXPECT_NEAR(glm::length(a2), 1, 1e-12);
        EXPECT_NEAR(glm::dot(a1, d), 0, 1e-12);
        EXPECT_NEAR(glm::dot(a2, d), 0, 1e-12);
        EXPECT_NEAR(glm::dot(a1, a2), 0, 1e-12);
    }
}

// Defaults to no rotation and a unit scale, so most tests only give a translation.
IkTransform transform(glm::dvec3 t, glm::dquat r = glm::dquat(1, 0, 0, 0), glm::dvec3 s = glm::dvec3(1))
{
    IkTransform result;
    result.translation = t;
    result.rotation = r;
    result.scale = s;
    return result;
}

TEST(IkTransformTest, ComposeAndExpressRelative)
{
    const glm::dquat turn = glm::angleAxis(kPi / 2, glm::dvec3(0, 0, 1));
    const IkTransform parent = transform({1, 2, 3}, turn, {2, 2, 2});
    const IkTransform child = transform({1, 0, 0}, glm::angleAxis(0.4, glm::dvec3(1, 0, 0)));
    // The child's translation (1, 0, 0) is scaled by 2 to (2, 0, 0), turned a quarter about Z to
    // (0, 2, 0), and offset by (1, 2, 3) to (1, 4, 3).
    const IkTransform composed = parent * child;
    // Scaled by 2 and turned a quarter about Z, (1, 0, 0) becomes (0, 2, 0).
    EXPECT_NEAR(composed.translation.x, 1, 1e-12);
    EXPECT_NEAR(composed.translation.y, 4, 1e-12);
    EXPECT_NEAR(composed.translation.z, 3, 1e-12);
    // q and -q are the same rotation, so rotations are compared by |dot| against 1 rather than
    // componentwise.
    EXPECT_NEAR(std::fabs(glm::dot(composed.rotation, turn * child.rotation)), 1, 1e-12);
    // Scales multiply: 2 times the child's 1 in each component.
    EXPECT_EQ(composed.scale, glm::dvec3(2));

    // Expressing the composed transform relative to its parent must give the child back.
    const IkTransform back = IkTransform::GetRelativeTransform(composed, parent);
    EXPECT_LT(glm::length(back.translation - child.translation), 1e-12);
    EXPECT_NEAR(std::fabs(glm::dot(back.rotation, child.rotation)), 1, 1e-12);
    EXPECT_LT(glm::length(back.scale - child.scale), 1e-12);

    // A zero scale inverts to zero rather than to infinity.
    const IkTransform flat = transform({0, 0, 0}, glm::dquat(1, 0, 0, 0), {0, 1, 1});
    const IkTransform relative = IkTransform::GetRelativeTransform(transform({5, 6, 7}), flat);
    // The x offset of 5 goes through the zero scale and becomes 0; y and z go through scale 1 and
    // keep 6 and 7.
    EXPECT_EQ(relative.translation, glm::dvec3(0, 6, 7));
    EXPECT_EQ(relative.scale, glm::dvec3(0, 1, 1));
}

struct Chain {
    // World-space transforms of the three points of a two-bone limb, which TwoBonesIK updates in
    // place.
    IkTransform root, joint, end;
};

// Root at the origin, both bones of length 1 along +X, rotations given.
Chain straightChain(const glm::dquat& rootRotation = glm::dquat(1, 0, 0, 0),
                    const glm::dquat& jointRotation = glm::dquat(1, 0, 0, 0))
{
    // Both bones have length 1: root to joint (1, 0, 0), and joint to end (2, 0, 0).
    return {transform({0, 0, 0}, rootRotation), transform({1, 0, 0}, jointRotation), transform({2, 0, 0})};
}

// Checks translation and rotation only; scale is not checked.
bool isFinite(const IkTransform& t)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(t.translation[i])) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(t.rotation[i])) return false;
    return true;
}

TEST(TwoBonesIKTest, StraightFoldedAndUnreachableLimbs)
{
    const glm::dquat rootRotation = glm::angleAxis(0.3, glm::normalize(glm::dvec3(1, 2, 3)));
    const glm::dquat jointRotation = glm::angleAxis(-0.8, glm::dvec3(0, 1, 0));

    {
        SCOPED_TRACE("straight, the effector at the end: nothing turns");
        Chain c = straightChain(rootRotation, jointRotation);
        // The effector sits exactly at the end of the straight limb, so each rotation must stay
        // the same up to sign and no point may move.
        TwoBonesIK(c.root, c.joint, c.end, {1, 5, 0}, {2, 0, 0}, true, 0.98, 1.0);
        EXPECT_NEAR(std::fabs(glm::dot(c.root.rotation, rootRotation)), 1, 1e-12);
        EXPECT_NEAR(std::fabs(glm::dot(c.joint.rotation, jointRotation)), 1, 1e-12);
        EXPECT_LT(glm::length(c.joint.translation - glm::dvec3(1, 0, 0)), 1e-12);
        EXPECT_LT(glm::length(c.end.translation - glm::dvec3(2, 0, 0)), 1e-12);
    }
    {
        SCOPED_TRACE("folded: the effector at sqrt 2 bends the joint by 90 degrees toward the target");
        Chain c = straightChain();
        const glm::dvec3 effector(1, 1, 0);
        // The effector at (1, 1, 0) is sqrt 2 from the root; with bones of 1 and 1, the joint
        // angle is 90 degrees. The joint lies over the midpoint (0.5, 0.5, 0), at a height of
        // sqrt(1 - 0.5) = sqrt 0.5 toward the fourth argument's +Z side.
        TwoBonesIK(c.root, c.joint, c.end, {0, 0, 1}, effector, true, 0.98, 1.0);
        EXPECT_NEAR(glm::length(c.joint.translation - c.root.translation), 1, 1e-12);
        EXPECT_NEAR(glm::length(effector - c.joint.translation), 1, 1e-12);
        EXPECT_LT(glm::length(c.end.translation - effector), 1e-12);
        // The joint leaves the root-effector line on the target's side: (0.5, 0.5, +0.707).
        EXPECT_NEAR(c.joint.translation.x, 0.5, 1e-12);
        EXPECT_NEAR(c.joint.translation.y, 0.5, 1e-12);
        EXPECT_NEAR(c.joint.translation.z, std::sqrt(0.5), 1e-12);
        // Each bone's rotation carries its old direction onto its new one.
        EXPECT_LT(glm::length(c.root.rotation * glm::dvec3(1, 0, 0) - c.joint.translation), 1e-12);
        const glm::dvec3 lowerBone = c.end.translation - c.joint.translation;
        EXPECT_LT(glm::length(c.joint.rotation * glm::dvec3(1, 0, 0) - lowerBone), 1e-12);
        // Perpendicular bones confirm the 90-degree joint from the law of cosines.
        EXPECT_NEAR(glm::dot(glm::normalize(c.joint.translation), glm::normalize(lowerBone)), 0, 1e-12);
    }
    {
        SCOPED_TRACE("unreachable: the chain points straight at the effector");
        Chain c = straightChain();
        const glm::dvec3 effector(0, 3, 4);
        // The effector (0, 3, 4) is 5 away, beyond the limb's length of 2. With a maximum scale of
        // 1, the limb straightens along (0, 0.6, 0.8) without stretching, putting the joint at 1
        // and the end at 2 along it.
        TwoBonesIK(c.root, c.joint, c.end, {1, 0, 0}, effector, true, 0.98, 1.0);
        EXPECT_LT(glm::length(c.joint.translation - glm::dvec3(0, 0.6, 0.8)), 1e-12);
        EXPECT_LT(glm::length(c.end.translation - glm::dvec3(0, 1.2, 1.6)), 1e-12);
        EXPECT_LT(glm::length(c.root.rotation * glm::dvec3(1, 0, 0) - glm::dvec3(0, 0.6, 0.8)), 1e-12);
        EXPECT_LT(glm::length(c.joint.rotation * glm::dvec3(1, 0, 0) - glm::dvec3(0, 0.6, 0.8)), 1e-12);
    }
    {
        SCOPED_TRACE("stretching lengthens both bones up to the maximum scale");
        Chain c = straightChain();
        // The effector is 3 away from a limb of length 2. Each bone stretches only to 1.2 times
        // its length, so the joint lands at 1.2 and the end at 2.4 along +Y, still short of the
        // effector.
        TwoBonesIK(c.root, c.joint, c.end, {1, 1, 0}, {0, 3, 0}, true, 0.5, 1.2);
        EXPECT_LT(glm::length(c.joint.translation - glm::dvec3(0, 1.2, 0)), 1e-12);
        EXPECT_LT(glm::length(c.end.translation - glm::dvec3(0, 2.4, 0)), 1e-12);
    }
}

// A straight limb that falls a hair short of its full length, along directions where
// the law-of-cosines cosine rounds past 1: its acos used to make the joint NaN.
TEST(TwoBonesIKTest, AlmostStraightLimbsStayFinite)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<double> coordinate(-1, 1), length(0.1, 0.5);
    std::uniform_int_distribution<int> ulps(1, 8);
    int roundedPastOne = 0;
    for (int i = 0; i < 20000; ++i) {
        const glm::dvec3 direction =
            glm::normalize(glm::dvec3(coordinate(random), coordinate(random), coordinate(random)));
        const double upper = length(random), lower = length(random);
        Chain c{transform({0, 0, 0}), transform(upper * direction), transform((upper + lower) * direction)};
        // The effector is pulled in by a relative 1.1e-16 to 8.8e-16, a few roundings short of
        // full reach.
        const glm::dvec3 effector = (upper + lower) * (1 - ulps(random) * 1.1e-16) * direction;
        const double reach = glm::length(effector);
        // Lengths are measured from the stored translations, since upper * direction has itself
        // been rounded.
        const double realUpper = glm::length(c.joint.translation);
        const double realLower = glm::length(c.end.translation - c.joint.translation);
        // Skips effectors that, after rounding, are not strictly inside the limb's reach.
        if (reach >= realUpper + realLower) continue;
        // The law of cosines at the root, between the upper bone and the root-to-effector line;
        // only directions where it rounds past 1 in magnitude reach the solver.
        const double cosine =
            (realUpper * realUpper + reach * reach - realLower * realLower) / (2 * realUpper * reach);
        if (std::fabs(cosine) <= 1) continue;
        ++roundedPastOne;
        TwoBonesIK(c.root, c.joint, c.end, glm::dvec3(0, 0, 1), effector, true, 0.98, 1.0);
        ASSERT_TRUE(isFinite(c.root) && isFinite(c.joint) && isFinite(c.end)) << "case " << i;
        // The joint must stay within 1e-9 of where it was, on the straight line.
        EXPECT_LT(glm::length(c.joint.translation - realUpper * direction), 1e-9);
    }
    EXPECT_GT(roundedPastOne, 0) << "no rounded cosine found: the case above tested nothing";
}

TEST(TwoBonesIKTest, DegenerateChainsAreLeftAsTheyAre)
{
    const glm::dquat turned = glm::angleAxis(0.5, glm::dvec3(0, 0, 1));
    // No upper bone means the joint sits on the root; no lower bone means the end sits on the
    // joint. With either, or with every point at the origin, every rotation and translation must
    // come back bit for bit unchanged.
    const struct {
        const char* name;
        Chain chain;
        glm::dvec3 effector;
    } cases[] = {
        {"no upper bone", {transform({0, 0, 0}, turned), transform({0, 0, 0}, turned), transform({1, 0, 0})},
         {0, 1, 0}},
        {"no lower bone", {transform({0, 0, 0}, turned), transform({1, 0, 0}, turned), transform({1, 0, 0})},
         {0, 1, 0}},
        {"nothing at all", {transform({0, 0, 0}), transform({0, 0, 0}), transform({0, 0, 0})}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain = c.chain;
        TwoBonesIK(chain.root, chain.joint, chain.end, {0, 0, 1}, c.effector, true, 0.98, 1.0);
        EXPECT_EQ(chain.root.rotation, c.chain.root.rotation);
        EXPECT_EQ(chain.joint.rotation, c.chain.joint.rotation);
        EXPECT_EQ(chain.joint.translation, c.chain.joint.translation);
        EXPECT_EQ(chain.end.translation, c.chain.end.translation);
    }

    // The effector on the root: the reach is taken as 1e-4 along +X; still finite.
    Chain c = straightChain();
    TwoBonesIK(c.root, c.joint, c.end, {0, 1, 0}, {0, 0, 0}, true, 0.98, 1.0);
    EXPECT_TRUE(isFinite(c.root) && isFinite(c.joint) && isFinite(c.end));
    // The joint keeps its distance of 1 from the root, which the 1e-4 reach along +X still
    // satisfies.
    EXPECT_NEAR(glm::length(c.joint.translation), 1, 1e-9);
}

} // namespace
