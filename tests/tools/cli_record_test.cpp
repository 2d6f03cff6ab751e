// The recording file and the record / dump / replay loop: the format's layout and its
// tolerance of a cut-off tail; `tavelin record` keeping every datagram through Ctrl-C;
// `tavelin dump` giving back the poses a live client reads; `tavelin-hostsim --replay`
// sending the recorded bytes again, to raw sockets and to the library; bad command
// lines ending with status 2.
#include "cli/recording.h"
#include "tools/hostsim.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using namespace Tavelin::test;
using namespace tavelin_cli;
using Json = nlohmann::json;

// The frame count given to the host simulator with --still; recordings and dumps are checked
// against it.
constexpr uint64_t kStillFrames = 30;

std::string tempPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    // Uses TMPDIR, or /tmp if that is unset, and adds the process id, so test processes running at
    // the same time do not share files.
    return std::string(dir ? dir : "/tmp") + "/tavelin-cli-" + std::to_string(::getpid()) + "-" + name;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    // Reads the whole file; a file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Truncates, so a shorter rewrite of the same path leaves no old tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- The file format ------------------------------------------------------------------

TEST(RecordingFormat, HeaderAndChunksAreLaidOutLittleEndian)
{
    const std::string path = tempPath("layout.tvlrec");
    {
        // Patterns with a distinct byte in each position, so the expected table shows the byte
        // order: 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01.
        RecordingWriter writer(path, {RecordedTransport::Tcp, 0x0102030405060708ull, kRecordingFlagCalc});
        const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
        writer.write(0x1122334455667788ull, bytes, sizeof bytes);
    }
    // A header of 8 + 4 + 4 + 8 + 4 + 4 = 32 bytes, then each chunk as an 8-byte receive time, a
    // 4-byte length and the payload bytes.
    const std::vector<uint8_t> expected = {
        'T',  'V',  'L',  'R',  'E',  'C',  0,    0,    // magic
        1,    0,    0,    0,                            // version
        1,    0,    0,    0,                            // transport TCP
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // start time
        1,    0,    0,    0,                            // flags: calc
        0,    0,    0,    0,                            // reserved
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, // receive time
        3,    0,    0,    0,                            // length
        0xAA, 0xBB, 0xCC};
    EXPECT_EQ(readFile(path), expected);
    RecordingHeader header;
    // readAllChunks also returns the file's header through the pointer.
    const auto chunks = readAllChunks(path, &header);
    EXPECT_EQ(header.transport, RecordedTransport::Tcp);
    EXPECT_EQ(header.startMicroseconds, 0x0102030405060708ull);
    EXPECT_EQ(header.flags, kRecordingFlagCalc);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].timeMicroseconds, 0x1122334455667788ull);
    EXPECT_EQ(chunks[0].bytes, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    std::remove(path.c_str());
}

// A recorder killed mid-write leaves a partial last chunk; readers keep what is whole.
TEST(RecordingFormat, TruncatedLastChunkIsIgnored)
{
    const std::string path = tempPath("truncated.tvlrec");
    {
        RecordingWriter writer(path, {});
        const std::vector<uint8_t> first(10, 1), second(20, 2);
        writer.write(5, first.data(), first.size());
        writer.write(9, second.data(), second.size());
    }
    const std::vector<uint8_t> whole = readFile(path);
    // The offset where the second chunk's header begins: the file header, the first chunk's
    // header, and its 10 payload bytes.
    const size_t secondStart = kRecordingHeaderSize + kChunkHeaderSize + 10;
    struct Case {
        const char* what;
        size_t keep;
        size_t chunks;
    };
    // Each cut is a count of bytes to keep. Cutting anywhere inside the second chunk, header or
    // payload, or exactly at its start leaves one chunk; keeping only the file header leaves none.
    for (const Case& c : {Case{"whole file", whole.size(), 2}, Case{"cut in the last chunk's bytes", whole.size() - 1, 1},
                          Case{"cut in the last chunk's header", secondStart + 5, 1},
                          Case{"cut right after the first chunk", secondStart, 1},
                          Case{"header only", kRecordingHeaderSize, 0}}) {
        writeFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
        const auto chunks = readAllChunks(path);
        ASSERT_EQ(chunks.size(), c.chunks) << c.what;
        if (!chunks.empty()) {
            // Whenever a chunk survives, it is the first one, whole and with all ten bytes.
            EXPECT_EQ(chunks[0].bytes, std::vector<uint8_t>(10, 1)) << c.what;
        }
    }
    std::remove(path.c_str());
}

TEST(RecordingFormat, OtherFilesAreRejected)
{
    const std::string path = tempPath("bad.tvlrec");
    std::vector<uint8_t> good = encodeHeader({});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The short case keeps 20 bytes, which is less than a whole header.
    std::vector<Case> cases = {{"empty", {}}, {"shorter than the header", {good.begin(), good.begin() + 20}}};
    Case magic{"wrong magic", good};
    magic.bytes[0] = 'X';
    Case version{"version 2", good};
    // Byte 8 is the low byte of the version field, so this makes the version 2.
    version.bytes[8] = 2;
    Case transport{"transport 7", good};
    // Byte 12 is the low byte of the transport field, making transport 7.
    transport.bytes[12] = 7;
    cases.insert(cases.end(), {magic, version, transport});
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        // Constructing the reader alone must throw RecordingError, before any chunk is read.
        EXPECT_THROW({ RecordingReader reader(path); }, RecordingError) << c.what;
    }
    std::remove(path.c_str());
}

// ---- The tools ------------------------------------------------------------------------

struct Recording {
    std::string path;
    std::vector<Chunk> chunks;
    RecordingHeader header;
};

std::optional<Json> parseLine(const std::string& line)
{
    // With exceptions turned off, a line that is not JSON comes back discarded instead of
    // throwing, so text mixed into the output is skipped.
    Json json = Json::parse(line, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

std::vector<Json> jsonLines(const std::string& output)
{
    std::vector<Json> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (auto json = parseLine(line)) lines.push_back(*json);
    return lines;
}

class CliRecord : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so every file handed out by newPath is removed.
    void TearDown() override
    {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }

    std::string newPath(const std::string& name)
    {
        paths_.push_back(tempPath(name));
        return paths_.back();
    }

    // Records `tavelin-hostsim --still --frames 30` over UDP and ends the recording with
    // SIGINT while every frame is still waiting in the recorder's socket: the recorder
    // is held (SIGSTOP) while the host streams, gets SIGINT, and only then goes on, so it
    // sees the stop before it has read a single frame. All of them must be kept.
    Recording recordStillOverUdp()
    {
        Recording recording;
        recording.path = newPath("still-udp.tvlrec");
        // Bound to loopback only, as --udp HOST:PORT asks.
        ChildProcess recorder(TAVELIN_CLI_PATH, {"record", "--udp", "127.0.0.1:0", recording.path, "--duration", "60"});
        // The recorder was asked for port 0, and its first output line reports the port it
        // actually got.
        const auto first = recorder.readLine();
        EXPECT_TRUE(first) << recorder.errors();
        // rfind(prefix, 0) == 0 checks that the line starts with the prefix.
        EXPECT_EQ(first.value_or("").rfind("listening on udp 127.0.0.1:", 0), 0u) << first.value_or("");
        // Without a first line, the port stays 0 and the EXPECT below fails.
        const uint16_t port = first ? listeningPort(*first) : 0;
        EXPECT_NE(port, 0) << first.value_or("");
        recorder.signal(SIGSTOP);
        {
            // The host is destroyed at the end of this block, so it has exited before the recorder
            // resumes.
            ChildProcess host(TAVELIN_HOSTSIM_PATH, {"--udp", "127.0.0.1:" + std::to_string(port), "--still", "--frames",
                                                     std::to_string(kStillFrames), "--duration", "30"});
            EXPECT_EQ(host.waitForExit(20s), 0) << host.errors();
        }
        // A stopped process keeps SIGINT pending; SIGCONT then lets it run with the stop already
        // waiting. Sending them the other way round would let the recorder read frames first.
        recorder.signal(SIGINT);
        recorder.signal(SIGCONT);
        EXPECT_EQ(recorder.waitForExit(10s), 0) << recorder.errors();
        // Saved so that later assertions can print the recorder's stderr.
        recordErrors_ = recorder.errors();
        recording.chunks = readAllChunks(recording.path, &recording.header);
        return recording;
    }

    std::string recordErrors_;

private:
    std::vector<std::string> paths_;
};

TEST_F(CliRecord, SigintAfterTheStreamKeepsEveryDatagram)
{
    const Recording recording = recordStillOverUdp();
    EXPECT_EQ(recording.header.transport, RecordedTransport::Udp);
    EXPECT_EQ(recording.header.flags, 0u);
    // Exactly 30 chunks: every datagram waiting in the socket is kept, and none is merged or
    // dropped.
    ASSERT_EQ(recording.chunks.size(), kStillFrames) << recordErrors_;
    uint64_t previous = 0;
    for (const Chunk& chunk : recording.chunks) {
        EXPECT_FALSE(chunk.bytes.empty());
        // Receive times must never decrease; equal times are allowed.
        EXPECT_GE(chunk.timeMicroseconds, previous) << "receive times go forward";
        previous = chunk.timeMicroseconds;
    }
    // 30 frames at 60 Hz take about half a second, not nothing and not minutes.
    EXPECT_GT(recording.chunks.back().timeMicroseconds - recording.chunks.front().timeMicroseconds, 200'000u);
    // The recorder's stderr reports the count, as "30 datagrams".
    EXPECT_NE(recordErrors_.find(std::to_string(kStillFrames) + " datagrams"), std::string::npos) << recordErrors_;
}

TEST_F(CliRecord, DumpGivesThePosesALiveClientReads)
{
    const Recording recording = recordStillOverUdp();
    ChildProcess dump(TAVELIN_CLI_PATH, {"dump", recording.path, "--json"});
    ASSERT_EQ(dump.waitForExit(60s), 0) << dump.errors();
    std::vector<Json> avatars;
    for (const Json& line : jsonLines(dump.output()))
        if (line.value("event", "") == "avatar") avatars.push_back(line);
    // One avatar event per chunk, in recording order.
    ASSERT_EQ(avatars.size(), kStillFrames) << "one event per recorded frame, none merged";
    for (size_t i = 0; i < avatars.size(); ++i) {
        EXPECT_EQ(avatars[i]["frame"], i);
        EXPECT_EQ(avatars[i]["name"], "Performer");
        // t is the chunk's receive time in microseconds, divided by 1e6 to give seconds.
        EXPECT_NEAR(avatars[i]["t"].get<double>(), recording.chunks[i].timeMicroseconds / 1e6, 1e-6);
    }

    // The same host, live, read by the library directly.
    LiveApplication app;
    // The same still pose, streamed live to the library, is the reference for the dumped values.
    auto host = streamTo(app, Transport::Udp, {"--still"});
    const uint64_t avatar = waitForAvatar(app);
    ASSERT_NE(avatar, 0u);
    const Json& dumped = avatars.back()["joints"];
    // More than 20 joints are required, so the comparison covers a whole skeleton rather than a
    // few joints.
    ASSERT_GT(dumped.size(), 20u);
    for (const Json& joint : dumped) {
        const std::string name = joint["name"];
        const Position live = globalPosition(app, avatar, name.c_str());
        ASSERT_TRUE(joint["position"].is_array()) << name;
        // Positions must match to 1e-3 and rotations to 1e-5.
        EXPECT_NEAR(joint["position"][0].get<double>(), live.x, 1e-3) << name;
        EXPECT_NEAR(joint["position"][1].get<double>(), live.y, 1e-3) << name;
        EXPECT_NEAR(joint["position"][2].get<double>(), live.z, 1e-3) << name;
        float q[4] = {};
        ASSERT_EQ(app.api.joint->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], jointNamed(app, avatar, name.c_str())),
                  TVLError_None);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(joint["rotation"][k].get<double>(), q[k], 1e-5) << name;
    }
}

TEST_F(CliRecord, DumpFormatsAndPresetsDescribeTheSameFrames)
{
    const Recording recording = recordStillOverUdp();
    ChildProcess text(TAVELIN_CLI_PATH, {"dump", recording.path});
    ChildProcess csv(TAVELIN_CLI_PATH, {"dump", recording.path, "--csv"});
    ChildProcess unity(TAVELIN_CLI_PATH, {"dump", recording.path, "--json", "--preset", "unity3d"});
    ChildProcess host(TAVELIN_CLI_PATH, {"dump", recording.path, "--json"});
    // All four dumps run at once, and each must exit with 0.
    for (ChildProcess* p : {&text, &csv, &unity, &host}) ASSERT_EQ(p->waitForExit(60s), 0) << p->errors();

    size_t textLines = 0;
    std::istringstream in(text.output());
    // Each avatar event in the text format is one line carrying this marker.
    for (std::string line; std::getline(in, line);) textLines += line.find(" avatar 0 Performer frame ") != std::string::npos;
    EXPECT_EQ(textLines, kStillFrames);

    std::istringstream csvIn(csv.output());
    std::string header, row;
    std::getline(csvIn, header);
    // The CSV header starts with t, index, name and frame, followed by position and rotation
    // columns per joint, Hips first.
    EXPECT_EQ(header.rfind("t,index,name,frame,Hips.px,Hips.py,Hips.pz,Hips.qx", 0), 0u) << header;
    size_t rows = 0;
    while (std::getline(csvIn, row)) ++rows;
    // One row after the header per frame.
    EXPECT_EQ(rows, kStillFrames);

    // Unity3D: metres, X mirrored.
    const auto hips = [](const std::string& output) {
        // Returns the first RightUpLeg position found, or a null JSON value that the is_array
        // check below catches.
        for (const Json& line : jsonLines(output))
            if (line.value("event", "") == "avatar")
                for (const Json& joint : line["joints"])
                    if (joint["name"] == "RightUpLeg") return joint["position"];
        return Json();
    };
    const Json inHost = hips(host.output()), inUnity = hips(unity.output());
    ASSERT_TRUE(inHost.is_array() && inUnity.is_array());
    // The preset gives the host's value divided by 100 with X negated; for example, a host x of 10
    // reads -0.1.
    EXPECT_NEAR(inUnity[0].get<double>(), -inHost[0].get<double>() / 100, 1e-5);
    EXPECT_NEAR(inUnity[1].get<double>(), inHost[1].get<double>() / 100, 1e-5);
    EXPECT_NEAR(inUnity[2].get<double>(), inHost[2].get<double>() / 100, 1e-5);
}

TEST_F(CliRecord, ReplayOverUdpSendsTheRecordedDatagrams)
{
    const Recording recording = recordStillOverUdp();
    UdpPeer client;
    // --speed 4 plays the recording back at four times its speed.
    ChildProcess replay(TAVELIN_HOSTSIM_PATH, {"--replay", recording.path, "--udp",
                                               "127.0.0.1:" + std::to_string(client.port()), "--speed", "4"});
    for (size_t i = 0; i < recording.chunks.size(); ++i) {
        const auto datagram = client.receive(5s);
        ASSERT_TRUE(datagram) << "datagram " << i << "; " << replay.errors();
        // Each datagram must equal its chunk byte for byte, in order.
        EXPECT_EQ(*datagram, std::string(recording.chunks[i].bytes.begin(), recording.chunks[i].bytes.end()))
            << "datagram " << i;
    }
    EXPECT_EQ(replay.waitForExit(10s), 0) << replay.errors();
    // After the last chunk, nothing more may arrive within 100 ms.
    EXPECT_FALSE(client.receive(100ms)) << "nothing beyond the recording";
}

TEST_F(CliRecord, ReplayReachesALiveClientWithTheRecordedFrames)
{
    const Recording recording = recordStillOverUdp();
    LiveApplication app;
    // The library listens on a port of its own choosing, and the replay is sent there.
    const uint16_t port = app.openUdp();
    ChildProcess replay(TAVELIN_HOSTSIM_PATH, {"--replay", recording.path, "--udp", "127.0.0.1:" + std::to_string(port)});
    // The last recorded frame is the one the client ends with.
    const uint64_t avatar = waitForAvatar(
        app, 0,
        [&](uint64_t handle) {
            uint32_t frame = 0;
            // Waits until the avatar shows posture index 29, the last recorded frame.
            return app.api.avatar->GetAvatarPostureIndex(&frame, handle) == TVLError_None &&
                   frame == kStillFrames - 1;
        },
        10s);
    ASSERT_NE(avatar, 0u) << replay.errors();
    const Position hips = globalPosition(app, avatar, "Hips");
    EXPECT_NEAR(hips.y, 95.0f, 1e-3) << "the still pose stands with the hips 95 cm up";
    EXPECT_EQ(replay.waitForExit(10s), 0) << replay.errors();
}

TEST_F(CliRecord, ReplayLoopStartsAgainAtTheEnd)
{
    const Recording recording = recordStillOverUdp();
    UdpPeer client;
    ChildProcess replay(TAVELIN_HOSTSIM_PATH, {"--replay", recording.path, "--udp",
                                               "127.0.0.1:" + std::to_string(client.port()), "--speed", "8", "--loop"});
    const size_t count = recording.chunks.size();
    // 2 * 30 + 3 = 63 datagrams; i % count wraps them, so datagram 60 must equal chunk 0 again.
    for (size_t i = 0; i < count * 2 + 3; ++i) {
        const auto datagram = client.receive(5s);
        ASSERT_TRUE(datagram) << "datagram " << i << "; " << replay.errors();
        const Chunk& expected = recording.chunks[i % count];
        EXPECT_EQ(*datagram, std::string(expected.bytes.begin(), expected.bytes.end())) << "datagram " << i;
    }
    // With --loop, the replay only ends on a signal, and SIGINT still gives status 0.
    replay.signal(SIGINT);
    EXPECT_EQ(replay.waitForExit(10s), 0) << replay.errors();
}

// A calc stream must be decoded as one: the recording says so, and dump asks the
// library for calc data, which is what brings the stand-alone sensor modules out.
TEST_F(CliRecord, CalcRecordingDumpsTheSensorModules)
{
    const std::string path = newPath("calc.tvlrec");
    // "--udp 0" gives only a port, with no host.
    ChildProcess recorder(TAVELIN_CLI_PATH, {"record", "--udp", "0", path, "--calc", "--duration", "60"});
    const auto first = recorder.readLine();
    ASSERT_TRUE(first) << recorder.errors();
    const uint16_t port = listeningPort(*first);
    recorder.signal(SIGSTOP);
    {
        ChildProcess host(TAVELIN_HOSTSIM_PATH, {"--udp", "127.0.0.1:" + std::to_string(port), "--calc", "qdb",
                                                 "--sensor-modules", "2", "--frames", "10", "--duration", "30"});
        EXPECT_EQ(host.waitForExit(20s), 0) << host.errors();
    }
    recorder.signal(SIGINT);
    recorder.signal(SIGCONT);
    ASSERT_EQ(recorder.waitForExit(10s), 0) << recorder.errors();
    RecordingHeader header;
    const auto chunks = readAllChunks(path, &header);
    // Other flag bits may be set; only the calc bit is checked.
    EXPECT_EQ(header.flags & kRecordingFlagCalc, kRecordingFlagCalc);
    EXPECT_EQ(chunks.size(), 20u) << "an avatar frame and a sensor-module frame per tick";

    ChildProcess dump(TAVELIN_CLI_PATH, {"dump", path, "--json"});
    ASSERT_EQ(dump.waitForExit(60s), 0) << dump.errors();
    // Counts events per sensor-module id.
    std::map<uint32_t, int> modules;
    int avatars = 0;
    for (const Json& line : jsonLines(dump.output())) {
        if (line.value("event", "") == "sensor-module") ++modules[line["id"].get<uint32_t>()];
        avatars += line.value("event", "") == "avatar";
    }
    EXPECT_EQ(avatars, 10);
    // Ids 1001 and 1002 each appear in all 10 ticks.
    EXPECT_EQ(modules, (std::map<uint32_t, int>{{1001, 10}, {1002, 10}}));
}

// The same over TCP: the recording is marked as calc, and the dump decodes the stream
// as one. A read may hold several frames, so a source may give fewer events than frames,
// but every source appears and the stream is read to its end.
TEST_F(CliRecord, TcpCalcRecordingDumpsTheSensorModules)
{
    const std::string path = newPath("calc-tcp.tvlrec");
    {
        // The host listens on a free port, reported in host.port; the recorder connects to it.
        Hostsim host({"--tcp", "127.0.0.1:0", "--calc", "qdb", "--sensor-modules", "2", "--frames", "10"});
        ChildProcess recorder(TAVELIN_CLI_PATH, {"record", "--tcp", "127.0.0.1:" + std::to_string(host.port), path,
                                                 "--calc", "--duration", "60"});
        // The recorder ends by itself well within its 60-second duration.
        EXPECT_EQ(recorder.waitForExit(20s), 0) << recorder.errors();
    }
    RecordingHeader header;
    const auto chunks = readAllChunks(path, &header);
    EXPECT_EQ(header.transport, RecordedTransport::Tcp);
    EXPECT_EQ(header.flags & kRecordingFlagCalc, kRecordingFlagCalc);
    ASSERT_FALSE(chunks.empty());

    ChildProcess dump(TAVELIN_CLI_PATH, {"dump", path, "--json"});
    ASSERT_EQ(dump.waitForExit(60s), 0) << dump.errors();
    std::set<uint32_t> modules;
    std::vector<int> frames;
    for (const Json& line : jsonLines(dump.output())) {
        if (line.value("event", "") == "sensor-module") modules.insert(line["id"].get<uint32_t>());
        if (line.value("event", "") == "avatar") frames.push_back(line["frame"].get<int>());
    }
    // Only the set of ids is checked, since TCP reads can merge frames.
    EXPECT_EQ(modules, (std::set<uint32_t>{1001, 1002}));
    ASSERT_FALSE(frames.empty());
    // Frames may be skipped when merged, but they never go backwards.
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_EQ(frames.back(), 9);
}

// Everything a host sends survives a recording and its dump: trackers by device name
// with their poses (the recorder asks for the device list, as the library does), every
// hub kind with its items, and the host's greeting; over both transports.
TEST_F(CliRecord, DumpDecodesEveryKindAndTrackersKeepTheirNames)
{
    // Two trackers and the four hub kinds, over 90 frames.
    const std::vector<std::string> stream = {"--still",      "--trackers", "2",   "--hub", "imu,rigid-bodies,markers,pwr",
                                             "--frames",     "90",         "--duration", "30"};
    for (const bool udp : {true, false}) {
        SCOPED_TRACE(udp ? "UDP" : "TCP");
        const std::string path = newPath(udp ? "every-kind-udp.tvlrec" : "every-kind-tcp.tvlrec");
        // Over UDP, the recorder listens first and the host sends to it. Over TCP, the host
        // listens and the recorder connects.
        if (udp) {
            ChildProcess recorder(TAVELIN_CLI_PATH, {"record", "--udp", "127.0.0.1:0", path, "--duration", "60"});
            const auto first = recorder.readLine();
            ASSERT_TRUE(first) << recorder.errors();
            std::vector<std::string> arguments = {"--udp", "127.0.0.1:" + std::to_string(listeningPort(*first))};
            arguments.insert(arguments.end(), stream.begin(), stream.end());
            ChildProcess host(TAVELIN_HOSTSIM_PATH, arguments);
            EXPECT_EQ(host.waitForExit(20s), 0) << host.errors();
            // SIGINT ends the UDP recording once the host has finished; no SIGSTOP is needed here.
            recorder.signal(SIGINT);
            ASSERT_EQ(recorder.waitForExit(10s), 0) << recorder.errors();
        } else {
            std::vector<std::string> arguments = {"--tcp", "127.0.0.1:0"};
            arguments.insert(arguments.end(), stream.begin(), stream.end());
            Hostsim host(arguments);
            ChildProcess recorder(TAVELIN_CLI_PATH,
                                  {"record", "--tcp", "127.0.0.1:" + std::to_string(host.port), path, "--duration", "60"});
            ASSERT_EQ(recorder.waitForExit(20s), 0) << recorder.errors();
        }

        ChildProcess dump(TAVELIN_CLI_PATH, {"dump", path, "--json"});
        ASSERT_EQ(dump.waitForExit(60s), 0) << dump.errors();
        std::set<std::string> devices, kinds;
        std::string serial;
        for (const Json& line : jsonLines(dump.output())) {
            const std::string event = line.value("event", "");
            if (event == "tracker") {
                for (const Json& device : line["devices"]) {
                    devices.insert(device["name"].get<std::string>());
                    EXPECT_EQ(device["position"].size(), 3u) << device;
                    EXPECT_EQ(device["rotation"].size(), 4u) << device;
                }
            }
            // A line counts as a hub kind when any of these lists is non-empty, and the list's
            // first entry must carry a position or a posture.
            for (const char* list : {"modules", "bodies", "markers", "items"}) {
                if (!line.contains(list) || line[list].empty()) continue;
                kinds.insert(event);
                EXPECT_TRUE(line[list][0].contains("position") || line[list][0].contains("posture")) << line;
            }
            // The serial comes from the host's system notification.
            if (event == "notify" && line.value("kind", "") == "system") serial = line.value("serial", "");
        }
        EXPECT_EQ(devices, (std::set<std::string>{"tracker-1", "tracker-2"}));
        EXPECT_EQ(kinds, (std::set<std::string>{"hub-imu", "hub-rigid-bodies", "hub-markers", "hub-pwr"}));
        EXPECT_EQ(serial, "HS-0000-0001");
    }
}

TEST_F(CliRecord, DurationEndsAnIdleRecordingWithAValidFile)
{
    const std::string path = newPath("idle.tvlrec");
    // Nothing is sent, so only the 0.3-second duration ends the recording.
    ChildProcess recorder(TAVELIN_CLI_PATH, {"record", "--udp", "0", path, "--duration", "0.3"});
    EXPECT_EQ(recorder.waitForExit(10s), 0) << recorder.errors();
    RecordingHeader header;
    // No chunks, yet the header must still read back.
    EXPECT_TRUE(readAllChunks(path, &header).empty());
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // The subtraction is unsigned, so a start time in the future wraps to a huge value and fails
    // as well.
    EXPECT_LT(now - header.startMicroseconds, 60'000'000u) << "the start time is the Unix time of the recording";
}

int connectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns -1 when the connection fails.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(CliRecord, TcpRecordingReplaysByteForByteAndDumps)
{
    // Record a TCP host until it closes the connection: the recorder ends by itself.
    const std::string path = newPath("still-tcp.tvlrec");
    {
        Hostsim host({"--tcp", "127.0.0.1:0", "--still", "--frames", std::to_string(kStillFrames)});
        ChildProcess recorder(TAVELIN_CLI_PATH,
                              {"record", "--tcp", "127.0.0.1:" + std::to_string(host.port), path, "--duration", "60"});
        EXPECT_EQ(recorder.waitForExit(20s), 0) << recorder.errors();
        EXPECT_NE(recorder.errors().find("closed the connection"), std::string::npos) << recorder.errors();
    }
    RecordingHeader header;
    const std::vector<Chunk> chunks = readAllChunks(path, &header);
    EXPECT_EQ(header.transport, RecordedTransport::Tcp);
    std::string recorded;
    // TCP chunks are read boundaries, not frames, so the stream is their concatenation.
    for (const Chunk& chunk : chunks) recorded.append(chunk.bytes.begin(), chunk.bytes.end());
    ASSERT_FALSE(recorded.empty());

    // The replay listens on a free port and sends the recording to whoever connects.
    Hostsim replay({"--tcp", "127.0.0.1:0", "--replay", path, "--speed", "4"});
    const int fd = connectLoopback(replay.port);
    ASSERT_GE(fd, 0);
    std::string received;
    WaitUntil(
        [&] {
            char bytes[65536];
            // MSG_DONTWAIT lets WaitUntil poll; a negative result just means nothing is there yet,
            // and polling continues.
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) received.append(bytes, static_cast<size_t>(n));
            // Stops once every recorded byte has arrived, or when the replay closes the connection
            // (n == 0).
            return received.size() >= recorded.size() || n == 0;
        },
        10s);
    ::close(fd);
    EXPECT_EQ(received.size(), recorded.size());
    // Compared with == instead of EXPECT_EQ, so a failure does not print both binary streams.
    EXPECT_TRUE(received == recorded) << "the replay sends the recorded stream unchanged";

    // Over TCP one read may hold several frames, which then give one event: the frames
    // still come in order and end with the last one.
    ChildProcess dump(TAVELIN_CLI_PATH, {"dump", path, "--json"});
    ASSERT_EQ(dump.waitForExit(60s), 0) << dump.errors();
    std::vector<int> frames;
    bool greeted = false;
    for (const Json& line : jsonLines(dump.output())) {
        if (line.value("event", "") == "avatar") frames.push_back(line["frame"].get<int>());
        greeted |= line.value("event", "") == "notify";
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    // 29, the last frame of 30.
    EXPECT_EQ(frames.back(), static_cast<int>(kStillFrames) - 1);
    EXPECT_TRUE(greeted) << "the host's greeting is a notification in the stream";
}

// ---- Command lines --------------------------------------------------------------------

TEST(CliCommandLine, BadCommandLinesExitWithTwo)
{
    // The path does not exist, so no case depends on a readable recording.
    const std::string missing = tempPath("does-not-exist.tvlrec");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"record", "out.tvlrec"},                                     // no transport
        {"record", "--udp", "7001", "--tcp", "127.0.0.1:7003", "x"}, // both transports
        {"record", "--udp", "70000", "x"},
        {"record", "--udp", "abc", "x"},
        {"record", "--udp", "host.example:7001", "x"},                // a dotted IPv4 host or localhost
        {"record", "--tcp", "nohost", "x"},
        {"record", "--tcp", "127.0.0.1:0", "x"},
        {"record", "--udp", "7001"},                                  // no file
        {"record", "--udp", "7001", "x", "--duration", "-1"},
        {"record", "--udp", "7001", "x", "--duration", "soon"},
        {"dump"},
        {"dump", missing, "--json", "--csv"},
        {"dump", missing, "--preset", "blender"},
        {"dump", missing, "--bogus"},
        {"watch"},
        {"watch", "--udp", "0"},
        {"watch", "--udp", "7001", "--preset", "x"},
        {"command", "--tcp", "127.0.0.1:7003"},
        {"command", "--tcp", "127.0.0.1:7003", "dance"},
        {"command", "--tcp", "127.0.0.1:7003", "stop-capture", "--take", "t1"},
        {"command", "start-capture"},
        {"command", "--udp", "7001", "start-capture"},                           // nowhere to send
        {"command", "--udp", "7001", "--host", "127.0.0.1", "start-capture"},    // no port
        {"command", "--tcp", "127.0.0.1:7003", "--host", "127.0.0.1:7004", "start-capture"},
    };
    for (const auto& arguments : cases) {
        std::string text;
        for (const std::string& argument : arguments) text += argument + " ";
        ChildProcess cli(TAVELIN_CLI_PATH, arguments);
        EXPECT_EQ(cli.waitForExit(10s), 2) << "tavelin " << text << "\n" << cli.errors();
        // The error text must name the program.
        EXPECT_NE(cli.errors().find("tavelin"), std::string::npos) << text;
    }
}

// Every option a subcommand takes is in the synopsis `tavelin --help` shows for it: an
// option added to a subcommand but not to the synopsis is one nobody finds.
TEST(CliCommandLine, TheHelpNamesEveryOptionOfEverySubcommand)
{
    ChildProcess overview(TAVELIN_CLI_PATH, {"--help"});
    ASSERT_EQ(overview.waitForExit(10s), 0);
    const std::string help = overview.output();
    for (const std::string subcommand : {"watch", "record", "dump", "command", "view"}) {
        SCOPED_TRACE(subcommand);
        // The synopsis: from "  tavelin SUB" to the next subcommand's or the paragraph's end.
        const size_t begin = help.find("  tavelin " + subcommand + " ");
        ASSERT_NE(begin, std::string::npos) << help;
        size_t end = help.find("\n  tavelin ", begin + 1);
        // A find that fails returns npos, the largest value, so min picks the other end. If both
        // fail, substr runs to the end of the text.
        end = std::min(end, help.find("\n\n", begin));
        const std::string synopsis = help.substr(begin, end - begin);

        ChildProcess own(TAVELIN_CLI_PATH, {subcommand, "--help"});
        ASSERT_EQ(own.waitForExit(10s), 0);
        std::istringstream lines(own.output());
        size_t options = 0;
        for (std::string line; std::getline(lines, line);) {
            const size_t dashes = line.find_first_not_of(' ');
            if (dashes == std::string::npos || line.compare(dashes, 2, "--") != 0) continue;
            // The option runs up to the next space; for example, "  --duration SECONDS" gives
            // "--duration". With no space after it, the option runs to the end of the line.
            const std::string option = line.substr(dashes, line.find(' ', dashes) - dashes);
            ++options;
            EXPECT_NE(synopsis.find(option), std::string::npos) << option << " is missing from:\n" << synopsis;
        }
        // At least one option line must be found, so a change in the help layout cannot pass with
        // nothing checked.
        EXPECT_GT(options, 0u) << own.output();
    }
}

TEST(CliCommandLine, ReplayOptionsOfTheHostAreChecked)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--udp", "127.0.0.1:7001", "--speed", "2"},                        // --speed without --replay
        {"--udp", "127.0.0.1:7001", "--loop"},                              // --loop without --replay
        {"--udp", "127.0.0.1:7001", "--replay", "x", "--speed", "0"},
        {"--udp", "127.0.0.1:7001", "--replay", "x", "--speed", "fast"},
        {"--udp", "127.0.0.1:7001", "--replay", "x", "--still"},            // generated frames
        {"--udp", "127.0.0.1:7001", "--replay", "x", "--calc", "qda"},
        {"--udp", "127.0.0.1:7001", "--replay", "x", "--loop=yes"},
        {"--udp", "127.0.0.1:7001", "--replay", ""},
    };
    for (const auto& arguments : cases) {
        std::string text;
        for (const std::string& argument : arguments) text += argument + " ";
        ChildProcess host(TAVELIN_HOSTSIM_PATH, arguments);
        EXPECT_EQ(host.waitForExit(10s), 2) << "tavelin-hostsim " << text << "\n" << host.errors();
    }
}

TEST(CliCommandLine, FilesThatAreNotRecordingsFailWithOne)
{
    const std::string path = tempPath("not-a-recording.txt");
    writeFile(path, {'h', 'e', 'l', 'l', 'o'});
    ChildProcess dump(TAVELIN_CLI_PATH, {"dump", path});
    // A file that is not a recording exits with 1, not the 2 that bad command lines give.
    EXPECT_EQ(dump.waitForExit(10s), 1);
    EXPECT_NE(dump.errors().find("not a recording"), std::string::npos) << dump.errors();
    ChildProcess replay(TAVELIN_HOSTSIM_PATH, {"--udp", "127.0.0.1:7001", "--replay", path});
    EXPECT_EQ(replay.waitForExit(10s), 1);
    // The replay writes nothing to stdout before failing.
    EXPECT_EQ(replay.output(), "") << "no ready line for a file that cannot be replayed";
    std::remove(path.c_str());
}

} // namespace
