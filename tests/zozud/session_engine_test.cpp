// The session protocol's engines on one event loop in this process, against each other
// and against plain sockets that play the other side byte by byte: the handshake and its
// info texts, heartbeats, resets, loss of a silent peer, frame numbers of every width,
// and the garbage, short and spoofed datagrams that must leave nothing behind.
#include "zozud/client.h"
#include "zozud/server.h"

#include "support/loop_runner.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zozud::protocol {
namespace {

using namespace std::chrono_literals;
using Tavelin::test::LoopRunner;
using Tavelin::test::UdpPeer;

constexpr char kClientHeartbeat[] = {0x00, 0x01, 0x68};

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

std::string engineText(const Buffer& buffer) { return std::string(buffer.data(), buffer.size()); }

// The loss timeouts a test does not look at are long, so a test thread that the machine
// holds back for a while finds no session lost when it runs the loop again.
constexpr uint32_t kLongLossMs = 5000;

SERVER_CONNECT_PARAMS serverParams(uint32_t heartbeat_ms = 20, uint32_t loss_ms = kLongLossMs)
{
    SERVER_CONNECT_PARAMS params;
    std::strcpy(params.local_address, "127.0.0.1");
    params.heartbeat_interval_ms = heartbeat_ms;
    params.loss_timeout_ms = loss_ms;
    return params;
}

CLIENT_CONNECT_PARAMS clientParams(uint16_t server_port, uint32_t heartbeat_ms = 20, uint32_t loss_ms = kLongLossMs)
{
    CLIENT_CONNECT_PARAMS params;
    params.server_port = server_port;
    std::strcpy(params.local_address, "127.0.0.1");
    std::strcpy(params.server_address, "127.0.0.1");
    params.heartbeat_interval_ms = heartbeat_ms;
    params.loss_timeout_ms = loss_ms;
    return params;
}

// A server engine on the test's loop with every report it makes recorded.
struct ServerRig {
    explicit ServerRig(LoopRunner& loop_runner, SERVER_CONNECT_PARAMS params = serverParams(),
                       const std::string& info = "")
        : runner(loop_runner)
    {
        Server::tDelegate delegate;
        delegate.noitifySessionConnected = [this](const RemoteClient& c) {
            connected.push_back(c.tag());
            infos.push_back(c.info());
        };
        delegate.noitifySessionDisconnected = [this](const RemoteClient& c) { disconnected.push_back(c.tag()); };
        delegate.notifySessionLost = [this](const RemoteClient& c) { lost.push_back(c.tag()); };
        delegate.notifySessionRemoved = [this](const RemoteClient& c) { removed.push_back(c.tag()); };
        delegate.notifyMessageArrived = [this](const Buffer& datagram, const RemoteClient&) {
            messages.push_back(engineText(get_data_from_unversal_packet(datagram)));
        };
        server.setDelegate(std::move(delegate));
        server.init(runner.loop);
        server.setInfo(info);
        server.open(params);
        port = server.localEndpoint().port();
    }
    ~ServerRig()
    {
        server.close();
        runner.runUntil([] { return false; }, 1ms); // lets the closing resets go
    }

    // The next datagram `peer` receives, running the loop meanwhile.
    std::optional<std::string> next(const UdpPeer& peer, std::chrono::milliseconds timeout = 2s)
    {
        std::optional<std::string> got;
        // runUntil asks once more after the loop stops: keep what came.
        runner.runUntil(
            [&] {
                if (!got) got = peer.receive(0ms);
                return got.has_value();
            },
            timeout);
        return got;
    }

    // The next datagram to `peer` with tag `tag` (skipping heartbeats and the like).
    std::optional<std::string> nextWithTag(const UdpPeer& peer, char tag, std::size_t tag_offset = 2)
    {
        for (;;) {
            auto got = next(peer);
            if (!got || (got->size() > tag_offset && (*got)[tag_offset] == tag)) return got;
        }
    }

    // Plays a client on `peer` up to the connection: heartbeat, reply, then the handshake
    // the heartbeat brought is taken off the peer. The reply needs nothing from the
    // handshake, so both go before the loop runs and the server reads them in one turn:
    // however long the test thread is held back, the half-made session cannot expire
    // between them, even with the short loss timeouts of the loss tests.
    void connect(const UdpPeer& peer, const std::string& info = "")
    {
        std::string reply = bytes({0x00, 0x01, 0x63});
        reply += info.empty() ? bytes({0x00}) : bytes({0x01, static_cast<int>(info.size())}) + info;
        const std::size_t before = connected.size();
        peer.sendTo(port, std::string(kClientHeartbeat, 3));
        peer.sendTo(port, reply);
        ASSERT_TRUE(runner.runUntil([&] { return connected.size() == before + 1; }));
        const auto handshake = next(peer);
        ASSERT_TRUE(handshake) << "handshake";
        ASSERT_EQ((*handshake)[0], 0x70) << "the handshake comes before anything else";
    }

    LoopRunner& runner;
    Server server;
    uint16_t port = 0;
    std::vector<uint64_t> connected, disconnected, lost, removed;
    std::vector<std::string> infos, messages;
};

// A client engine on the same loop, with its reports recorded.
struct ClientRig {
    ClientRig(LoopRunner& runner, CLIENT_CONNECT_PARAMS params, const std::string& info = "")
    {
        Client::Callbacks callbacks;
        callbacks.connected = [this](const std::string& server_info) { connected.push_back(server_info); };
        callbacks.disconnected = [this] { ++disconnected; };
        callbacks.lost = [this] { ++lost; };
        callbacks.messageArrived = [this](const Buffer& datagram) {
            messages.push_back(engineText(get_data_from_unversal_packet(datagram)));
        };
        client.setCallbacks(std::move(callbacks));
        client.init(runner.loop);
        client.setInfo(info);
        client.open(params);
    }
    ~ClientRig() { client.close(); }

    Client client;
    std::vector<std::string> connected, messages;
    int disconnected = 0;
    int lost = 0;
};

TEST(SessionServerHandshake, AHeartbeatFromANewEndpointIsAnsweredWithTheHandshake)
{
    const struct {
        const char* name;
        std::string info;
        std::string expectedTail; // from byte 11 on
    } kCases[] = {
        {"no info", "", bytes({0x02, 0, 0, 0, 0})},
        {"info", "hub", bytes({0x03, 0, 0, 0, 0, 3}) + "hub"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopRunner runner;
        ServerRig rig(runner, serverParams(), c.info);
        UdpPeer peer;
        peer.sendTo(rig.port, std::string(kClientHeartbeat, 3));
        const auto handshake = rig.next(peer);
        ASSERT_TRUE(handshake);
        ASSERT_EQ(handshake->size(), 11 + c.expectedTail.size());
        EXPECT_EQ((*handshake)[0], 0x70);
        EXPECT_EQ((*handshake)[9], 0x00);
        EXPECT_EQ((*handshake)[10], 0x63);
        EXPECT_EQ(handshake->substr(11), c.expectedTail);
        EXPECT_EQ(rig.server.sessionCount(), 1u);
        EXPECT_EQ(rig.server.connectedCount(), 0u) << "connected only by the reply";
    }
}

TEST(SessionServerHandshake, GarbageFromAnEndpointLeavesNoSessionAndItCanConnectLater)
{
    const struct {
        const char* name;
        std::string datagram;
    } kGarbage[] = {
        {"one byte", bytes({0x00})},
        {"two bytes", bytes({0x00, 0x68})},
        {"data first", bytes({0x00, 0x01, 0x44, 0x00, 'x'})},
        {"reply first", bytes({0x00, 0x01, 0x63, 0x01, 0x02, 'h', 'i'})},
        {"reset first", bytes({0x00, 0x00, 0x52})},
        {"heartbeat flagged as a server's", bytes({0x10, 0x01, 0x68})},
        {"unknown flag bits", bytes({0x80, 0x01, 0x68})},
        {"width code without the bytes", bytes({0x03, 0x01, 0x68})},
        {"a server handshake", bytes({0x70, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x63, 2, 0, 0, 0, 0})},
    };
    for (const auto& g : kGarbage) {
        SCOPED_TRACE(g.name);
        LoopRunner runner;
        ServerRig rig(runner);
        UdpPeer peer;
        peer.sendTo(rig.port, g.datagram);
        // A heartbeat from the same endpoint after it: its answer is the first datagram
        // the peer sees, and the garbage made no session of its own.
        peer.sendTo(rig.port, std::string(kClientHeartbeat, 3));
        const auto answer = rig.next(peer);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[0], 0x70);
        EXPECT_EQ(rig.server.sessionCount(), 1u);
        EXPECT_TRUE(rig.connected.empty());
        EXPECT_TRUE(rig.messages.empty());
    }
}

TEST(SessionServerHandshake, SpoofedSendersCannotFillTheServer)
{
    LoopRunner runner;
    SERVER_CONNECT_PARAMS params = serverParams(20, 60000);
    params.max_sessions = 4;
    ServerRig rig(runner, params);
    // Garbage from many endpoints makes no sessions at all.
    std::vector<std::unique_ptr<UdpPeer>> peers;
    for (int i = 0; i < 50; ++i) {
        peers.push_back(std::make_unique<UdpPeer>());
        peers.back()->sendTo(rig.port, bytes({0x00, 0x01, 0x44, 0x00, 'x'}));
    }
    UdpPeer barrier;
    barrier.sendTo(rig.port, std::string(kClientHeartbeat, 3));
    ASSERT_TRUE(rig.next(barrier));
    EXPECT_EQ(rig.server.sessionCount(), 1u);
    // Heartbeats from more endpoints than the limit: the rest are not answered.
    for (auto& peer : peers) peer->sendTo(rig.port, std::string(kClientHeartbeat, 3));
    // The barrier's session is still waiting for its reply, so its heartbeat brings the
    // handshake again, after every heartbeat above has been dealt with.
    barrier.sendTo(rig.port, std::string(kClientHeartbeat, 3));
    ASSERT_TRUE(rig.next(barrier));
    int answered = 0;
    for (auto& peer : peers) answered += peer->receive(0ms).has_value() ? 1 : 0;
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(rig.server.sessionCount(), 4u);
}

TEST(SessionServerHandshake, AHeartbeatBeforeTheReplyGetsTheHandshakeAgain)
{
    LoopRunner runner;
    ServerRig rig(runner);
    UdpPeer peer;
    peer.sendTo(rig.port, std::string(kClientHeartbeat, 3));
    const auto first = rig.next(peer);
    ASSERT_TRUE(first);
    peer.sendTo(rig.port, bytes({0x00, 0x02, 0x68})); // the handshake was "lost"
    const auto second = rig.next(peer);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first) << "the same session's handshake";
    EXPECT_EQ(rig.server.sessionCount(), 1u);
}

TEST(SessionServerHandshake, RepliesOfEveryShapeConnectOrAreDropped)
{
    const struct {
        const char* name;
        std::string reply;
        bool isConnected;
        std::string info;
    } kCases[] = {
        {"with info", bytes({0x00, 0x02, 0x63, 0x01, 0x03}) + "abc", true, "abc"},
        {"without info", bytes({0x00, 0x02, 0x63, 0x00}), true, ""},
        {"wide tag form", bytes({0x04, 0x02, 0x63, 0x00, 0x01, 0x01}) + "z", true, "z"},
        {"no info flags", bytes({0x00, 0x02, 0x63}), false, ""},
        {"info shorter than its length", bytes({0x00, 0x02, 0x63, 0x01, 0x09}) + "ab", false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopRunner runner;
        ServerRig rig(runner);
        UdpPeer peer;
        peer.sendTo(rig.port, std::string(kClientHeartbeat, 3));
        ASSERT_TRUE(rig.next(peer));
        peer.sendTo(rig.port, c.reply);
        // A second heartbeat as a barrier: before connection it brings the handshake
        // again; once connected it brings nothing, and the connection brings an 'H'.
        peer.sendTo(rig.port, bytes({0x00, 0x03, 0x68}));
        const auto answer = rig.next(peer);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[0] == 0x70, !c.isConnected);
        EXPECT_EQ(rig.connected.size(), c.isConnected ? 1u : 0u);
        if (c.isConnected) {
            EXPECT_EQ(rig.infos[0], c.info);
        }
    }
}

TEST(SessionServerHandshake, ARepeatedReplyConnectsOnceAndKeepsTheNewInfo)
{
    LoopRunner runner;
    ServerRig rig(runner, serverParams(60000));
    UdpPeer peer;
    rig.connect(peer, "one");
    ASSERT_TRUE(rig.next(peer)); // the first heartbeat
    peer.sendTo(rig.port, bytes({0x00, 0x02, 0x63, 0x01, 0x03}) + "two");
    const auto beat = rig.next(peer);
    ASSERT_TRUE(beat) << "a heartbeat answers the repeated reply";
    EXPECT_EQ((*beat)[2], 0x48);
    EXPECT_EQ(rig.connected.size(), 1u);
    EXPECT_EQ(rig.server.connectedClients().at(0).info(), "two");
}

TEST(SessionServerHeartbeat, TheFirstConnectionStartsHeartbeatsAndALaterOneGetsOneAtOnce)
{
    LoopRunner runner;
    ServerRig rig(runner, serverParams(60000)); // no tick but the first during the test
    UdpPeer first, second;
    rig.connect(first);
    const auto firstBeat = rig.next(first);
    ASSERT_TRUE(firstBeat);
    EXPECT_EQ(*firstBeat, bytes({0x10, 0x02, 0x48})) << "at once, with a new frame number";
    rig.connect(second);
    const auto secondBeat = rig.next(second);
    ASSERT_TRUE(secondBeat);
    EXPECT_EQ(*secondBeat, bytes({0x10, 0x02, 0x48})) << "the current frame number, unchanged";
    EXPECT_EQ(rig.server.frameCounter().current(), 2u);
    EXPECT_FALSE(rig.next(first, 20ms)) << "the first client got nothing more";
}

TEST(SessionServerReset, AResetDisconnectsOnceAndForgetsTheSession)
{
    LoopRunner runner;
    ServerRig rig(runner);
    UdpPeer peer;
    rig.connect(peer, "abc");
    EXPECT_EQ(rig.infos, std::vector<std::string>{"abc"});
    const std::string reset = bytes({0x00, 0x00, 0x52});
    peer.sendTo(rig.port, reset);
    peer.sendTo(rig.port, reset);
    peer.sendTo(rig.port, reset);
    ASSERT_TRUE(runner.runUntil([&] { return rig.removed.size() == 1; }));
    UdpPeer barrier;
    barrier.sendTo(rig.port, std::string(kClientHeartbeat, 3));
    ASSERT_TRUE(rig.next(barrier));
    EXPECT_EQ(rig.disconnected, rig.connected);
    EXPECT_EQ(rig.removed, rig.connected);
    EXPECT_EQ(rig.server.connectedCount(), 0u);
    EXPECT_EQ(rig.server.sessionCount(), 1u) << "the barrier's only";
    // The same endpoint starts over with a fresh handshake and a new identity.
    peer.sendTo(rig.port, std::string(kClientHeartbeat, 3));
    const auto handshake = rig.nextWithTag(peer, 0x63, 10);
    ASSERT_TRUE(handshake);
    EXPECT_NE((*handshake)[1], static_cast<char>(rig.connected[0]));
}

TEST(SessionServerClose, EveryConnectedClientGetsThreeResetsFromTheSecondSocket)
{
    LoopRunner runner;
    auto rig = std::make_unique<ServerRig>(runner, serverParams(60000));
    UdpPeer first, second;
    rig->connect(first);
    rig->connect(second);
    ASSERT_TRUE(rig->next(first));  // the first heartbeat
    ASSERT_TRUE(rig->next(second)); // the one at connection
    const uint16_t secondPort = rig->server.secondEndpoint().port();
    ASSERT_NE(secondPort, rig->port);
    rig->server.close();
    std::vector<std::pair<std::string, uint16_t>> toFirst, toSecond;
    ASSERT_TRUE(runner.runUntil([&] {
        while (const auto d = first.receiveWithSender(0ms)) toFirst.push_back(*d);
        while (const auto d = second.receiveWithSender(0ms)) toSecond.push_back(*d);
        return toFirst.size() >= 3 && toSecond.size() >= 3;
    }));
    for (const auto* received : {&toFirst, &toSecond}) {
        ASSERT_EQ(received->size(), 3u);
        for (const auto& reset : *received) {
            EXPECT_EQ(reset.first, bytes({0x10, 0x00, 0x52}));
            EXPECT_EQ(reset.second, secondPort);
        }
    }
    runner.runUntil([] { return false; }, 1ms); // the sockets finish closing
    EXPECT_FALSE(first.receive(0ms)) << "three, no more";
    EXPECT_FALSE(second.receive(0ms)) << "three, no more";
    EXPECT_EQ(rig->removed.size(), 2u);
    EXPECT_TRUE(rig->disconnected.empty());
    rig.reset();
}

TEST(SessionServerLoss, ASilentClientIsLostAndCanConnectAgain)
{
    LoopRunner runner;
    ServerRig rig(runner, serverParams(10, 100));
    UdpPeer peer;
    rig.connect(peer);
    ASSERT_TRUE(runner.runUntil([&] { return !rig.lost.empty(); }, 3s));
    EXPECT_EQ(rig.lost, rig.connected);
    EXPECT_EQ(rig.removed, rig.connected);
    EXPECT_EQ(rig.server.sessionCount(), 0u);
    EXPECT_TRUE(rig.disconnected.empty());
    while (peer.receive(0ms)) {
    }
    rig.connect(peer);
    EXPECT_EQ(rig.connected.size(), 2u);
    EXPECT_NE(rig.connected[1], rig.connected[0]);
}

TEST(SessionServerLoss, AHalfMadeSessionExpiresWithoutAReport)
{
    LoopRunner runner;
    ServerRig rig(runner, serverParams(10, 50));
    UdpPeer peer;
    peer.sendTo(rig.port, std::string(kClientHeartbeat, 3));
    ASSERT_TRUE(rig.next(peer));
    ASSERT_TRUE(runner.runUntil([&] { return rig.server.sessionCount() == 0; }, 3s));
    EXPECT_TRUE(rig.lost.empty());
    EXPECT_EQ(rig.removed.size(), 1u);
}

// A plain socket playing the server towards a client engine.
struct FakeServer {
    explicit FakeServer(LoopRunner& runner) : rig(runner), params(clientParams(peer.port())) {}

    // The client's port, from its first heartbeat.
    uint16_t awaitHeartbeat()
    {
        std::optional<std::pair<std::string, uint16_t>> got;
        rig.runUntil([&] {
            if (!got) got = peer.receiveWithSender(0ms);
            return got.has_value();
        });
        if (!got) return 0;
        EXPECT_EQ(got->first[2], 0x68);
        noteHeartbeat(got->first);
        return got->second;
    }

    // The next datagram that is not a heartbeat; the heartbeats before it are noted.
    std::optional<std::string> nextReply()
    {
        for (;;) {
            std::optional<std::string> got;
            rig.runUntil([&] {
                if (!got) got = peer.receive(0ms);
                return got.has_value();
            });
            if (!got || (*got)[2] != 0x68) return got;
            noteHeartbeat(*got);
        }
    }

    void noteHeartbeat(const std::string& heartbeat)
    {
        if (heartbeat.size() == 3) lastHeartbeatCounter = static_cast<uint8_t>(heartbeat[1]);
    }

    LoopRunner& rig;
    UdpPeer peer;
    CLIENT_CONNECT_PARAMS params;
    // The counter byte of the last client heartbeat received; how many went out before
    // a given moment depends on how the machine schedules the loop.
    std::optional<uint8_t> lastHeartbeatCounter;
};

TEST(SessionClientHandshake, TheReplyCarriesTheInfoAndTheCounter)
{
    LoopRunner runner;
    FakeServer server(runner);
    ClientRig client(runner, server.params, "abc");
    const uint16_t port = server.awaitHeartbeat();
    ASSERT_NE(port, 0);
    server.peer.sendTo(port, bytes({0x70, 7, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x03, 0, 0, 0, 0, 2}) + "ok");
    const auto reply = server.nextReply();
    ASSERT_TRUE(reply);
    // Each heartbeat carries the counter and then moves it on, and the reply carries it
    // as it stands: the number after the last heartbeat's, however many went before.
    ASSERT_TRUE(server.lastHeartbeatCounter);
    const int counter = (*server.lastHeartbeatCounter + 1) & 0xFF;
    EXPECT_EQ(*reply, bytes({0x00, counter, 0x63, 0x01, 0x03}) + "abc") << "the counter after the last heartbeat's";
    EXPECT_TRUE(client.connected.empty()) << "connected by the first server heartbeat";
    server.peer.sendTo(port, bytes({0x10, 0x05, 0x48}));
    ASSERT_TRUE(runner.runUntil([&] { return !client.connected.empty(); }));
    EXPECT_EQ(client.connected, std::vector<std::string>{"ok"});
}

TEST(SessionClientHandshake, MalformedServerDatagramsAreDropped)
{
    const struct {
        const char* name;
        std::string datagram;
    } kGarbage[] = {
        {"handshake without info flags", bytes({0x70, 7, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63})},
        {"handshake with info past its end", bytes({0x70, 7, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x01, 40, 'x'})},
        {"handshake byte 10 not 'c'", bytes({0x70, 7, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x64, 0x02, 0, 0, 0, 0})},
        {"data from a client", bytes({0x00, 0x05, 0x44, 0x00, 'c'})},
        {"data with unknown flag bits", bytes({0x18, 0x05, 0x44, 0x00, 'u'})},
        {"data with only half a frame number", bytes({0x13, 0x05, 0x44})},
        {"just flags", bytes({0x10})},
    };
    for (const auto& g : kGarbage) {
        SCOPED_TRACE(g.name);
        LoopRunner runner;
        FakeServer server(runner);
        ClientRig client(runner, server.params);
        const uint16_t port = server.awaitHeartbeat();
        server.peer.sendTo(port, g.datagram);
        server.peer.sendTo(port, bytes({0x70, 7, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x63, 0x02, 0, 0, 0, 0}));
        server.peer.sendTo(port, bytes({0x10, 0x05, 0x44, 0x00, 'v'}));
        ASSERT_TRUE(runner.runUntil([&] { return !client.messages.empty(); }));
        EXPECT_EQ(client.messages, std::vector<std::string>{"v"});
        ASSERT_TRUE(server.nextReply()) << "the valid handshake's reply";
        int replies = 1;
        while (const auto more = server.peer.receive(0ms)) replies += (*more)[2] == 0x63 ? 1 : 0;
        EXPECT_EQ(replies, 1) << "no reply to the malformed handshake";
    }
}

TEST(SessionClientLoss, ASilentServerIsLostAndAResetDisconnects)
{
    LoopRunner runner;
    FakeServer server(runner);
    server.params.loss_timeout_ms = 100;
    server.params.heartbeat_interval_ms = 10;
    ClientRig client(runner, server.params);
    const uint16_t port = server.awaitHeartbeat();
    server.peer.sendTo(port, bytes({0x10, 0x05, 0x48}));
    ASSERT_TRUE(runner.runUntil([&] { return client.connected.size() == 1; }));
    ASSERT_TRUE(runner.runUntil([&] { return client.lost == 1; }, 3s));
    EXPECT_FALSE(client.client.isConnected());
    // Heartbeats go on; the server's next heartbeat connects again, and its reset ends it.
    // The three go before the loop runs, so the client reads them in one turn and cannot
    // lose the server between the heartbeat and the reset, however late the loop runs.
    server.peer.sendTo(port, bytes({0x10, 0x06, 0x48}));
    server.peer.sendTo(port, bytes({0x10, 0x00, 0x52}));
    server.peer.sendTo(port, bytes({0x10, 0x00, 0x52}));
    ASSERT_TRUE(runner.runUntil([&] { return client.disconnected == 1; }));
    EXPECT_EQ(client.connected.size(), 2u);
    EXPECT_EQ(client.lost, 1);
}

TEST(SessionEngines, ConnectWithInfoBothWaysAndExchangeData)
{
    LoopRunner runner;
    ServerRig server(runner, serverParams(), "srv");
    ClientRig client(runner, clientParams(server.port), "cli");
    ASSERT_TRUE(runner.runUntil([&] { return !client.connected.empty() && !server.connected.empty(); }));
    EXPECT_EQ(client.connected, std::vector<std::string>{"srv"});
    EXPECT_EQ(server.infos, std::vector<std::string>{"cli"});
    const std::string up = "to the server", down = "to the client";
    ASSERT_TRUE(client.client.send(client.client.package(up.data(), up.size())));
    ASSERT_TRUE(server.server.send(server.server.package(down.data(), down.size())));
    ASSERT_TRUE(runner.runUntil([&] { return !server.messages.empty() && !client.messages.empty(); }));
    EXPECT_EQ(server.messages, std::vector<std::string>{up});
    EXPECT_EQ(client.messages, std::vector<std::string>{down});
    // The client closes: the server hears its reset.
    client.client.close();
    ASSERT_TRUE(runner.runUntil([&] { return server.disconnected.size() == 1; }));
    EXPECT_EQ(server.server.sessionCount(), 0u);
}

// The server's frame numbers grow with every heartbeat and data packet; clients must keep
// hearing it, and new ones connecting, whatever the width.
TEST(SessionEngines, ClientsFollowTheServerPastEveryFrameNumberWidth)
{
    const struct {
        const char* name;
        uint64_t counter;
    } kCases[] = {
        {"one-byte numbers run out", 255},
        {"two-byte numbers run out", 0xFFFF},
        {"four-byte numbers run out", 0xFFFFFFFF},
        {"six-byte numbers wrap", kMaxFrameNumber},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopRunner runner;
        ServerRig server(runner, serverParams(10, 2000));
        const uint64_t start = c.counter - 3;
        if (c.counter == 255) {
            while (server.server.frameCounter().current() < start) server.server.generateFrameNumber();
        } else {
            server.server.frameCounter() = FrameCounter(start);
        }
        ClientRig early(runner, clientParams(server.port, 10, 2000));
        ASSERT_TRUE(runner.runUntil([&] { return early.connected.size() == 1; }));
        // Heartbeats carry the counter across the boundary while `early` stays connected.
        ASSERT_TRUE(runner.runUntil(
            [&] {
                const uint64_t now = server.server.frameCounter().current();
                return now > c.counter || now < start;
            },
            3s));
        ClientRig late(runner, clientParams(server.port, 10, 2000));
        ASSERT_TRUE(runner.runUntil([&] { return late.connected.size() == 1; })) << "a client connecting later";
        const std::string text = "after the boundary";
        ASSERT_TRUE(server.server.send(server.server.package(text.data(), text.size())));
        ASSERT_TRUE(runner.runUntil([&] { return early.messages.size() == 1 && late.messages.size() == 1; }));
        EXPECT_EQ(early.messages[0], text);
        EXPECT_EQ(late.lost + early.lost, 0);
    }
}

TEST(SessionEngines, BadAddressesAndTakenPortsAreReportedAsErrors)
{
    LoopRunner runner;
    {
        Client client;
        client.init(runner.loop);
        CLIENT_CONNECT_PARAMS params = clientParams(9);
        std::strcpy(params.server_address, "300.1.1.1");
        try {
            client.open(params);
            ADD_FAILURE() << "opened";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::invalid_argument);
        }
        client.close();
    }
    {
        UdpPeer taken;
        Server server;
        server.init(runner.loop);
        SERVER_CONNECT_PARAMS params = serverParams();
        params.command_port = taken.port();
        try {
            server.open(params);
            ADD_FAILURE() << "opened";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::address_in_use);
        }
        server.close();
    }
    runner.runUntil([] { return false; }, 1ms);
}

} // namespace
} // namespace zozud::protocol
