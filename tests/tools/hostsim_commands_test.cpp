// tavelin-hostsim answering commands as a separate process, over loopback: the replies
// come back on the TCP connection that asked, or to the UDP address that asked, and
// the options that fail commands or silence the host take effect. Requests are
// written by hand, as the library writes them.
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"
#include "tools/hostsim.h"
#include "tools/message_collector.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <string>
#include <vector>

namespace {

using namespace Tavelin::test;
using namespace std::chrono_literals;
using nlohmann::json;

std::string request(const std::string& word, uint32_t index, json extras = json::object())
{
    json message = {{"Type", "Command"}, {"Command", word}, {"Index", index}, {"TimeStamp", -1234.5}};
    message.update(extras);
    return message.dump();
}

using JsonCollector = Tavelin::test::MessageCollector<json>;

// A TCP client of the simulator that reads its replies out of the frame stream.
class TcpClient {
public:
    explicit TcpClient(uint16_t port) : connection_(connectToLoopback(port)) {}

    void send(const std::string& text) { connection_.send(jsonEnvelope(text)); }

    // The next JSON message, or null if none arrives in time.
    json next(std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (collector_.messages.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return nullptr;
            collector_.append(connection_.receive(1, left));
        }
        json message = std::move(collector_.messages.front());
        collector_.messages.pop_front();
        return message;
    }

private:
    TcpConnection connection_;
    JsonCollector collector_;
};

const json kGreeting = {{"Type", "Notify"},
                        {"Index", 1},
                        {"MasterInfo", {{"SerialNumber", "HS-0000-0001"}, {"Version", "1.0.0"}}}};

json response(const std::string& word, uint32_t index)
{
    return {{"Type", "Response"}, {"Command", word}, {"Index", index}};
}

// A Result without its time stamp, which is the host's clock.
json resultWithoutTime(json message)
{
    EXPECT_TRUE(message.is_object() && message.contains("TimeStamp") && message["TimeStamp"].is_number_float())
        << message;
    if (message.is_object()) message.erase("TimeStamp");
    return message;
}

json result(const std::string& word, uint32_t index, int code, const std::string& text)
{
    return {{"Type", "Result"}, {"Command", word}, {"Index", index}, {"Code", code}, {"Message", text}};
}

TEST(HostsimCommands, AnswersOnTheTcpConnectionThatAsked)
{
    Hostsim hostsim({"--tcp", "127.0.0.1:0", "--still", "--rate", "10", "--calibration-seconds", "0.2", "--fail",
                     "ZeroPosition", "--fail", "StopCapture"});
    TcpClient first(hostsim.port);
    ASSERT_EQ(first.next(), kGreeting) << hostsim.process.errors();
    TcpClient second(hostsim.port);
    ASSERT_EQ(second.next(), kGreeting);

    const std::string start = request("StartCapture", 11);
    first.send(start);
    EXPECT_EQ(hostsim.process.readLine(), start) << "commands are still printed as they came";
    EXPECT_EQ(first.next(), response("StartCapture", 11));
    EXPECT_EQ(resultWithoutTime(first.next()), result("StartCapture", 11, 0, "Capture started"));

    for (const char* word : {"ZeroPosition", "StopCapture"}) {
        SCOPED_TRACE(word);
        first.send(request(word, 12));
        EXPECT_EQ(first.next(), response(word, 12));
        EXPECT_EQ(resultWithoutTime(first.next()),
                  result(word, 12, 1, std::string(word) + " failed: this host was told to fail it"));
    }

    // The second client saw none of that: its first message after the greeting is the
    // answer to its own request.
    second.send(request("CalibrateMotion", 13));
    EXPECT_EQ(second.next(), response("CalibrateMotion", 13));
    const auto started = std::chrono::steady_clock::now();
    size_t progress = 0;
    json last;
    for (;;) {
        last = second.next();
        if (last.is_null() || last["Type"] != "Progress") break;
        EXPECT_EQ(last["Index"], 13) << last;
        ++progress;
    }
    EXPECT_EQ(progress, 19u) << "the poses list, then a countdown and collection for each of three poses";
    EXPECT_EQ(resultWithoutTime(last), result("CalibrateMotion", 13, 0, "Calibration finished"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms) << "the calibration takes its time";
}

TEST(HostsimCommands, AnswersTheUdpAddressThatAsked)
{
    UdpPeer streamClient;
    UdpPeer commander; // not the stream's client, so it gets only answers
    Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(streamClient.port()), "--bind", "127.0.0.1:0", "--still",
                     "--rate", "10"});
    const std::string start = request("StartRecored", 21, {{"TakeName", "udp-take"}});
    commander.sendTo(hostsim.port, jsonEnvelope(start));

    const json record = {{"TakeName", "udp-take"}, {"TakeDir", "/takes"}, {"Suffix", "bvh"}};
    const std::vector<json> expected = {kGreeting, response("StartRecored", 21),
                                        {{"Type", "Notify"}, {"RecordStarted", record}},
                                        result("StartRecored", 21, 0, "Recording udp-take")};
    for (const json& message : expected) {
        SCOPED_TRACE(message.dump());
        const auto datagram = commander.receive(5s);
        ASSERT_TRUE(datagram) << hostsim.process.errors();
        JsonCollector collector;
        collector.append(*datagram);
        ASSERT_EQ(collector.messages.size(), 1u) << "one message per datagram, nothing else";
        EXPECT_EQ(message["Type"] == "Result" ? resultWithoutTime(collector.messages[0]) : collector.messages[0],
                  message);
    }
    EXPECT_EQ(hostsim.process.readLine(), start);

    // The same address asking again is not greeted again.
    commander.sendTo(hostsim.port, jsonEnvelope(request("StopRecored", 22)));
    const auto stopped = commander.receive(5s);
    ASSERT_TRUE(stopped);
    JsonCollector collector;
    collector.append(*stopped);
    ASSERT_EQ(collector.messages.size(), 1u);
    EXPECT_EQ(collector.messages[0], response("StopRecored", 22));

    // Every datagram the stream's client has had so far is a frame, not an answer.
    size_t frames = 0;
    while (const auto datagram = streamClient.receive(0ms)) {
        JsonCollector answers;
        answers.append(*datagram);
        EXPECT_TRUE(answers.messages.empty()) << answers.messages.front();
        ++frames;
    }
    EXPECT_GT(frames, 0u);
}

TEST(HostsimCommands, NoRepliesKeepsTheHostSilent)
{
    UdpPeer streamClient;
    UdpPeer commander;
    Hostsim hostsim({"--udp", "127.0.0.1:" + std::to_string(streamClient.port()), "--bind", "127.0.0.1:0", "--still",
                     "--no-replies"});
    for (const std::string& text : {request("StartCapture", 31), request("CalibrateMotion", 32)}) {
        SCOPED_TRACE(text);
        commander.sendTo(hostsim.port, jsonEnvelope(text));
        // The host prints a message before it answers it, in the same turn of its loop,
        // so an answer would already be on its way once the line is out.
        ASSERT_EQ(hostsim.process.readLine(), text);
        const auto answer = commander.receive(200ms);
        EXPECT_FALSE(answer) << "no greeting, response or result: " << answer.value_or("");
    }
}

} // namespace
