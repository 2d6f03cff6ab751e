// tavelin-hostsim's hub data: the hub frames it streams with --hub after the skeleton
// (and tracker) frames, decoded with the library's own parser: the kinds asked for and
// no others, in their fixed order, with sound and moving values; over TCP, cut out of
// the one byte stream beside the other frames; and the option refused where it cannot
// apply.
#include "formats/bvh.h"
#include "formats/frame_reading.h"
#include "formats/ondra_package.h"
#include "formats/stream_reader.h"
#include "formats/tracker_package.h"
#include "testkit/loopback.h"
#include "support/wait.h"
#include "tools/hostsim.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// What the library's parser makes of the hub frame at the front of some bytes.
struct DecodedHub {
    // Bytes the parser took from the front of the buffer; a datagram holding one whole hub frame
    // makes it equal to the datagram's size.
    uint32_t consumed = 0;
    // Built by `met` in decodeHub, so it shows the order in which the parser called the callbacks,
    // not the order the kinds were asked for.
    std::string sections; // the kinds in the order the parser met them, as --hub names them
    std::shared_ptr<const ondra::ImuPackage> imu;
    std::shared_ptr<const ondra::RigidbodyPackage> rigidBodies;
    std::shared_ptr<const ondra::MarkerPackage> markers;
    std::shared_ptr<const ondra::TrackerPackage> pwr;
};

// Builds a parser whose four callbacks each record the kind's name and keep its package, then
// unpacks once; the callbacks capture `hub` by reference, which holds because the parser is local
// and is gone before `hub` is returned.
DecodedHub decodeHub(const uint8_t* data, size_t size)
{
    DecodedHub hub;
    // The first kind is added bare and each later one after a comma, so imu followed by pwr gives
    // "imu,pwr".
    const auto met = [&hub](const char* kind) {
        if (!hub.sections.empty()) hub.sections += ',';
        hub.sections += kind;
    };
    // Each callback is told apart by the package type it takes; a kind the frame lacks leaves its
    // pointer null and its name out of `sections`.
    const ondra::Parser parser(
        [&](std::shared_ptr<const ondra::ImuPackage> p) { met("imu"); hub.imu = std::move(p); },
        [&](std::shared_ptr<const ondra::RigidbodyPackage> p) { met("rigid-bodies"); hub.rigidBodies = std::move(p); },
        [&](std::shared_ptr<const ondra::TrackerPackage> p) { met("pwr"); hub.pwr = std::move(p); },
        [&](std::shared_ptr<const ondra::MarkerPackage> p) { met("markers"); hub.markers = std::move(p); });
    // The stream test below compares this count with kSkipOneByte to tell a whole frame from the
    // reader's other answers.
    hub.consumed = parser.unpack(data, size);
    return hub;
}

// One datagram that must hold exactly one hub frame.
DecodedHub decodeHubDatagram(const std::string& datagram)
{
    DecodedHub hub = decodeHub(reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size());
    // EXPECT rather than ASSERT, so a short or overlong frame is reported and its sections and ids
    // are still checked.
    EXPECT_EQ(hub.consumed, datagram.size()) << "one datagram, one whole hub frame";
    return hub;
}

// Gives an empty list for a null package, so a kind that was not sent compares equal to an empty
// expectation.
template <class Package>
std::vector<uint32_t> idsOf(const std::shared_ptr<const Package>& package)
{
    std::vector<uint32_t> ids;
    if (package)
        for (const auto& item : package->items()) ids.push_back(item.id);
    return ids;
}

// Ids 1 through count, e.g. 3 gives {1, 2, 3}; a count of 0 gives an empty list.
std::vector<uint32_t> idsUpTo(uint32_t count)
{
    std::vector<uint32_t> ids;
    for (uint32_t id = 1; id <= count; ++id) ids.push_back(id);
    return ids;
}

// Puts the --udp target first, pointing hostsim at the client's port on the loopback; `more` is
// taken by value so it can be extended and returned.
std::vector<std::string> udpArguments(const UdpPeer& client, std::vector<std::string> more)
{
    more.insert(more.begin(), {"--udp", "127.0.0.1:" + std::to_string(client.port())});
    return more;
}

// ---------------------------------------------------------------------------
// Rotations in the test's own code. Quaternions as the hub sends them: w, x, y, z.

using Quat = std::array<double, 4>;
using Vec = std::array<double, 3>;

// Widens to double and keeps the w, x, y, z order.
Quat toQuat(const std::array<float, 4>& q) { return {q[0], q[1], q[2], q[3]}; }

// The Hamilton product with w first; a * b applies b in the frame of a.
Quat multiplyWxyz(const Quat& a, const Quat& b)
{
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

// For a unit quaternion the conjugate is its inverse, which rate_degps relies on.
Quat conjugateWxyz(const Quat& q) { return {q[0], -q[1], -q[2], -q[3]}; }

double length(const std::array<float, 4>& q)
{
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

// Straight-line distance between two points, using the three-argument std::hypot.
double distance(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The constant rate, degrees per second in the frame of `before`, that turns `before`
// into `after` in `seconds`.
Vec rate_degps(const Quat& before, const Quat& after, double seconds)
{
    // before⁻¹ · after: the turn expressed in the frame of `before`, as a gyroscope on the module
    // would read it.
    Quat delta = multiplyWxyz(conjugateWxyz(before), after);
    // q and -q are the same rotation; making w non-negative picks the shorter way round, so the
    // angle lies between 0 and 180 degrees.
    if (delta[0] < 0) delta = {-delta[0], -delta[1], -delta[2], -delta[3]};
    // The length of the vector part is the sine of half the turn angle.
    const double sinHalf = std::hypot(delta[1], delta[2], delta[3]);
    // No measurable turn: return zero rather than divide by a vanishing sine.
    if (sinHalf < 1e-12) return {0, 0, 0};
    // Angle = 2·atan2(sinHalf, w), turned into degrees, divided by sinHalf to make the axis unit
    // and by the time. For example, 1 degree about z in 0.01 s gives delta ≈ (cos 0.5°, 0, 0, sin
    // 0.5°) and a z rate of 100.
    const double scale = 2 * std::atan2(sinHalf, delta[0]) * 180 / M_PI / sinHalf / seconds;
    return {delta[1] * scale, delta[2] * scale, delta[3] * scale};
}

template <size_t N>
bool allFinite(const std::array<float, N>& values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A position in the room, in centimetres: within the scene round the vertical axis,
// above the floor and below the ceiling (metres would all lie within 3 of the centre).
void expectInTheRoom(const std::array<float, 3>& p)
{
    EXPECT_TRUE(allFinite(p));
    // Horizontal distance from the vertical axis, using x and z, must lie between 50 and 300; y is
    // the height.
    EXPECT_GE(std::hypot(p[0], p[2]), 50);
    EXPECT_LE(std::hypot(p[0], p[2]), 300);
    EXPECT_GE(p[1], 10);
    EXPECT_LE(p[1], 250);
}

// ---------------------------------------------------------------------------
// The frames on the wire.

TEST(HostsimHubFrames, SectionsOfTheKindsAskedForInTheirOrder)
{
    struct Case {
        const char* kinds;    // as given to --hub
        const char* sections; // the sections of each frame, in order
    };
    // The two multi-kind cases show the sections always come out as imu, rigid-bodies, markers,
    // pwr, whatever order --hub lists them in.
    const Case kCases[] = {
        {"imu", "imu"},
        {"rigid-bodies", "rigid-bodies"},
        {"markers", "markers"},
        {"pwr", "pwr"},
        {"pwr,imu", "imu,pwr"},
        {"markers,pwr,rigid-bodies,imu", "imu,rigid-bodies,markers,pwr"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kinds);
        // A fresh client and simulator for each case, so no datagram from one case is counted in
        // another.
        UdpPeer client;
        Hostsim hostsim(udpArguments(client, {"--hub", c.kinds, "--frames", "2", "--rate", "200"}));
        const std::vector<std::string> datagrams = receiveAll(hostsim, client);
        // Two frames give two ticks of two datagrams each.
        ASSERT_EQ(datagrams.size(), 4u) << "a skeleton frame and a hub frame per tick";
        for (size_t i = 0; i < datagrams.size(); ++i) {
            SCOPED_TRACE(i);
            // Even datagrams must start with the skeleton word and odd ones with the word of the
            // hub frames decoded below.
            ASSERT_EQ(firstWord(datagrams[i]), i % 2 == 0 ? 0xDDFF : 0xDCDF);
            if (i % 2 == 0) continue;
            const DecodedHub hub = decodeHubDatagram(datagrams[i]);
            EXPECT_EQ(hub.sections, c.sections);
            // Wrapping the list in commas lets each lookup match only a whole kind name, never
            // part of one.
            const std::string sections = std::string(",") + c.sections + ",";
            const auto expectedIds = [&](const char* kind, uint32_t count) {
                // A kind that was asked for carries ids 1..count: 4 sensor modules, 2 rigid
                // bodies, 6 markers and 3 PWR devices. Any other kind must be absent.
                return sections.find(std::string(",") + kind + ",") != std::string::npos ? idsUpTo(count)
                                                                                          : std::vector<uint32_t>{};
            };
            EXPECT_EQ(idsOf(hub.imu), expectedIds("imu", 4));
            EXPECT_EQ(idsOf(hub.rigidBodies), expectedIds("rigid-bodies", 2));
            EXPECT_EQ(idsOf(hub.markers), expectedIds("markers", 6));
            EXPECT_EQ(idsOf(hub.pwr), expectedIds("pwr", 3));
        }
    }
}

TEST(HostsimHubFrames, EachTickEndsWithOneHubFrame)
{
    UdpPeer client;
    // Two avatars and two trackers, but one tracker frame per tick, as the count below requires.
    Hostsim hostsim(udpArguments(
        client, {"--avatars", "2", "--trackers", "2", "--hub", "markers,imu", "--frames", "5", "--rate", "200"}));
    const std::vector<std::string> datagrams = receiveAll(hostsim, client);
    ASSERT_EQ(datagrams.size(), 20u) << "two skeleton frames, a tracker frame and a hub frame per tick";
    // The fixed order within each tick: both skeleton frames, then the tracker frame, then the hub
    // frame.
    const uint16_t kTick[] = {0xDDFF, 0xDDFF, 0xAAFF, 0xDCDF};
    for (size_t i = 0; i < datagrams.size(); ++i) EXPECT_EQ(firstWord(datagrams[i]), kTick[i % 4]) << i;
    // The start-up summary goes to standard error and names the module and marker counts.
    EXPECT_NE(hostsim.process.errors().find("and hub data: 4 sensor modules, 6 markers\n"), std::string::npos)
        << "the start-up line names what is streamed: " << hostsim.process.errors();
}

// Between consecutive frames at 100 Hz: every value finite, every quaternion of unit
// length; the modules turn at the rate their gyroscopes read and feel gravity; the axis
// and angle of a rigid body give its quaternion; everything with a position moves, in
// centimetres; the PWR devices are tracked; the timestamp counts the microseconds.
TEST(HostsimHubFrames, ValuesAreSoundAndMove)
{
    // One period of the 100 Hz rate given below.
    constexpr double kPeriod = 0.01;
    UdpPeer client;
    Hostsim hostsim(udpArguments(client, {"--hub", "imu,rigid-bodies,markers,pwr", "--frames", "30", "--rate", "100"}));
    std::vector<DecodedHub> frames;
    // Only hub datagrams are kept; the skeleton frames between them are dropped.
    for (const std::string& datagram : receiveAll(hostsim, client))
        if (firstWord(datagram) == 0xDCDF) frames.push_back(decodeHubDatagram(datagram));
    ASSERT_EQ(frames.size(), 30u);
    for (const DecodedHub& frame : frames)
        ASSERT_TRUE(frame.imu && frame.rigidBodies && frame.markers && frame.pwr) << frame.sections;

    // Every kind of a frame carries the frame's timestamp.
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const uint64_t timestamp = frames[f].imu->timestamp();
        EXPECT_EQ(frames[f].rigidBodies->timestamp(), timestamp);
        EXPECT_EQ(frames[f].markers->timestamp(), timestamp);
        EXPECT_EQ(frames[f].pwr->timestamp(), timestamp);
        // 0.01 s at 100 Hz is 10 000 microseconds between consecutive frames.
        if (f == 0)
            EXPECT_GT(timestamp, 0u) << "0 reads as no data";
        else
            EXPECT_EQ(timestamp - frames[f - 1].imu->timestamp(), 10'000u) << "microseconds of a 100 Hz period";
    }

    for (const DecodedHub& frame : frames) {
        for (const auto& module : frame.imu->items()) {
            SCOPED_TRACE("sensor module " + std::to_string(module.id));
            EXPECT_TRUE(allFinite(module.angularVelocity) && allFinite(module.acceleration) &&
                        allFinite(module.posture));
            EXPECT_NEAR(length(module.posture), 1, 1e-5);
            // With y up in m/s², the reading must be within 0.5 of (0, 9.81, 0).
            EXPECT_NEAR(distance(module.acceleration, {0, 9.81f, 0}), 0, 0.5) << "gravity, up, and a little shake";
        }
        for (const auto& body : frame.rigidBodies->items()) {
            SCOPED_TRACE("rigid body " + std::to_string(body.id));
            EXPECT_TRUE(allFinite(body.axisAngle) && allFinite(body.rotation));
            EXPECT_NEAR(length(body.rotation), 1, 1e-5);
            expectInTheRoom(body.position);
            // The first three values are the axis and must have unit length; the fourth is the
            // angle in degrees.
            EXPECT_NEAR(std::hypot(body.axisAngle[0], body.axisAngle[1], body.axisAngle[2]), 1, 1e-5) << "unit axis";
            // Half the angle in radians: degrees · π / 180 / 2, so 90 degrees gives π/4.
            const double half = body.axisAngle[3] * M_PI / 360;
            const double s = std::sin(half);
            const Quat fromAxisAngle{std::cos(half), body.axisAngle[0] * s, body.axisAngle[1] * s,
                                     body.axisAngle[2] * s};
            const Quat rotation = toQuat(body.rotation);
            // For unit quaternions |dot| is 1 only for the same rotation; abs accepts q and -q
            // alike.
            double dot = 0;
            for (size_t i = 0; i < 4; ++i) dot += fromAxisAngle[i] * rotation[i];
            EXPECT_NEAR(std::abs(dot), 1, 1e-5) << "the axis and the angle in degrees give the quaternion";
        }
        for (const auto& marker : frame.markers->items()) {
            SCOPED_TRACE("marker " + std::to_string(marker.id));
            expectInTheRoom(marker.position);
        }
        for (const auto& device : frame.pwr->items()) {
            SCOPED_TRACE("PWR device " + std::to_string(device.id));
            EXPECT_TRUE(allFinite(device.rotation));
            EXPECT_NEAR(length(device.rotation), 1, 1e-5);
            expectInTheRoom(device.position);
            // Status 1 must mean tracked, because the hub frame carries the layout with a status
            // field.
            EXPECT_EQ(device.status, 1) << "tracked, in the layout with a status";
        }
    }

    // Each frame is compared with the one 0.01 s before it, item by item, matched by id.
    for (size_t f = 1; f < frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const DecodedHub& before = frames[f - 1];
        const DecodedHub& now = frames[f];
        for (const auto& module : now.imu->items()) {
            SCOPED_TRACE("sensor module " + std::to_string(module.id));
            // ASSERT ends the test if a module seen now was missing from the previous frame.
            const auto* earlier = before.imu->find(module.id);
            ASSERT_TRUE(earlier);
            // The turn between postures as a rate in degrees per second, in the module's own
            // frame; each axis must match the gyroscope reading to within 0.05.
            const Vec turned = rate_degps(toQuat(earlier->posture), toQuat(module.posture), kPeriod);
            // More than 5 degrees per second, so a module that stood still would fail.
            EXPECT_GT(std::hypot(turned[0], turned[1], turned[2]), 5) << "turning";
            for (size_t axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(turned[axis], module.angularVelocity[axis], 0.05) << "the gyroscope reads the turn";
        }
        // 40 to 70 cm/s: between 0.4 and 0.7 cm a frame.
        const auto expectMoved = [](const std::array<float, 3>& from, const std::array<float, 3>& to) {
            // The bounds of 0.3 and 2.0 cm are looser than the 0.4 to 0.7 cm in the comment above.
            EXPECT_GT(distance(from, to), 0.3);
            EXPECT_LT(distance(from, to), 2.0);
        };
        for (const auto& body : now.rigidBodies->items()) {
            SCOPED_TRACE("rigid body " + std::to_string(body.id));
            ASSERT_TRUE(before.rigidBodies->find(body.id));
            expectMoved(before.rigidBodies->find(body.id)->position, body.position);
        }
        for (const auto& marker : now.markers->items()) {
            SCOPED_TRACE("marker " + std::to_string(marker.id));
            ASSERT_TRUE(before.markers->find(marker.id));
            expectMoved(before.markers->find(marker.id)->position, marker.position);
        }
        for (const auto& device : now.pwr->items()) {
            SCOPED_TRACE("PWR device " + std::to_string(device.id));
            ASSERT_TRUE(before.pwr->find(device.id));
            expectMoved(before.pwr->find(device.id)->position, device.position);
        }
    }
}

// ---------------------------------------------------------------------------
// One TCP byte stream: the JSON messages, skeleton, tracker and hub frames back to back,
// cut apart by the library's own stream reader and parsers.

TEST(HostsimHubStream, MixesIntoTheTcpStream)
{
    constexpr size_t kTicks = 20;
    // Port 0 lets the simulator choose the port; the chosen one is read back from `hostsim.port`.
    Hostsim hostsim({"--tcp", "127.0.0.1:0", "--trackers", "1", "--hub", "pwr,imu", "--frames",
                     std::to_string(kTicks), "--rate", "200"});
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopbackAddress(hostsim.port);
    ASSERT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The connection takes over the socket's descriptor.
    const TcpConnection connection(std::move(socket));
    // Everything up to the close that follows the last tick.
    const std::string bytes = connection.receive(size_t{1} << 24, 10s);
    // The receive ends at the close after the last tick, and then the simulator must exit with
    // status 0.
    ASSERT_EQ(hostsim.process.waitForExit(10s), 0) << hostsim.process.errors();

    std::string kinds; // one letter per frame, in stream order
    size_t framed = 0; // bytes in whole frames
    std::vector<DecodedHub> hubs;
    // The skeleton and tracker parsers only add a letter; their packages are not inspected.
    bvh::PackageParser skeletons([&](std::shared_ptr<const bvh::PackageBase>) { kinds += 'S'; });
    tracker::TrackerPackageParser trackers([&](std::shared_ptr<const tracker::TrackerPackage>) { kinds += 'T'; });
    // Adds only counts above kSkipOneByte, which mark whole frames, and hands each count back to
    // the reader unchanged.
    const auto counted = [&framed](uint32_t consumed) {
        if (consumed > kSkipOneByte) framed += consumed;
        return consumed;
    };
    // The reader sends bytes to the handler whose start word they begin with.
    StreamReader reader({
        {kBvhStartWord, [&](const uint8_t* data, size_t size) { return counted(skeletons.parse(data, size)); }},
        {kTrackerStartWord, [&](const uint8_t* data, size_t size) { return counted(trackers.parse(data, size)); }},
        {kHubStartWord,
         [&](const uint8_t* data, size_t size) {
             // Only a hub frame that was taken whole adds an 'H' and is kept for the checks below.
             DecodedHub hub = decodeHub(data, size);
             if (hub.consumed > kSkipOneByte) {
                 kinds += 'H';
                 hubs.push_back(hub);
             }
             return counted(hub.consumed);
         }},
        // A JSON message: its length at 4, ten bytes of envelope. The greeting is one.
        {kBidirectionStartWord,
         [&](const uint8_t* data, size_t size) -> uint32_t {
             // The message length is read little-endian from bytes 4 to 7, and the whole message
             // is that length plus 10.
             const uint32_t length = static_cast<uint32_t>(data[4] | data[5] << 8 | data[6] << 16 | data[7] << 24);
             // Until the whole message is in the buffer, tell the reader to wait for more bytes.
             if (size < size_t{length} + 10) return kWaitForMore;
             return counted(length + 10);
         }},
    });
    // The whole capture is fed in one call.
    reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // Equality means the reader skipped no bytes and every frame in the stream was taken whole.
    EXPECT_EQ(framed, bytes.size()) << "every byte belongs to a whole frame";

    std::string expected;
    // Three letters per tick; JSON messages add no letter.
    for (size_t tick = 0; tick < kTicks; ++tick) expected += "STH";
    EXPECT_EQ(kinds, expected) << "per tick: the skeleton frame, the tracker frame, the hub frame";
    for (size_t i = 0; i < hubs.size(); ++i) {
        SCOPED_TRACE(i);
        // Asked for as pwr,imu, the sections still arrive as imu then pwr.
        EXPECT_EQ(hubs[i].sections, "imu,pwr");
        ASSERT_TRUE(hubs[i].imu && hubs[i].pwr);
        EXPECT_EQ(idsOf(hubs[i].imu), idsUpTo(4));
        EXPECT_EQ(idsOf(hubs[i].pwr), idsUpTo(3));
        if (i > 0) {
            // Strictly increasing from one hub frame to the next.
            EXPECT_GT(hubs[i].imu->timestamp(), hubs[i - 1].imu->timestamp());
        }
    }
}

// ---------------------------------------------------------------------------
// The command line.

TEST(HostsimHubOptions, RefusedWithAClearMessage)
{
    struct Bad {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each message is matched as a substring of standard error, so a case may check only its
    // start; "imu,Markers" shows kind names are case-sensitive.
    const Bad kBad[] = {
        {{"--hub", "gps"}, "--hub: unknown kind \"gps\"; the kinds are imu, rigid-bodies, markers and pwr"},
        {{"--hub", "imu,Markers"}, "--hub: unknown kind \"Markers\""},
        {{"--hub", "imu markers"}, "--hub: unknown kind \"imu markers\""},
        {{"--hub", ""}, "--hub: an empty kind in \"\""},
        {{"--hub="}, "--hub needs a value"},
        {{"--hub", "imu,"}, "--hub: an empty kind in \"imu,\""},
        {{"--hub", ",pwr"}, "--hub: an empty kind in \",pwr\""},
        {{"--hub", "imu,,pwr"}, "--hub: an empty kind in \"imu,,pwr\""},
        {{"--hub", "imu,imu"}, "--hub: \"imu\" is named twice"},
        {{"--hub", "pwr,markers,pwr"}, "--hub: \"pwr\" is named twice"},
        {{"--calc", "qda", "--hub", "imu"}, "--hub applies to skeleton frames only"},
        {{"--hub", "markers", "--calc", "qdb"}, "--hub applies to skeleton frames only"},
        {{"--hub"}, "--hub needs a value"},
        {{"--hub", "imu", "--hub", "pwr"}, "--hub is given twice"},
    };
    for (const Bad& bad : kBad) {
        // Every case starts from "--tcp 0", followed by its own arguments.
        std::vector<std::string> arguments = {"--tcp", "0"};
        arguments.insert(arguments.end(), bad.arguments.begin(), bad.arguments.end());
        std::string shown;
        // Quoting each argument makes the empty and space-containing values visible in the trace.
        for (const std::string& argument : arguments) shown += "'" + argument + "' ";
        SCOPED_TRACE(shown);
        ChildProcess process(TAVELIN_HOSTSIM_PATH, arguments);
        // A refused command line must end with exit status 2.
        ASSERT_EQ(process.waitForExit(), 2);
        EXPECT_NE(process.errors().find(bad.message), std::string::npos) << process.errors();
        // Error text must go to standard error only.
        EXPECT_EQ(process.output(), "") << "nothing on standard output";
    }
}

TEST(HostsimHubOptions, HelpDescribesThem)
{
    ChildProcess process(TAVELIN_HOSTSIM_PATH, {"--help"});
    ASSERT_EQ(process.waitForExit(), 0);
    // Each text only has to appear somewhere in the help output.
    for (const char* text : {"--hub KINDS", "rigid-bodies, markers and pwr", "36-byte layout", "microseconds"})
        EXPECT_NE(process.output().find(text), std::string::npos) << text;
}

// The library itself, fed by hostsim over each transport: one event per kind, then every
// item listed by the hub and readable through its interface, with sound values.
TEST(HostsimHubLibrary, EveryKindReachesTheHubInterfaces)
{
    // Looks up an interface by name; a failed lookup is reported by EXPECT and returns null.
    auto get = [](const char* name) {
        void* out = nullptr;
        EXPECT_EQ(TVLGetGenericInterface(name, &out), TVLError_None);
        return out;
    };
    auto* hub = static_cast<ITVLOndraHub*>(get("ITVLOndraHub_1"));
    auto* markers = static_cast<ITVLMarker*>(get("ITVLMarker_1"));
    auto* pwr = static_cast<ITVLPWR*>(get("ITVLPWR_1"));
    auto* modules = static_cast<ITVLSensorModule*>(get("ITVLSensorModule_2"));
    auto* bodies = static_cast<ITVLRigidBody*>(get("ITVLRigidBody_1"));
    // The usual two calls: a null array asks only for the count, then the array is filled; the
    // second call is skipped when there is nothing to list.
    auto listed = [&](ETVLError (ITVLOndraHub::*op)(uint64_t*, uint32_t*)) {
        uint32_t count = 0;
        EXPECT_EQ((hub->*op)(nullptr, &count), TVLError_None);
        std::vector<uint64_t> handles(count);
        if (count != 0) {
            EXPECT_EQ((hub->*op)(handles.data(), &count), TVLError_None);
        }
        return handles;
    };

    for (Transport transport : {Transport::Udp, Transport::Tcp}) {
        SCOPED_TRACE(transport == Transport::Udp ? "UDP" : "TCP");
        LiveApplication app;
        // Started with --still and all four kinds.
        const auto hostsim = streamTo(app, transport, {"--hub", "pwr,markers,imu,rigid-bodies", "--still"});
        std::set<uint32_t> kinds;
        // Polls for up to 5 s until four distinct event types from TVLEvent_OndraImuData to
        // TVLEvent_OndraMarkerData have been seen.
        const bool all = WaitUntil(
            [&] {
                for (const TVLEvent_t& event : app.poll())
                    if (event.eventType >= TVLEvent_OndraImuData && event.eventType <= TVLEvent_OndraMarkerData)
                        kinds.insert(event.eventType);
                return kinds.size() == 4;
            },
            5s);
        ASSERT_TRUE(all) << kinds.size() << " kinds; host: " << hostsim->process.errors();

        const auto moduleHandles = listed(&ITVLOndraHub::GetSensorModuleList);
        const auto markerHandles = listed(&ITVLOndraHub::GetMarkerList);
        const auto bodyHandles = listed(&ITVLOndraHub::GetRigidBodyList);
        const auto pwrHandles = listed(&ITVLOndraHub::GetPWRList);
        EXPECT_EQ(moduleHandles.size(), 4u);
        EXPECT_EQ(markerHandles.size(), 6u);
        EXPECT_EQ(bodyHandles.size(), 2u);
        EXPECT_EQ(pwrHandles.size(), 3u);
        // The marker timestamp must be nonzero.
        uint64_t timestamp = 0;
        EXPECT_EQ(hub->GetMarkerTimestamp(&timestamp), TVLError_None);
        EXPECT_GT(timestamp, 0u);

        // One set of outputs is reused for every query; `unit` reads all four of them.
        float x, y, z, w;
        // True when the last quaternion read has length 1 within 1e-4.
        auto unit = [&] { return std::abs(std::sqrt(x * x + y * y + z * z + w * w) - 1.0f) < 1e-4f; };
        for (uint64_t handle : moduleHandles) {
            ASSERT_EQ(modules->GetSensorModulePosture(&x, &y, &z, &w, handle), TVLError_None);
            EXPECT_TRUE(unit());
            ASSERT_EQ(modules->GetSensorModuleAcceleratedVelocity(&x, &y, &z, handle), TVLError_None);
            // Only the magnitude is checked here: 9.81 within 0.5.
            EXPECT_NEAR(std::hypot(x, y, z), 9.81, 0.5) << "gravity, in m/s^2 as sent";
        }
        for (uint64_t handle : markerHandles) {
            ASSERT_EQ(markers->GetMarkerPosition(&x, &y, &z, handle), TVLError_None);
            // Every marker must lie more than 50 from the vertical axis.
            EXPECT_GT(std::hypot(x, z), 50.0f) << "circling the room in centimetres";
        }
        for (uint64_t handle : bodyHandles) {
            ASSERT_EQ(bodies->GetRigidBodyRotation(&x, &y, &z, &w, handle), TVLError_None);
            EXPECT_TRUE(unit());
        }
        for (uint64_t handle : pwrHandles) {
            ASSERT_EQ(pwr->GetPWRQuaternion(&x, &y, &z, &w, handle), TVLError_None);
            EXPECT_TRUE(unit());
            int32_t status = 0;
            ASSERT_EQ(pwr->GetPWRStatus(&status, handle), TVLError_None);
            // Tracked, the same status as in the decoded frames.
            EXPECT_EQ(status, 1);
        }
    }
}

} // namespace
