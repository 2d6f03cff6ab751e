// The values inside tavelin-hostsim's calc frames, decoded with the library's calc parser
// straight off a loopback UDP socket: which items each layout and flag set carries, that
// the sensor postures and body-part positions are the skeleton stream's global joint
// transforms for the same frame, that rates, accelerations and the compass agree with
// the motion and with each other, that sensor ids are unique, and the frames of the
// stand-alone sensor modules.
#include "tools/hostsim.h"
#include "tools/rotation_math.h"

#include "formats/calc_package.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

using Frame = std::shared_ptr<const calc::Package>;
using Flag = calc::Package::TestFlag;

constexpr size_t kJoints = 59;
constexpr uint32_t kNoAvatar = 0xFFFFFFFF;
constexpr double kGravity = 9.80665;              // m/s^2
const std::array<double, 3> kEarthField = {0.2, -0.42, 0.1}; // gauss, in the room
constexpr double kWalkingSpeed = 118;             // cm/s of the walk's hips

// ---- small vector and quaternion helpers, in double precision ----

double length(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
const double kFieldStrength = length(kEarthField);
double norm(const Quat& q) { return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }
Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec scaled(const Vec& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// The angle in degrees between two orientations (either sign of each quaternion).
double degreesBetween(const Quat& a, const Quat& b)
{
    const double dot = std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]) / (norm(a) * norm(b));
    return 2 * std::acos(std::min(1.0, dot)) * 180 / M_PI;
}

// The rotation by `degreesPerSecond` (a rate vector) for `seconds`.
Quat turned(const Vec& degreesPerSecond, double seconds)
{
    const double degrees = length(degreesPerSecond) * seconds;
    if (degrees == 0) return {0, 0, 0, 1};
    const double half = degrees * M_PI / 360, s = std::sin(half) / length(degreesPerSecond);
    return {degreesPerSecond[0] * s, degreesPerSecond[1] * s, degreesPerSecond[2] * s, std::cos(half)};
}

// ---- one block's items, as the parser reads them ----

struct Block {
    std::optional<Quat> sensorPosture, bodyPartPosture;
    std::optional<Vec> angularVelocity, acceleration, magnetism, position, displacementSpeed;
    std::optional<uint32_t> id;
    std::optional<float> temperature;
};

Block readBlock(const calc::Package::iterator& it)
{
    Block block;
    float f[4] = {};
    if (it.getSensorModulePosture(&f[0], &f[1], &f[2], &f[3])) block.sensorPosture = Quat{f[0], f[1], f[2], f[3]};
    if (it.getBodyPartPosture(&f[0], &f[1], &f[2], &f[3])) block.bodyPartPosture = Quat{f[0], f[1], f[2], f[3]};
    if (it.getSensorModuleAngularVelocity(&f[0], &f[1], &f[2])) block.angularVelocity = Vec{f[0], f[1], f[2]};
    if (it.getSensorModuleAcceleratedVelocity(&f[0], &f[1], &f[2])) block.acceleration = Vec{f[0], f[1], f[2]};
    if (it.getSensorMagnetism(&f[0], &f[1], &f[2])) block.magnetism = Vec{f[0], f[1], f[2]};
    if (it.getBodyPartPosition(&f[0], &f[1], &f[2])) block.position = Vec{f[0], f[1], f[2]};
    if (it.getBodyPartDisplacementSpeed(&f[0], &f[1], &f[2])) block.displacementSpeed = Vec{f[0], f[1], f[2]};
    uint32_t id = 0;
    if (it.getSensorId(&id)) block.id = id;
    if (it.getSensorTemperature(&f[0])) block.temperature = f[0];
    return block;
}

std::vector<Block> blocksOf(const Frame& frame)
{
    std::vector<Block> blocks;
    for (auto it = frame->begin(); it != frame->end(); ++it) blocks.push_back(readBlock(it));
    return blocks;
}

// ---- the simulator streaming calc frames to a plain UDP socket ----

class CalcStream {
public:
    explicit CalcStream(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--udp", "127.0.0.1:" + std::to_string(client_.port())});
        hostsim_ = std::make_unique<Hostsim>(arguments);
    }

    // The next calc frame, or null when none arrives in time. Every datagram must be
    // exactly one frame.
    Frame next(std::chrono::milliseconds timeout = 3s)
    {
        const auto datagram = client_.receive(timeout);
        if (!datagram) return nullptr;
        Frame frame;
        calc::Parser parser([&](std::shared_ptr<const calc::Package> parsed) { frame = std::move(parsed); });
        const auto* bytes = reinterpret_cast<const uint8_t*>(datagram->data());
        EXPECT_EQ(parser.parseWithoutCache(bytes, datagram->size()), datagram->size()) << "one frame per datagram";
        EXPECT_TRUE(frame) << "a calc frame";
        return frame;
    }

    // Frames of avatar `avatar` by frame index, until `done` holds for the collection or
    // the deadline passes (with a failure).
    template <class Done>
    std::map<uint32_t, Frame> collect(uint32_t avatar, Done&& done, std::chrono::seconds timeout = 10s)
    {
        std::map<uint32_t, Frame> frames;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done(frames)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "frames did not arrive in time; simulator errors: " << hostsim_->process.errors();
                break;
            }
            const Frame frame = next();
            if (!frame) continue;
            if (frame->avatarIndex() == avatar) frames[frame->frameIndex()] = frame;
        }
        return frames;
    }

    // Frames of avatar `avatar` with the indices first to last.
    std::map<uint32_t, Frame> frames(uint32_t avatar, uint32_t first, uint32_t last)
    {
        return collect(avatar, [&](const std::map<uint32_t, Frame>& frames) {
            for (uint32_t index = first; index <= last; ++index)
                if (!frames.count(index)) return false;
            return true;
        });
    }

private:
    UdpPeer client_;
    std::unique_ptr<Hostsim> hostsim_;
};

// ---- which items each layout and item byte carries ----

constexpr uint32_t bit(Flag flag) { return 1u << flag; }

constexpr uint32_t kQdaSensor = bit(Flag::TestFlag_SensorPosture) | bit(Flag::TestFlag_SensorAngularVelocity) |
                                bit(Flag::TestFlag_SensorAcceleration);
constexpr uint32_t kQdaBodyPart = bit(Flag::TestFlag_BodyPartPosition) |
                                  bit(Flag::TestFlag_BodyPartDisplacementSpeed) | bit(Flag::TestFlag_BodyPartPosture);
constexpr uint32_t kQdbDefault = bit(Flag::TestFlag_SensorId) | kQdaSensor | bit(Flag::TestFlag_SensorMagnetism) |
                                 bit(Flag::TestFlag_SensorTemperature);
constexpr uint32_t kQdbReserved = bit(Flag::TestFlag_Reserved6) | bit(Flag::TestFlag_Reserved8);
constexpr uint32_t kTimeCode = bit(Flag::TestFlag_TimeCode);
constexpr uint32_t kPostureTime = bit(Flag::TestFlag_PostureTime);

struct ItemCase {
    const char* name;
    std::vector<std::string> arguments;
    uint32_t tests;     // the test flags that must be true, as bits
    bool blockTimeWord; // whether each block carries its own time word
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

const ItemCase kItemCases[] = {
    {"QDA default items", {"--calc", "qda"}, kQdaSensor | kQdaBodyPart | kTimeCode, false},
    {"QDA every item, posture time",
     {"--calc", "qda", "--calc-items", "FF", "--time", "posture"},
     kQdaSensor | kQdaBodyPart | kPostureTime,
     false},
    {"QDA sensor items only, no time", {"--calc", "qda", "--calc-items", "0E", "--time", "none"}, kQdaSensor, false},
    {"QDA body-part items only", {"--calc", "qda", "--calc-items", "70"}, kQdaBodyPart | kTimeCode, false},
    {"QDB default items", {"--calc", "qdb"}, kQdbDefault | kTimeCode, true},
    {"QDB every item, posture time",
     {"--calc", "qdb", "--calc-items", "FF", "--time", "posture"},
     kQdbDefault | kQdbReserved | kPostureTime,
     true},
    {"QDB id and posture only, no time",
     {"--calc", "qdb", "--calc-items", "0A", "--time", "none"},
     bit(Flag::TestFlag_SensorId) | bit(Flag::TestFlag_SensorPosture),
     false},
};

class HostsimCalcItems : public testing::TestWithParam<ItemCase> {};

// Every item the flags announce is present in every block with a plausible value, the
// others are absent, and sensor ids are unique across joints and avatars.
TEST_P(HostsimCalcItems, EachBlockCarriesTheAnnouncedItems)
{
    const ItemCase& c = GetParam();
    std::vector<std::string> arguments = {"--avatars", "2", "--rate", "50", "--clock", "10:20:30"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CalcStream stream(arguments);

    std::set<uint32_t> ids;
    for (uint32_t avatar : {0u, 1u}) {
        SCOPED_TRACE("avatar " + std::to_string(avatar));
        const auto frames = stream.collect(avatar, [](const auto& frames) { return !frames.empty(); });
        ASSERT_FALSE(frames.empty());
        const Frame& frame = frames.begin()->second;
        for (int flag = Flag::TestFlag_BodyPartPosition; flag <= Flag::TestFlag_PostureTime; ++flag)
            EXPECT_EQ(frame->test(static_cast<Flag>(flag)), (c.tests & (1u << flag)) != 0) << "test flag " << flag;
        ASSERT_EQ(frame->count(), kJoints);

        const auto has = [&](Flag flag) { return (c.tests & bit(flag)) != 0; };
        size_t k = 0;
        for (auto it = frame->begin(); it != frame->end(); ++it, ++k) {
            SCOPED_TRACE("block " + std::to_string(k));
            const Block block = readBlock(it);
            ASSERT_EQ(block.sensorPosture.has_value(), has(Flag::TestFlag_SensorPosture));
            ASSERT_EQ(block.angularVelocity.has_value(), has(Flag::TestFlag_SensorAngularVelocity));
            ASSERT_EQ(block.acceleration.has_value(), has(Flag::TestFlag_SensorAcceleration));
            ASSERT_EQ(block.position.has_value(), has(Flag::TestFlag_BodyPartPosition));
            ASSERT_EQ(block.displacementSpeed.has_value(), has(Flag::TestFlag_BodyPartDisplacementSpeed));
            ASSERT_EQ(block.bodyPartPosture.has_value(), has(Flag::TestFlag_BodyPartPosture));
            ASSERT_EQ(block.id.has_value(), has(Flag::TestFlag_SensorId));
            ASSERT_EQ(block.magnetism.has_value(), has(Flag::TestFlag_SensorMagnetism));
            ASSERT_EQ(block.temperature.has_value(), has(Flag::TestFlag_SensorTemperature));

            if (block.sensorPosture) {
                EXPECT_NEAR(norm(*block.sensorPosture), 1.0, 1e-5);
            }
            if (block.bodyPartPosture) {
                EXPECT_NEAR(norm(*block.bodyPartPosture), 1.0, 1e-5);
            }
            if (block.sensorPosture && block.bodyPartPosture) {
                EXPECT_LT(degreesBetween(*block.sensorPosture, *block.bodyPartPosture), 1e-3);
            }
            if (block.acceleration) {
                // The specific force on a walking body part: never near free fall,
                // never above 4 g.
                EXPECT_GT(length(*block.acceleration), 1.0);
                EXPECT_LT(length(*block.acceleration), 40.0);
            }
            if (block.magnetism) {
                EXPECT_NEAR(length(*block.magnetism), kFieldStrength, 1e-4);
                if (block.sensorPosture) {
                    EXPECT_LT(length(minus(rotate(*block.sensorPosture, *block.magnetism), kEarthField)), 1e-4)
                        << "one field in the room, seen from the sensor";
                }
            }
            if (block.temperature) {
                EXPECT_GE(*block.temperature, 30.0f);
                EXPECT_LE(*block.temperature, 34.0f);
            }
            if (block.id) {
                EXPECT_EQ(*block.id, 10000 * (avatar + 1) + k + 1);
                EXPECT_TRUE(ids.insert(*block.id).second) << "sensor id " << *block.id << " given twice";
            }

            // The clock starts at 10:20:30 and the rate is 50 Hz: frame n lies n * 20 ms after it.
            const uint32_t n = frame->frameIndex();
            uint32_t t[5] = {};
            if (!c.blockTimeWord) {
                EXPECT_EQ(it.getPostureTime(&t[0], &t[1], &t[2], &t[3]), TVLError_NoData);
            } else if (c.tests & kTimeCode) {
                ASSERT_EQ(it.getPostureTimeCode(&t[0], &t[1], &t[2], &t[3], &t[4]), TVLError_None);
                EXPECT_EQ((std::array<uint32_t, 5>{t[0], t[1], t[2], t[3], t[4]}),
                          (std::array<uint32_t, 5>{10, 20, 30 + n / 50, n % 50 / 2, 25}));
            } else {
                ASSERT_EQ(it.getPostureTime(&t[0], &t[1], &t[2], &t[3]), TVLError_None);
                EXPECT_EQ((std::array<uint32_t, 4>{t[0], t[1], t[2], t[3]}),
                          (std::array<uint32_t, 4>{10, 20, 30 + n / 50, n % 50 * 20}));
            }
        }
    }
}

std::string testName(const char* text)
{
    std::string name;
    for (const char* c = text; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, HostsimCalcItems, testing::ValuesIn(kItemCases),
                         [](const testing::TestParamInfo<ItemCase>& info) { return testName(info.param.name); });

// ---- values against the motion ----

struct MotionCase {
    const char* name;
    std::vector<std::string> arguments;
    bool moving;
    // How far the turn at the mean rate may miss the next posture, as a share of the
    // turn and the change of rate: finite differences follow a coarsely sampled motion
    // only roughly.
    double turnTolerance;
};

void PrintTo(const MotionCase& c, std::ostream* out) { *out << c.name; }

const MotionCase kMotions[] = {
    {"still pose", {"--still"}, false, 0},
    {"walk", {}, true, 0.05},
    // A whole wave in 25 frames, up to 26 degrees a frame at the hands.
    {"BVH file", {"--bvh", hostsimDataFile("wave.bvh")}, true, 0.25},
};

class HostsimCalcMotion : public testing::TestWithParam<MotionCase> {};

// Turning at the mean of the two frames' angular velocities (degrees per second, in the
// sensor's frame) for one period leads from the earlier posture to the later. It misses
// by at most `tolerance` of the turn plus the change of rate over the period (the turn
// is small where the motion reverses), and a little for float rounding.
void expectRatesLeadFromTo(const Block& before, const Block& after, double period, double tolerance = 0.05)
{
    const Vec& a = *before.angularVelocity;
    const Vec& b = *after.angularVelocity;
    const Vec meanRate = scaled({a[0] + b[0], a[1] + b[1], a[2] + b[2]}, 0.5);
    const Quat predicted = multiply(*before.sensorPosture, turned(meanRate, period));
    const double turn = degreesBetween(*before.sensorPosture, *after.sensorPosture);
    const double rateChange = length(minus(b, a)) * period;
    EXPECT_LT(degreesBetween(predicted, *after.sensorPosture), tolerance * (turn + rateChange) + 0.01)
        << "turned " << turn << " degrees";
}

// The library's global transforms of every joint, read from one skeleton frame.
struct SkeletonFrame {
    uint32_t index = 0;
    std::vector<Quat> rotation;
    std::vector<Vec> position;
};

SkeletonFrame skeletonFrame(const std::vector<std::string>& motion)
{
    LiveApplication app;
    std::vector<std::string> arguments = {"--rate", "60"};
    arguments.insert(arguments.end(), motion.begin(), motion.end());
    auto hostsim = streamTo(app, Transport::Udp, arguments);
    SkeletonFrame frame;
    // A few frames in, so that the walk has moved from where it starts.
    const uint64_t avatar = waitForAvatar(app, 0, [&](uint64_t a) {
        return app.api.avatar->GetAvatarPostureIndex(&frame.index, a) == TVLError_None && frame.index >= 3;
    });
    EXPECT_NE(avatar, 0u) << "no skeleton frame; simulator errors: " << hostsim->process.errors();
    if (avatar == 0) return frame;
    // No poll in between: every value comes from the same frame.
    EXPECT_EQ(app.api.avatar->GetAvatarPostureIndex(&frame.index, avatar), TVLError_None);
    uint32_t count = kJoints;
    uint64_t joints[kJoints] = {};
    EXPECT_EQ(app.api.avatar->GetAvatarJoints(joints, &count, avatar), TVLError_None);
    EXPECT_EQ(count, kJoints);
    for (uint32_t k = 0; k < count; ++k) {
        float q[4] = {}, p[3] = {};
        EXPECT_EQ(app.api.joint->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], joints[k]), TVLError_None);
        EXPECT_EQ(app.api.joint->GetJointGlobalPosition(&p[0], &p[1], &p[2], joints[k]), TVLError_None);
        frame.rotation.push_back({q[0], q[1], q[2], q[3]});
        frame.position.push_back({p[0], p[1], p[2]});
    }
    return frame;
}

// Sensor and body-part postures are the joints' global rotations in the skeleton stream
// for the same frame index, and body-part positions their global positions.
TEST_P(HostsimCalcMotion, PosturesAndPositionsAreTheSkeletonsForTheSameFrame)
{
    const MotionCase& c = GetParam();
    const SkeletonFrame skeleton = skeletonFrame(c.arguments);
    ASSERT_EQ(skeleton.rotation.size(), kJoints);

    std::vector<std::string> arguments = {"--rate", "60", "--calc", "qda", "--calc-items", "FF"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CalcStream stream(arguments);
    const auto frames = stream.frames(0, skeleton.index, skeleton.index);
    ASSERT_TRUE(frames.count(skeleton.index));
    const std::vector<Block> blocks = blocksOf(frames.at(skeleton.index));
    ASSERT_EQ(blocks.size(), kJoints);
    for (size_t k = 0; k < kJoints; ++k) {
        SCOPED_TRACE("joint " + std::to_string(k));
        ASSERT_TRUE(blocks[k].sensorPosture && blocks[k].bodyPartPosture && blocks[k].position);
        EXPECT_LT(degreesBetween(*blocks[k].sensorPosture, skeleton.rotation[k]), 0.01);
        EXPECT_LT(degreesBetween(*blocks[k].bodyPartPosture, skeleton.rotation[k]), 0.01);
        EXPECT_LT(length(minus(*blocks[k].position, skeleton.position[k])), 0.01) << "cm";
    }
}

// Rates and accelerations agree with the postures and positions around them: the
// angular velocity (degrees per second, sensor frame) turns one frame's posture into
// the next; the acceleration (m/s^2, sensor frame, gravity included) is the second
// difference of the position plus 1 g up; the displacement speed (cm/s) its first
// difference. Still, nothing turns and every sensor reads gravity alone.
TEST_P(HostsimCalcMotion, RatesAndAccelerationsFollowTheMotion)
{
    const MotionCase& c = GetParam();
    constexpr double kPeriod = 1.0 / 60;
    // BVH frames 24 and 25 are the file's last and, looping, its first again: rates
    // must not span that jump, so the pair is not compared below.
    constexpr uint32_t kFirst = 20, kLast = 28;
    constexpr uint32_t kClipFrames = 25; // wave.bvh
    std::vector<std::string> arguments = {"--rate", "60", "--calc", "qda", "--calc-items", "FF"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CalcStream qda(arguments);
    const auto frames = qda.frames(0, kFirst, kLast);
    ASSERT_GE(frames.size(), kLast - kFirst + 1);

    std::map<uint32_t, std::vector<Block>> blocks;
    for (uint32_t n = kFirst; n <= kLast; ++n) blocks[n] = blocksOf(frames.at(n));
    const bool isBvh = c.arguments.size() == 2 && c.arguments[0] == "--bvh";
    const auto continuous = [&](uint32_t n) { return !isBvh || n % kClipFrames != 0; }; // n follows n - 1

    double fastestTurn = 0;
    for (uint32_t n = kFirst; n <= kLast; ++n) {
        for (size_t k = 0; k < kJoints; ++k) {
            SCOPED_TRACE("frame " + std::to_string(n) + ", joint " + std::to_string(k));
            const Block& now = blocks[n][k];
            ASSERT_TRUE(now.sensorPosture && now.angularVelocity && now.acceleration && now.position &&
                        now.displacementSpeed);
            const Quat& q = *now.sensorPosture;
            fastestTurn = std::max(fastestTurn, length(*now.angularVelocity));
            if (!c.moving) {
                EXPECT_LT(length(*now.angularVelocity), 1e-3);
                EXPECT_LT(length(*now.displacementSpeed), 1e-3);
                EXPECT_LT(length(minus(rotate(q, *now.acceleration), {0, kGravity, 0})), 1e-4);
                continue;
            }
            if (n > kFirst && continuous(n)) expectRatesLeadFromTo(blocks[n - 1][k], now, kPeriod, c.turnTolerance);
            if (n > kFirst && n < kLast && continuous(n) && continuous(n + 1)) {
                const Vec& p0 = *blocks[n - 1][k].position;
                const Vec& p1 = *now.position;
                const Vec& p2 = *blocks[n + 1][k].position;
                const Vec speed = scaled(minus(p2, p0), 1 / (2 * kPeriod));
                EXPECT_LT(length(minus(*now.displacementSpeed, speed)), 0.05 + 1e-3 * length(speed)) << "cm/s";
                const Vec accel = scaled(minus(minus(p2, p1), minus(p1, p0)), 0.01 / (kPeriod * kPeriod));
                const Vec expected = {accel[0], accel[1] + kGravity, accel[2]};
                // Positions are floats of a few metres in cm: their rounding, divided
                // by the period squared, allows some 0.05 m/s^2.
                EXPECT_LT(length(minus(rotate(q, *now.acceleration), expected)), 0.1) << "m/s^2";
            }
        }
    }
    if (c.moving) {
        EXPECT_GT(fastestTurn, 10.0) << "degrees per second";
    }
    if (c.name == std::string("walk")) {
        const Vec& hips = *blocks[kFirst + 1][0].displacementSpeed;
        EXPECT_NEAR(std::hypot(hips[0], hips[2]), kWalkingSpeed, 20) << "cm/s over the floor";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMotion, HostsimCalcMotion, testing::ValuesIn(kMotions),
                         [](const testing::TestParamInfo<MotionCase>& info) { return testName(info.param.name); });

// A walker is already moving in the first frame of the stream: its first readings are
// worked out from the frames after it, not reported as rest followed by a jump.
TEST(HostsimCalcStart, FirstFramesReportTheMotionAlreadyUnderWay)
{
    CalcStream stream({"--rate", "60", "--calc", "qda", "--calc-items", "FF"});
    const auto frames = stream.frames(0, 0, 3);
    ASSERT_GE(frames.size(), 4u);
    const Vec hipsAt0 = *blocksOf(frames.at(0))[0].displacementSpeed;
    EXPECT_NEAR(std::hypot(hipsAt0[0], hipsAt0[2]), kWalkingSpeed, 20) << "cm/s over the floor";
    for (uint32_t n : {0u, 1u, 2u}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<Block> now = blocksOf(frames.at(n));
        const std::vector<Block> later = blocksOf(frames.at(n + 1));
        for (size_t k = 0; k < kJoints; ++k) {
            SCOPED_TRACE("joint " + std::to_string(k));
            ASSERT_TRUE(now[k].sensorPosture && now[k].angularVelocity && now[k].acceleration);
            ASSERT_TRUE(later[k].sensorPosture && later[k].angularVelocity);
            expectRatesLeadFromTo(now[k], later[k], 1.0 / 60);
            // A walk accelerates no body part by 3 g; the walker's speed appearing out
            // of rest within one frame would.
            EXPECT_LT(length(*now[k].acceleration), 3 * kGravity);
        }
    }
}

// A file whose last frame does not lead into its first: the hips walk along +X at
// 2 cm a frame turning 2 degrees a frame about the vertical, then jump back 18 cm and
// 18 degrees to start again. At 50 Hz that is 100 cm/s and 100 degrees per second in
// every frame, including those on either side of the jump, which no rate may span.
TEST(HostsimCalcLoop, RatesNeverSpanTheJumpWhereAFileLoops)
{
    const std::string path = testing::TempDir() + "hostsim_calc_jump.bvh";
    {
        std::ofstream file(path);
        file << "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n"
                "  CHANNELS 6 Xposition Yposition Zposition Yrotation Xrotation Zrotation\n}\n"
                "MOTION\nFrames: 10\nFrame Time: 0.02\n";
        for (int i = 0; i < 10; ++i) file << 2 * i << " 95 0 " << 2 * i << " 0 0\n";
    }
    CalcStream stream({"--bvh", path, "--calc", "qda", "--calc-items", "FF"});
    const auto frames = stream.frames(0, 0, 25);
    std::remove(path.c_str());
    ASSERT_GE(frames.size(), 26u);
    for (uint32_t n = 0; n <= 25; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Block hips = blocksOf(frames.at(n))[0];
        ASSERT_TRUE(hips.sensorPosture && hips.angularVelocity && hips.acceleration && hips.displacementSpeed);
        EXPECT_LT(length(minus(rotate(*hips.sensorPosture, *hips.angularVelocity), {0, 100, 0})), 0.05)
            << "degrees per second";
        EXPECT_LT(length(minus(*hips.displacementSpeed, {100, 0, 0})), 0.05) << "cm/s";
        EXPECT_LT(length(minus(rotate(*hips.sensorPosture, *hips.acceleration), {0, kGravity, 0})), 0.01)
            << "gravity alone, m/s^2";
    }
}

// ---- stand-alone sensor modules ----

struct ModuleCase {
    uint32_t count;
    std::vector<std::string> arguments;
};

void PrintTo(const ModuleCase& c, std::ostream* out) { *out << c.count << " modules"; }

class HostsimSensorModules : public testing::TestWithParam<ModuleCase> {};

// Besides one frame per avatar, each tick has one frame for avatar index 0xFFFFFFFF,
// with no name and one block per module, ids 1001 onwards. Odd ids lie still, even ids
// turn about the vertical at 20 degrees per second; all read gravity alone.
TEST_P(HostsimSensorModules, OneFramePerTickWithABlockPerModule)
{
    const ModuleCase& c = GetParam();
    std::vector<std::string> arguments = {"--avatars", "2", "--rate", "50", "--calc", "qdb", "--clock", "10:20:30",
                                          "--sensor-modules", std::to_string(c.count)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    CalcStream stream(arguments);

    // Within a tick the avatars come first, then the modules.
    std::map<uint32_t, std::vector<uint32_t>> avatarsPerTick;
    std::vector<Frame> moduleFrames;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (moduleFrames.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        const Frame frame = stream.next();
        if (!frame) continue;
        avatarsPerTick[frame->frameIndex()].push_back(frame->avatarIndex());
        if (frame->avatarIndex() == kNoAvatar) moduleFrames.push_back(frame);
    }
    ASSERT_EQ(moduleFrames.size(), 6u);
    for (const Frame& frame : moduleFrames) {
        const uint32_t n = frame->frameIndex();
        SCOPED_TRACE("frame " + std::to_string(n));
        if (avatarsPerTick[n].size() == 3) {
            EXPECT_EQ(avatarsPerTick[n], (std::vector<uint32_t>{0, 1, kNoAvatar}));
        }
        EXPECT_STREQ(frame->avatarName(), "");
        ASSERT_TRUE(frame->fromQDB());
        ASSERT_EQ(frame->count(), c.count);
        EXPECT_TRUE(frame->test(Flag::TestFlag_SensorId));
        EXPECT_TRUE(frame->test(Flag::TestFlag_SensorTemperature));

        uint32_t i = 0;
        for (auto it = frame->begin(); it != frame->end(); ++it, ++i) {
            SCOPED_TRACE("module " + std::to_string(i));
            const Block block = readBlock(it);
            ASSERT_TRUE(block.id && block.sensorPosture && block.angularVelocity && block.acceleration &&
                        block.magnetism && block.temperature);
            EXPECT_EQ(*block.id, 1001 + i);
            const Quat& q = *block.sensorPosture;
            EXPECT_NEAR(norm(q), 1.0, 1e-5);
            const Vec worldRate = rotate(q, *block.angularVelocity);
            const Vec expectedRate = {0, *block.id % 2 == 0 ? 20.0 : 0.0, 0};
            EXPECT_LT(length(minus(worldRate, expectedRate)), 1e-3) << "degrees per second";
            EXPECT_LT(length(minus(rotate(q, *block.acceleration), {0, kGravity, 0})), 1e-4);
            EXPECT_NEAR(length(*block.magnetism), kFieldStrength, 1e-4);
            EXPECT_GE(*block.temperature, 30.0f);
            EXPECT_LE(*block.temperature, 34.0f);
            uint32_t t[5] = {};
            ASSERT_EQ(it.getPostureTimeCode(&t[0], &t[1], &t[2], &t[3], &t[4]), TVLError_None);
            EXPECT_EQ((std::array<uint32_t, 5>{t[0], t[1], t[2], t[3], t[4]}),
                      (std::array<uint32_t, 5>{10, 20, 30 + n / 50, n % 50 / 2, 25}));
        }
    }
    // Turning modules turn: from the first module frame to the last, 20 degrees a second.
    const Frame& first = moduleFrames.front();
    const Frame& last = moduleFrames.back();
    const double seconds = (last->frameIndex() - first->frameIndex()) / 50.0;
    const std::vector<Block> before = blocksOf(first), after = blocksOf(last);
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE("module " + std::to_string(i));
        const double expected = (1001 + i) % 2 == 0 ? 20 * seconds : 0;
        EXPECT_NEAR(degreesBetween(*before[i].sensorPosture, *after[i].sensorPosture), expected, 1e-2);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, HostsimSensorModules,
                         testing::Values(ModuleCase{1, {}}, ModuleCase{3, {"--calc-items", "FF"}},
                                         ModuleCase{64, {}}),
                         [](const testing::TestParamInfo<ModuleCase>& info) {
                             return std::to_string(info.param.count) + "_modules";
                         });

} // namespace
