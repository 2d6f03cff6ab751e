// The session protocol's facades over real loopback sockets, called from several threads
// at once: connection with info texts both ways, messages of one and many parts in both
// directions, broadcasts and targeted sends, disconnection and loss, and opening with a
// bad address, a taken port or twice, which must report and never leave a caller waiting.
#include "zozud/zozud.h"

#include "testkit/loopback.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zozud {
namespace {

using namespace std::chrono_literals;
using Tavelin::test::UdpPeer;
using Tavelin::test::WaitUntil;

// Copies every byte of the buffer, zero bytes included, so each log keeps its own text of each
// message.
std::string facadeText(const Buffer& buffer) { return std::string(buffer.data(), buffer.size()); }

// Builds a text whose characters cycle through 23 values starting at the seed, so a long message
// is not one repeated byte. With seed 'a', the characters run 'a' to 'w' and then start again at
// 'a'.
std::string pattern(std::size_t size, char seed)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 23);
    return text;
}

// Uses the loopback address, heartbeats every 50 ms and a 5000 ms loss timeout. A live peer
// therefore stays well inside its loss limit for the length of a test, which the closing checks
// that nothing was lost depend on.
SERVER_CONNECT_PARAMS serverParams()
{
    SERVER_CONNECT_PARAMS params;
    std::strcpy(params.local_address, "127.0.0.1");
    params.heartbeat_interval_ms = 50;
    params.loss_timeout_ms = 5000;
    return params;
}

// Aims the client at a server on the loopback address at the given port, with the same heartbeat
// and loss timings as serverParams.
CLIENT_CONNECT_PARAMS clientParams(uint16_t port)
{
    CLIENT_CONNECT_PARAMS params;
    params.server_port = port;
    std::strcpy(params.local_address, "127.0.0.1");
    std::strcpy(params.server_address, "127.0.0.1");
    params.heartbeat_interval_ms = 50;
    params.loss_timeout_ms = 5000;
    return params;
}

// What a server facade reported, readable from the test thread.
struct ServerLog {
    // Every callback takes the mutex, since the facade may call them off the test thread. The
    // lambdas capture this, so the log must outlive the facade; that is why each test declares its
    // log before the facade it watches.
    Server::AsyncObserver observer()
    {
        Server::AsyncObserver o;
        o.setClientConnectedCallback([this](ClientRef c) { add(connected, c); })
            .setClientDisconnectedCallback([this](ClientRef c) { add(disconnected, c); })
            .setClientLostCallback([this](ClientRef c) { add(lost, c); })
            .setMessageArrivedCallback([this](const Buffer& m, ClientRef c) {
                std::lock_guard<std::mutex> lock(mutex);
                // Messages are filed by the sender's info text, so two clients with the same info
                // would share one list. The tests give each client a distinct info.
                messages[c.info()].push_back(facadeText(m));
            })
            .setErrorOccurredCallback([this](std::error_code e) {
                std::lock_guard<std::mutex> lock(mutex);
                errors.push_back(e);
            });
        return o;
    }
    void add(std::vector<ClientRef>& list, const ClientRef& c)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(c);
    }
    // Runs f while holding the mutex and returns its result by value, so a size or copy is taken
    // without racing the callbacks.
    template <class F>
    auto read(F&& f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return f();
    }

    std::mutex mutex;
    std::vector<ClientRef> connected, disconnected, lost;
    std::map<std::string, std::vector<std::string>> messages; // by the client's info
    std::vector<std::error_code> errors;
};

// Works like ServerLog but for a client facade. The two counters are atomics, so tests can poll
// them with load() without taking the mutex.
struct ClientLog {
    Client::AsyncObserver observer()
    {
        Client::AsyncObserver o;
        o.setConnectedServerCallback([this](const std::string& info) {
             std::lock_guard<std::mutex> lock(mutex);
             serverInfos.push_back(info);
         })
            .setServerDisconnectedCallback([this] { ++disconnected; })
            .setServerLostCallback([this] { ++lost; })
            .setMessageArriveCallback([this](const Buffer& m) {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(facadeText(m));
            })
            .setErrorOccurredCallback([this](std::error_code e) {
                std::lock_guard<std::mutex> lock(mutex);
                errors.push_back(e);
            });
        return o;
    }
    template <class F>
    auto read(F&& f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return f();
    }

    std::mutex mutex;
    std::vector<std::string> serverInfos, messages;
    std::vector<std::error_code> errors;
    std::atomic<int> disconnected{0}, lost{0};
};

TEST(SessionFacades, TwoClientsExchangeMessagesWithTheServerFromSeveralThreads)
{
    ServerLog serverLog;
    Server server;
    server.setInfo("server-info", 11);
    ASSERT_TRUE(server.open(serverParams(), serverLog.observer()));
    // Both clients are aimed at whatever port the opened server reports here.
    const auto local = server.localEndpoint();
    ASSERT_TRUE(local);

    ClientLog logA, logB;
    Client a, b;
    a.setInfo("A", 1);
    b.setInfo("B", 1);
    ASSERT_TRUE(a.open(clientParams(local->port()), logA.observer()));
    ASSERT_TRUE(b.open(clientParams(local->port()), logB.observer()));
    // Waits for both sides of both handshakes: the server must list two connected clients, and
    // each client must have received the server's info.
    ASSERT_TRUE(WaitUntil([&] { return serverLog.read([&] { return serverLog.connected.size(); }) == 2; }, 5s));
    ASSERT_TRUE(WaitUntil([&] { return logA.read([&] { return logA.serverInfos.size(); }) == 1; }, 5s));
    ASSERT_TRUE(WaitUntil([&] { return logB.read([&] { return logB.serverInfos.size(); }) == 1; }, 5s));
    // The text given to setInfo is what clients receive; 11 is the length of "server-info".
    EXPECT_EQ(logA.serverInfos[0], "server-info");

    // The server's view of each client: address, port, info.
    const std::vector<ClientRef> clients = server.clients();
    ASSERT_EQ(clients.size(), 2u);
    std::map<std::string, ClientRef> byInfo;
    for (const ClientRef& c : clients) {
        EXPECT_EQ(c.address(), "127.0.0.1");
        byInfo[c.info()] = c;
    }
    ASSERT_EQ(byInfo.count("A"), 1u);
    // The port the server records for A is A's own local port, which ties the server-side
    // ClientRef to A's real socket.
    EXPECT_EQ(byInfo["A"].port(), a.localEndpoint()->port());
    // Distinct clients compare unequal. byInfo is used later to address A alone.
    EXPECT_NE(byInfo["A"], byInfo["B"]);

    // Each client sends from two threads, the server broadcasts from two threads and
    // sends to A alone from a fifth, all at once. Long messages travel in parts.
    const std::string longUp = pattern(20000, 'a'), longDown = pattern(9000, 'k');
    // Every sending thread is started before any is joined, so sends on the same facade run
    // concurrently.
    std::vector<std::thread> threads;
    for (Client* client : {&a, &b}) {
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([client, t] {
                for (int i = 0; i < 10; ++i) client->send(Buffer("up " + std::to_string(t) + "-" + std::to_string(i)));
            });
        }
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&server, t] {
            for (int i = 0; i < 10; ++i) server.send(Buffer("all " + std::to_string(t) + "-" + std::to_string(i)));
        });
    }
    // byInfo is captured by reference, but its entry for A already exists, so operator[] inserts
    // nothing while other threads run.
    threads.emplace_back([&] { server.send(Buffer("only A"), byInfo["A"]); });
    for (auto& thread : threads) thread.join();
    // The long messages go out only after the join, each from the test thread alone.
    ASSERT_TRUE(a.send(Buffer(longUp)));
    ASSERT_TRUE(server.send(Buffer(longDown)));

    ASSERT_TRUE(WaitUntil(
        [&] {
            // Each client sends 2 threads × 10 = 20 short messages, and A also sends longUp. A's
            // list therefore holds 21 and B's 20, 41 in all.
            return serverLog.read([&] { return serverLog.messages["A"].size() + serverLog.messages["B"].size(); }) ==
                   41u;
        },
        5s));
    // A receives 2 × 10 broadcasts, "only A" and longDown, 22 in all. B receives the same less
    // "only A", 21.
    ASSERT_TRUE(WaitUntil([&] { return logA.read([&] { return logA.messages.size(); }) == 22u; }, 5s));
    ASSERT_TRUE(WaitUntil([&] { return logB.read([&] { return logB.messages.size(); }) == 21u; }, 5s));
    const std::set<std::string> upFromA(serverLog.messages["A"].begin(), serverLog.messages["A"].end());
    // Twenty-one distinct texts from A means its 20 numbered sends and longUp all arrived.
    EXPECT_EQ(upFromA.size(), 21u);
    EXPECT_EQ(upFromA.count("up 1-9"), 1u);
    // longUp matching byte for byte shows its parts were joined back in the right order.
    EXPECT_EQ(upFromA.count(longUp), 1u);
    const std::set<std::string> downToA(logA.messages.begin(), logA.messages.end());
    const std::set<std::string> downToB(logB.messages.begin(), logB.messages.end());
    EXPECT_EQ(downToA.count("only A"), 1u);
    EXPECT_EQ(downToB.count("only A"), 0u);
    EXPECT_EQ(downToA.count(longDown), 1u);
    EXPECT_EQ(downToB.count(longDown), 1u);
    EXPECT_EQ(downToB.count("all 0-9"), 1u);

    // A closes: the server hears its reset once and forgets it.
    ASSERT_TRUE(a.close());
    // After A has been closed and waited for, the server's side of the reset is polled.
    a.wait();
    ASSERT_TRUE(WaitUntil([&] { return serverLog.read([&] { return serverLog.disconnected.size(); }) == 1; }));
    // The reported ClientRef equals the one taken from server.clients() before A left.
    EXPECT_EQ(serverLog.disconnected[0], byInfo["A"]);
    EXPECT_EQ(serverLog.disconnected[0].info(), "A") << "still readable after it has gone";
    // The server's client list may shrink after the disconnect callback has run, hence the
    // separate poll.
    ASSERT_TRUE(WaitUntil([&] { return server.clients().size() == 1; }));
    EXPECT_FALSE(a.send(Buffer("late"))) << "a closed client sends nothing";

    // The server closes: B hears its reset.
    ASSERT_TRUE(server.close());
    server.wait();
    // B counts the server's reset as a disconnection, not as a loss.
    ASSERT_TRUE(WaitUntil([&] { return logB.disconnected.load() == 1; }));
    // A closed itself, so it hears no reset from the server. With 5000 ms timeouts, nobody is
    // reported lost.
    EXPECT_EQ(logA.disconnected.load() + logA.lost.load() + logB.lost.load(), 0);
    EXPECT_TRUE(serverLog.lost.empty());
}

TEST(SessionFacades, ASilentServerIsReportedLost)
{
    // A bare UDP socket plays the server's part: it sends one datagram and then stays silent.
    UdpPeer fakeServer;
    ClientLog log;
    Client client;
    CLIENT_CONNECT_PARAMS params = clientParams(fakeServer.port());
    // The short timings make the loss report come about 100 ms into the silence rather than after
    // 5000 ms.
    params.heartbeat_interval_ms = 10;
    params.loss_timeout_ms = 100;
    ASSERT_TRUE(client.open(params, log.observer()));
    const uint16_t clientPort = client.localEndpoint()->port();
    // Sends one hand-built server datagram to the client's own port. The next wait shows the
    // client takes it as the server's greeting, since serverInfos gets one entry.
    fakeServer.sendTo(clientPort, std::string("\x10\x01\x48", 3));
    ASSERT_TRUE(WaitUntil([&] { return log.read([&] { return log.serverInfos.size(); }) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return log.lost.load() == 1; }, 5s));
    // Silence is reported as loss, not as a disconnection.
    EXPECT_EQ(log.disconnected.load(), 0);
}

TEST(SessionFacades, FailuresToOpenAreReportedAndNoCallWaits)
{
    // Each case gives an address and the error the server must report. The port case uses a valid
    // address together with a port already held by another socket.
    const struct {
        const char* name;
        const char* address;
        bool isPortTaken;
        std::errc expected;
    } kCases[] = {
        {"not an address", "localhost", false, std::errc::invalid_argument},
        {"not IPv4", "300.0.0.1", false, std::errc::invalid_argument},
        {"leading zeros", "127.0.0.01", false, std::errc::invalid_argument},
        {"no terminating zero", "127.000.000.0001", false, std::errc::invalid_argument},
        {"port in use", "127.0.0.1", true, std::errc::address_in_use},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh socket holds a port on every pass, but its port is used only when isPortTaken
        // sets it as command_port.
        UdpPeer taken;
        SERVER_CONNECT_PARAMS params = serverParams();
        // Copies at most the array's size, and the zero terminator is written only when the text
        // is shorter than the array. A text as long as the array is therefore left unterminated,
        // which the "no terminating zero" case relies on.
        std::memcpy(params.local_address, c.address, std::min(sizeof params.local_address, std::strlen(c.address)));
        if (std::strlen(c.address) < sizeof params.local_address) params.local_address[std::strlen(c.address)] = 0;
        if (c.isPortTaken) params.command_port = taken.port();
        ServerLog log;
        Server server;
        // open still returns true for a bad address or a taken port; the failure arrives through
        // the observer's error callback instead.
        ASSERT_TRUE(server.open(params, log.observer()));
        EXPECT_FALSE(server.localEndpoint());
        // Read without waiting, so the error must already be logged once open and localEndpoint
        // have returned.
        ASSERT_EQ(log.errors.size(), 1u) << "reported before the waiting calls return";
        EXPECT_EQ(log.errors[0], c.expected);
        EXPECT_FALSE(server.send(Buffer("x")));
        // close reports false because nothing is left running, and the wait that follows returns
        // without blocking.
        EXPECT_FALSE(server.close());
        server.wait();
        // Once its thread has ended the facade opens again.
        ASSERT_TRUE(server.open(serverParams()));
        EXPECT_TRUE(server.localEndpoint());
    }
    // The client side of a bad address.
    ClientLog log;
    Client client;
    // The port does not matter here; the bad server address "1.2.3" is what produces the error.
    CLIENT_CONNECT_PARAMS params = clientParams(9);
    std::strcpy(params.server_address, "1.2.3");
    ASSERT_TRUE(client.open(params, log.observer()));
    EXPECT_FALSE(client.localEndpoint());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], std::errc::invalid_argument);
    EXPECT_FALSE(client.send(Buffer("x")));
}

TEST(SessionFacades, ASecondOpenIsRefusedAndCallsBeforeOpenReturnAtOnce)
{
    // A client that was never opened refuses send and close, reports no endpoint, and returns from
    // wait at once.
    Client client;
    EXPECT_FALSE(client.send(Buffer("x")));
    EXPECT_FALSE(client.close());
    EXPECT_FALSE(client.localEndpoint());
    client.wait();
    Server server;
    EXPECT_FALSE(server.send(Buffer("x")));
    EXPECT_TRUE(server.clients().empty());

    ASSERT_TRUE(server.open(serverParams()));
    // A second open while the first is still running is refused, for the server here and for the
    // client below.
    EXPECT_FALSE(server.open(serverParams())) << "still running";
    ASSERT_TRUE(server.localEndpoint());
    ASSERT_TRUE(client.open(clientParams(server.localEndpoint()->port())));
    EXPECT_FALSE(client.open(clientParams(server.localEndpoint()->port())));
    // kMaxMessageBytes is the largest message send accepts: one byte more is refused at the call,
    // and the exact size is taken.
    EXPECT_FALSE(client.send(Buffer(std::string(protocol::kMaxMessageBytes + 1, 'x')))) << "too long";
    EXPECT_TRUE(client.send(Buffer(std::string(protocol::kMaxMessageBytes, 'x'))));
}

} // namespace
} // namespace zozud
