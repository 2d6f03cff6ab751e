// tavelin-session as a program: a server and clients started as processes talk over
// loopback, their events read back as JSON lines; bad command lines exit with 2, a
// port in use with 1; signals, --duration and the end of input end them properly.
#include "tools/child_process.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Tavelin::test::ChildProcess;
using Tavelin::test::UdpPeer;
using Json = nlohmann::json;

// Every process also gets a time limit of its own, so that a test that dies leaves
// nothing running for long.
std::vector<std::string> limited(std::vector<std::string> arguments)
{
    bool hasLimit = false;
    for (const std::string& argument : arguments) hasLimit |= argument == "--duration";
    if (!hasLimit) arguments.insert(arguments.end(), {"--duration", "60"});
    return arguments;
}

struct Session {
    explicit Session(const std::vector<std::string>& arguments)
        : process(TAVELIN_SESSION_PATH, limited(arguments), ChildProcess::Input::Pipe)
    {
    }

    // The next line as JSON; null when none comes in time or it is not JSON.
    Json next(std::chrono::milliseconds timeout = 5s)
    {
        const auto line = process.readLine(timeout);
        if (!line) return Json();
        return Json::parse(*line, nullptr, false);
    }

    ChildProcess process;
};

// A server on a free loopback port; `port` is what its first line says.
struct Server : Session {
    explicit Server(std::vector<std::string> extra = {}) : Session(withServe(std::move(extra)))
    {
        const auto first = process.readLine();
        EXPECT_TRUE(first) << "no first line; errors: " << process.errors();
        const std::string prefix = "listening on udp 127.0.0.1:";
        if (first && first->rfind(prefix, 0) == 0) port = std::stoi(first->substr(prefix.size()));
        EXPECT_NE(port, 0) << first.value_or("");
    }
    static std::vector<std::string> withServe(std::vector<std::string> extra)
    {
        extra.insert(extra.begin(), {"serve", "127.0.0.1:0"});
        return extra;
    }
    int port = 0;
};

std::vector<std::string> connectTo(int port, std::vector<std::string> extra = {})
{
    extra.insert(extra.begin(), {"connect", "127.0.0.1:" + std::to_string(port)});
    return extra;
}

TEST(SessionTool, BadCommandLinesSayWhyAndExitWithTwo)
{
    const struct {
        std::vector<std::string> arguments;
        const char* message; // part of what standard error must say
    } kBad[] = {
        {{}, "subcommand"},
        {{"listen", "0"}, "listen"},
        {{"serve"}, "address"},
        {{"serve", "1.2.3:5"}, "serve needs [HOST:]PORT"},
        {{"serve", "localhost:5"}, "serve needs [HOST:]PORT"},
        {{"serve", "70000"}, "serve needs [HOST:]PORT"},
        {{"serve", "127.0.0.1:"}, "serve needs [HOST:]PORT"},
        {{"connect", "5000"}, "connect needs HOST:PORT"},
        {{"connect", "127.0.0.1:0"}, "connect needs HOST:PORT"},
        {{"connect", "127.0.0.1:x"}, "connect needs HOST:PORT"},
        {{"serve", "0", "--duration", "0"}, "positive number of seconds"},
        {{"serve", "0", "--duration", "soon"}, "positive number of seconds"},
        {{"serve", "0", "--duration", "inf"}, "positive number of seconds"},
        {{"serve", "0", "--info"}, "--info"},
        {{"serve", "0", "--bogus"}, "--bogus"},
        {{"serve", "0", "1"}, "1"},
        {{"connect", "127.0.0.1:5", "--timeout", "0"}, "positive number of seconds"},
        {{"serve", "0", "--timeout", "1"}, "--timeout"},
    };
    for (const auto& bad : kBad) {
        std::string shown;
        for (const std::string& argument : bad.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        ChildProcess process(TAVELIN_SESSION_PATH, bad.arguments, ChildProcess::Input::Pipe);
        ASSERT_EQ(process.waitForExit(), 2);
        EXPECT_NE(process.errors().find(bad.message), std::string::npos) << process.errors();
        EXPECT_NE(process.errors().find("--help"), std::string::npos) << "points to the help";
        EXPECT_EQ(process.output(), "");
    }
}

TEST(SessionTool, APortInUseExitsWithOne)
{
    UdpPeer taken;
    ChildProcess process(TAVELIN_SESSION_PATH, {"serve", "127.0.0.1:" + std::to_string(taken.port())},
                         ChildProcess::Input::Pipe);
    ASSERT_EQ(process.waitForExit(), 1);
    EXPECT_NE(process.errors().find("cannot use udp 127.0.0.1:" + std::to_string(taken.port())), std::string::npos)
        << process.errors();
    EXPECT_EQ(process.output(), "");
}

TEST(SessionTool, ServeAndConnectExchangeLinesAsMessages)
{
    Server server({"--info", "srv"});
    Session client(connectTo(server.port, {"--info", "cli"}));
    // The client's lines go out once the handshake completes, however early they come.
    ASSERT_TRUE(client.process.writeInput("hello\n\n\xff\xfeok\n"));
    EXPECT_EQ(client.next(), (Json{{"event", "connected"}, {"info", "srv"}}));
    const Json connected = server.next();
    ASSERT_EQ(connected["event"], "connected") << connected;
    EXPECT_EQ(connected["info"], "cli");
    const std::string clientText = connected["client"];
    EXPECT_EQ(clientText.rfind("127.0.0.1:", 0), 0u) << clientText;

    EXPECT_EQ(server.next(), (Json{{"event", "message"}, {"client", clientText}, {"text", "hello"}, {"bytes", 5}}));
    EXPECT_EQ(server.next(), (Json{{"event", "message"}, {"client", clientText}, {"text", ""}, {"bytes", 0}}));
    EXPECT_EQ(server.next(),
              (Json{{"event", "message"}, {"client", clientText}, {"text", "\xEF\xBF\xBD\xEF\xBF\xBDok"}, {"bytes", 4}}))
        << "bytes that are not UTF-8 are replaced";

    // A line longer than one datagram travels in parts, both ways.
    const std::string longLine(5000, 'L');
    ASSERT_TRUE(client.process.writeInput(longLine + "\n"));
    const Json longUp = server.next();
    EXPECT_EQ(longUp["text"], longLine);
    EXPECT_EQ(longUp["bytes"], 5000);
    ASSERT_TRUE(server.process.writeInput("to every client\n" + longLine + "\n"));
    EXPECT_EQ(client.next(), (Json{{"event", "message"}, {"text", "to every client"}, {"bytes", 15}}));
    EXPECT_EQ(client.next()["text"], longLine);

    // The end of the client's input closes it; the server hears its reset.
    client.process.closeInput();
    EXPECT_EQ(client.process.waitForExit(), 0);
    EXPECT_EQ(server.next(), (Json{{"event", "disconnected"}, {"client", clientText}}));
    // The end of the server's input changes nothing; SIGINT stops it.
    server.process.closeInput();
    Session late(connectTo(server.port));
    EXPECT_EQ(late.next()["event"], "connected");
    EXPECT_EQ(server.next()["event"], "connected");
    server.process.signal(SIGINT);
    EXPECT_EQ(server.process.waitForExit(), 0);
    EXPECT_EQ(late.next(), (Json{{"event", "disconnected"}})) << "the server's reset";
}

TEST(SessionTool, TwoClientsGetEveryBroadcastAndTheServersReset)
{
    Server server;
    Session first(connectTo(server.port, {"--info", "one"})), second(connectTo(server.port, {"--info", "two"}));
    ASSERT_EQ(first.next()["event"], "connected");
    ASSERT_EQ(second.next()["event"], "connected");
    std::vector<std::string> infos;
    for (int i = 0; i < 2; ++i) infos.push_back(server.next()["info"]);
    std::sort(infos.begin(), infos.end());
    EXPECT_EQ(infos, (std::vector<std::string>{"one", "two"}));

    ASSERT_TRUE(server.process.writeInput("for both\n"));
    for (Session* client : {&first, &second}) EXPECT_EQ(client->next()["text"], "for both");
    ASSERT_TRUE(first.process.writeInput("from one\n"));
    const Json message = server.next();
    EXPECT_EQ(message["text"], "from one");

    server.process.signal(SIGTERM);
    EXPECT_EQ(server.process.waitForExit(), 0);
    for (Session* client : {&first, &second}) {
        EXPECT_EQ(client->next(), (Json{{"event", "disconnected"}}));
        client->process.signal(SIGTERM);
        EXPECT_EQ(client->process.waitForExit(), 0);
    }
}

TEST(SessionTool, DurationEndsBothSidesProperly)
{
    Server server({"--duration", "1"});
    Session client(connectTo(server.port, {"--duration", "30"}));
    ASSERT_EQ(client.next()["event"], "connected");
    EXPECT_EQ(server.process.waitForExit(5s), 0);
    EXPECT_EQ(client.next(), (Json{{"event", "disconnected"}}));
    Session shortClient(connectTo(server.port, {"--duration", "0.2"}));
    EXPECT_EQ(shortClient.process.waitForExit(5s), 0) << "not connected, but still on time";
}

// A client nobody answers gives up after its timeout, says so and exits with 1, whether
// or not its input has ended; a client whose input is empty still connects first.
TEST(SessionTool, ConnectGivesUpWhenNoServerAnswers)
{
    const UdpPeer silent; // takes the datagrams, answers none
    for (const bool inputEnded : {false, true}) {
        SCOPED_TRACE(inputEnded ? "input ended" : "input open");
        Session client(connectTo(silent.port(), {"--timeout", "0.5"}));
        if (inputEnded) client.process.closeInput();
        EXPECT_EQ(client.process.waitForExit(10s), 1);
        EXPECT_NE(client.process.errors().find("no answer from 127.0.0.1:" + std::to_string(silent.port()) +
                                               " within 0.5 s"),
                  std::string::npos)
            << client.process.errors();
        EXPECT_EQ(client.process.output(), "");
    }
    Server server;
    Session client(connectTo(server.port));
    client.process.closeInput();
    EXPECT_EQ(client.next()["event"], "connected");
    EXPECT_EQ(client.process.waitForExit(10s), 0) << client.process.errors();
}

} // namespace
