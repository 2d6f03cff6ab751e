// tavelin-hostsim as a command-line program: bad options and unusable files, help,
// stopping by signal or by limit, the frames it puts on the wire, and the JSON
// messages it prints.
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"
#include "tools/hostsim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// One row of the table below: the arguments given to hostsim, and text that its standard error
// must contain. The text is matched as a substring, so it may be only part of a longer sentence.
struct BadCommandLine {
    std::vector<std::string> arguments;
    const char* message; // part of what standard error must say
};

// Each row breaks one rule: a missing or doubled transport, a malformed or out-of-range value, a
// repeated flag or a flag given a value, or an option that needs or conflicts with another. Some
// ranges are tested at both edges: --sensor-modules fails at 0 and 65, and --calibration-seconds
// fails at 0 and 601.
const BadCommandLine kBadCommandLines[] = {
    {{}, "choose one transport"},
    {{"--udp", "127.0.0.1:7001", "--tcp", "0"}, "choose one transport"},
    {{"--udp", "127.0.0.1"}, "--udp needs HOST:PORT"},
    {{"--udp", "host.example:7001"}, "--udp needs HOST:PORT"},
    {{"--tcp", "70000"}, "--tcp needs [HOST:]PORT"},
    {{"--tcp", "0", "--bind", "127.0.0.1:0"}, "--bind applies to --udp only"},
    {{"--tcp", "0", "--rate"}, "--rate needs a value"},
    {{"--tcp", "0", "--rate", "60x"}, "--rate takes frames per second"},
    {{"--tcp", "0", "--rate", "0"}, "--rate takes frames per second"},
    {{"--tcp", "0", "--avatars", "0"}, "--avatars takes a number from 1 to 64"},
    {{"--tcp", "0", "--frame-version", "3.0"}, "no frame format above 2.x"},
    {{"--tcp", "0", "--frame-version", "2.1.0.4.1"}, "--frame-version takes up to four numbers"},
    {{"--tcp", "0", "--frame-version", "1.0", "--time", "timecode"}, "legacy skeleton frames"},
    {{"--tcp", "0", "--frame-version", "2.1.0.2", "--time", "posture"}, "--time posture needs"},
    {{"--tcp", "0", "--frame-version", "1.1", "--rigid-bodies", "1"}, "--rigid-bodies needs"},
    {{"--tcp", "0", "--rotation-order", "XXY"}, "--rotation-order takes"},
    {{"--tcp", "0", "--calc", "qdc"}, "--calc takes qda or qdb"},
    {{"--tcp", "0", "--calc", "qda", "--no-displacement"}, "applies to skeleton frames only"},
    {{"--tcp", "0", "--calc-items", "7E"}, "--calc-items needs --calc"},
    {{"--tcp", "0", "--sensor-modules", "2"}, "--sensor-modules needs --calc qdb"},
    {{"--tcp", "0", "--calc", "qda", "--sensor-modules", "2"}, "--sensor-modules needs --calc qdb"},
    {{"--tcp", "0", "--calc", "qdb", "--sensor-modules", "0"}, "--sensor-modules takes a number from 1 to 64"},
    {{"--tcp", "0", "--calc", "qdb", "--sensor-modules", "65"}, "--sensor-modules takes a number from 1 to 64"},
    {{"--tcp", "0", "--still", "--bvh", "x.bvh"}, "choose one motion"},
    {{"--tcp", "0", "--name", "a-name-that-is-far-too-long-to-send"}, "at most 31 bytes"},
    {{"--tcp", "0", "--clock", "25:00:00"}, "--clock takes"},
    {{"--tcp", "0", "--frames", "-1"}, "--frames takes"},
    {{"--tcp", "0", "--duration", "0"}, "--duration takes"},
    {{"--tcp", "0", "--still=yes"}, "--still takes no value"},
    {{"--tcp", "0", "--still", "--still"}, "--still is given twice"},
    {{"--tcp", "0", "--walk"}, "unknown option \"--walk\""},
    {{"--tcp", "0", "--fail", "StartCapture", "--fail", "Jump"}, "--fail takes a command word"},
    {{"--tcp", "0", "--fail", "StopRecording"}, "not \"StopRecording\""},
    {{"--tcp", "0", "--fail"}, "--fail needs a value"},
    {{"--tcp", "0", "--no-replies", "--fail", "GPose"}, "--fail has no effect with --no-replies"},
    {{"--tcp", "0", "--no-replies", "--calibration-seconds", "1"}, "--calibration-seconds has no effect"},
    {{"--tcp", "0", "--calibration-seconds", "0"}, "--calibration-seconds takes seconds"},
    {{"--tcp", "0", "--calibration-seconds", "601"}, "--calibration-seconds takes seconds"},
    {{"--tcp", "0", "--no-replies", "--no-replies"}, "--no-replies is given twice"},
};

TEST(HostsimCommandLine, BadOptionsSayWhatIsWrongAndExitWithTwo)
{
    for (const BadCommandLine& bad : kBadCommandLines) {
        std::string shown;
        // The arguments are joined with trailing spaces only so that a failure report names its
        // row. The row with no arguments shows as an empty trace.
        for (const std::string& argument : bad.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        // Each row runs in its own child process, so no state carries from one row to the next.
        ChildProcess process(TAVELIN_HOSTSIM_PATH, bad.arguments);
        // ASSERT_EQ returns from the whole test, so the first row with a wrong exit status stops
        // the remaining rows from being checked.
        ASSERT_EQ(process.waitForExit(), 2);
        EXPECT_NE(process.errors().find(bad.message), std::string::npos) << process.errors();
        // Every rejection must also point to --help. Standard output must stay empty, so error
        // text never mixes with printed messages.
        EXPECT_NE(process.errors().find("--help"), std::string::npos) << "points to the help";
        EXPECT_EQ(process.output(), "") << "nothing on standard output";
    }
}

TEST(HostsimCommandLine, HelpListsTheOptions)
{
    ChildProcess process(TAVELIN_HOSTSIM_PATH, {"--help"});
    ASSERT_EQ(process.waitForExit(), 0);
    // Only the presence of each option name somewhere in standard output is checked, not its
    // description or its order.
    for (const char* option : {"--udp", "--tcp", "--bind", "--calc", "--frame-version", "--no-displacement", "--time",
                               "--rigid-bodies", "--still", "--bvh", "--rate", "--duration", "--frames", "--fail",
                               "--calibration-seconds", "--no-replies", "--sensor-modules"})
        EXPECT_NE(process.output().find(option), std::string::npos) << option;
}

TEST(HostsimCommandLine, UnusableBvhFileExitsWithOne)
{
    const std::string path = testing::TempDir() + "hostsim_broken.bvh";
    {
        std::ofstream file(path);
        file << "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Xrotation Yrotation Wrotation\n}\n";
    }
    struct Case {
        std::string file;
        const char* message;
    };
    // The two cases are a file that fails to parse and the same path with ".missing" appended,
    // which does not exist. Both must exit with 1, unlike the 2 used for bad options.
    for (const Case& c : {Case{path, "hostsim_broken.bvh:5: unknown channel \"Wrotation\""},
                          Case{path + ".missing", "cannot open the file"}}) {
        SCOPED_TRACE(c.file);
        ChildProcess process(TAVELIN_HOSTSIM_PATH, {"--tcp", "127.0.0.1:0", "--duration", "10", "--bvh", c.file});
        ASSERT_EQ(process.waitForExit(), 1);
        EXPECT_NE(process.errors().find(c.message), std::string::npos) << process.errors();
    }
    // The file is removed only after both cases; a failed ASSERT returns earlier and leaves it in
    // the temporary directory.
    std::remove(path.c_str());
}

TEST(HostsimCommandLine, StopsOnSignalsWithZero)
{
    // SIGINT and SIGTERM both count as a requested stop and must give status 0 within two seconds.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Hostsim hostsim({"--tcp", "127.0.0.1:0"});
        hostsim.process.signal(signal);
        EXPECT_EQ(hostsim.process.waitForExit(2s), 0);
    }
}

TEST(HostsimCommandLine, DurationStopsIt)
{
    UdpPeer client;
    Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(client.port()), "--duration", "0.3"});
    // The clock starts only after the child has been launched. The 250 ms lower bound therefore
    // leaves 50 ms of slack under the 0.3 s duration.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(hostsim.process.waitForExit(3s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_TRUE(client.receive(100ms)) << "frames were sent meanwhile";
}

// --frames N sends exactly N frames per avatar, one datagram each, then stops.
TEST(HostsimCommandLine, FramesLimitCountsFramesPerAvatar)
{
    UdpPeer client;
    // Two avatars at four frames each give 8 datagrams. Frame version 1.1 fixes the frame layout
    // that is checked below.
    Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(client.port()), "--frames", "4", "--avatars", "2", "--rate",
                     "200", "--frame-version", "1.1"});
    ASSERT_EQ(hostsim.process.waitForExit(3s), 0);
    std::vector<std::string> frames;
    while (auto datagram = client.receive(200ms)) frames.push_back(*datagram);
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& frame = frames[i];
        // Every frame is 64 + 4 × 354 = 1480 bytes long, with the same byte pairs at offsets 0 and
        // 62.
        ASSERT_EQ(frame.size(), 64u + 4 * 354);
        EXPECT_EQ(frame.substr(0, 2), "\xFF\xDD");
        EXPECT_EQ(frame.substr(62, 2), "\xFF\xEE");
        // For i = 5, byte 10 is 5 % 2 = 1 and byte 46 is 5 / 2 = 2. So within each tick the frame
        // with avatar byte 0 comes before the one with 1.
        EXPECT_EQ(static_cast<uint8_t>(frame[10]), i % 2) << "avatars take turns within a tick";
        EXPECT_EQ(static_cast<uint8_t>(frame[46]), i / 2) << "frame index";
    }
    // The summary is looked for on standard error; standard output is where the JSON messages are
    // read.
    EXPECT_NE(hostsim.process.errors().find("sent 4 frames per avatar"), std::string::npos);
}

// Every whole message is one line on standard output, line breaks inside turned into
// spaces; bytes around it, and envelopes for another port, are skipped.
TEST(HostsimMessages, PrintsEachJsonMessageOnOneLine)
{
    const std::string first = R"({"Command":3,"Index":7,"Type":"Request"})";
    // Holds both \n and \r\n breaks. In secondLine each \r and each \n becomes its own space, with
    // no collapsing: ",\r\n  " turns into a comma and four spaces.
    const std::string second = "{\n  \"MessageReceiver\": 1,\r\n  \"MessageType\": 1\n}";
    const std::string secondLine = "{   \"MessageReceiver\": 1,    \"MessageType\": 1 }";

    {
        SCOPED_TRACE("TCP, split across writes");
        Hostsim hostsim({"--tcp", "127.0.0.1:0", "--still"});
        TcpConnection client = connectToLoopback(hostsim.port);
        // Two leading bytes come before the first envelope and must be skipped. The "{}" envelope
        // built with 75 must not be printed, because the next line read is the second message.
        const std::string stream = "\x01\xDF" + jsonEnvelope(first) + jsonEnvelope("{}", 75) + jsonEnvelope(second);
        // Sending 5 bytes per write cuts envelopes at arbitrary points, so the reader has to
        // buffer across reads.
        for (size_t offset = 0; offset < stream.size(); offset += 5) client.send(stream.substr(offset, 5));
        EXPECT_EQ(hostsim.process.readLine(), first);
        EXPECT_EQ(hostsim.process.readLine(), secondLine);
    }
    {
        SCOPED_TRACE("UDP, on the local port of the first line");
        UdpPeer client;
        Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(client.port()), "--bind", "127.0.0.1:0"});
        client.sendTo(hostsim.port, jsonEnvelope(first));
        // The "junk" bytes before the envelope, inside one datagram, must be skipped just as the
        // leading bytes are on TCP.
        client.sendTo(hostsim.port, "junk" + jsonEnvelope(second));
        EXPECT_EQ(hostsim.process.readLine(), first);
        EXPECT_EQ(hostsim.process.readLine(), secondLine);
    }
}

} // namespace
