// The transport socket over real loopback sockets: receiving datagrams, bind failures,
// addresses, posting in both modes, TCP retry and reconnection, and ending the network
// thread however the socket goes away.
#include "application/socket.h"

#include "testkit/loopback.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tavelin {
namespace {

using namespace std::chrono_literals;
using test::TcpListener;
using test::UdpPeer;
using test::WaitUntil;

zozud::Buffer bytes(const std::string& text) { return zozud::Buffer(text); }

// Collects what a socket reports. Declare it before the socket: the socket's callbacks
// point into it until the socket is gone.
class Recorder {
public:
    using Clock = std::chrono::steady_clock;

    void attach(Socket& socket)
    {
        socket.setReceiver([this](const zozud::Buffer& data) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.emplace_back(data.data(), data.size());
        });
        socket.setErrorCallback([this](ETVLError error) {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.push_back(error);
            errorTimes_.push_back(Clock::now());
        });
    }

    Socket::Completion completion()
    {
        return [this](ETVLError result) {
            std::lock_guard<std::mutex> lock(mutex_);
            completions_.push_back(result);
            completionThreads_.push_back(std::this_thread::get_id());
        };
    }

    std::vector<std::string> received() const { return locked(received_); }
    std::vector<ETVLError> errors() const { return locked(errors_); }
    std::vector<Clock::time_point> errorTimes() const { return locked(errorTimes_); }
    std::vector<ETVLError> completions() const { return locked(completions_); }
    std::vector<std::thread::id> completionThreads() const { return locked(completionThreads_); }

    // The number of errors equal to `error` reported so far.
    std::size_t count(ETVLError error) const
    {
        std::size_t n = 0;
        for (ETVLError e : errors()) n += e == error ? 1 : 0;
        return n;
    }

private:
    template <class T>
    T locked(const T& field) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return field;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<ETVLError> errors_;
    std::vector<Clock::time_point> errorTimes_;
    std::vector<ETVLError> completions_;
    std::vector<std::thread::id> completionThreads_;
};

uint16_t waitForBoundPort(const Socket& socket)
{
    WaitUntil([&] { return socket.localPort() != 0; });
    return socket.localPort();
}

TEST(SocketUdp, ReceivesEveryDatagramWholeFromAnySender)
{
    Recorder recorder;
    Socket socket;
    recorder.attach(socket);
    socket.openUdp("127.0.0.1", 0);
    const uint16_t port = waitForBoundPort(socket);
    ASSERT_NE(port, 0);

    const std::string large(1400, 'x');
    UdpPeer first;
    UdpPeer second;
    first.sendTo(port, "one");
    second.sendTo(port, large);
    first.sendTo(port, "three");

    ASSERT_TRUE(WaitUntil([&] { return recorder.received().size() == 3; }));
    EXPECT_EQ(recorder.received(), (std::vector<std::string>{"one", large, "three"}));
    EXPECT_TRUE(recorder.errors().empty());
    EXPECT_TRUE(socket.isRunning());
}

// The receive block is lent to the system again for the next datagram or read unless a
// receiver kept what it was handed. A receiver that keeps some views (and reads them
// only later) and lets others go must find every kept view still holding its own bytes,
// also when the datagrams after it came in the same batch.
class KeepingReceiver {
public:
    // Keeps the view of every delivery whose first byte is 'k'; records every one as text.
    void attach(Socket& socket)
    {
        socket.setReceiver([this](const zozud::Buffer& data) {
            // The first delivery waits until the test has sent the rest, so that they
            // queue up in the system and arrive together.
            if (first_.exchange(false)) WaitUntil([&] { return release_.load(); });
            std::lock_guard<std::mutex> lock(mutex_);
            text_.emplace_back(data.data(), data.size());
            if (data.size() > 0 && data.data()[0] == 'k') kept_.push_back(data);
        });
    }
    void release() { release_ = true; }
    std::vector<std::string> text() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // The kept views as they read now.
    std::vector<std::string> keptNow() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> now;
        for (const zozud::Buffer& view : kept_) now.emplace_back(view.data(), view.size());
        return now;
    }

private:
    std::atomic<bool> first_{true};
    std::atomic<bool> release_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> text_;
    std::vector<zozud::Buffer> kept_;
};

// Kept and dropped payloads of various lengths, each distinct.
std::vector<std::string> keptAndDroppedPayloads()
{
    std::vector<std::string> payloads;
    for (int i = 0; i < 40; ++i) {
        const bool keep = i % 7 < 3; // runs of kept and of dropped ones
        std::string payload(static_cast<std::size_t>(5 + (i * 97) % 1500), static_cast<char>('a' + i % 20));
        payload[0] = keep ? 'k' : 'd';
        payload += std::to_string(i);
        payloads.push_back(payload);
    }
    return payloads;
}

std::vector<std::string> startingWithK(const std::vector<std::string>& texts)
{
    std::vector<std::string> kept;
    for (const std::string& text : texts)
        if (!text.empty() && text[0] == 'k') kept.push_back(text);
    return kept;
}

TEST(SocketUdp, DatagramsAReceiverKeepsStayWholeWhileLaterOnesArrive)
{
    KeepingReceiver receiver;
    Socket socket;
    receiver.attach(socket);
    socket.openUdp("127.0.0.1", 0);
    const uint16_t port = waitForBoundPort(socket);
    ASSERT_NE(port, 0);

    const std::vector<std::string> payloads = keptAndDroppedPayloads();
    UdpPeer host;
    for (const std::string& payload : payloads) host.sendTo(port, payload);
    receiver.release();

    ASSERT_TRUE(WaitUntil([&] { return receiver.text().size() == payloads.size(); }));
    EXPECT_EQ(receiver.text(), payloads);
    EXPECT_EQ(receiver.keptNow(), startingWithK(payloads));
}

TEST(SocketTcp, ChunksAReceiverKeepsStayWholeWhileLaterOnesArrive)
{
    KeepingReceiver receiver;
    TcpListener server;
    Socket socket;
    receiver.attach(socket);
    socket.openTcp("127.0.0.1", server.port());
    auto connection = server.accept();
    ASSERT_TRUE(connection);

    // One write at a time, each read before the next is written, so each is one chunk.
    const std::vector<std::string> payloads = keptAndDroppedPayloads();
    receiver.release();
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        connection->send(payloads[i]);
        ASSERT_TRUE(WaitUntil([&] { return receiver.text().size() == i + 1; }));
    }
    EXPECT_EQ(receiver.text(), payloads);
    EXPECT_EQ(receiver.keptNow(), startingWithK(payloads));
}

TEST(SocketUdp, PortInUseIsReportedOnceAndTheSocketFinishes)
{
    Recorder recorder;
    UdpPeer holder;
    Socket socket;
    recorder.attach(socket);
    socket.openUdp("127.0.0.1", holder.port());

    ASSERT_TRUE(WaitUntil([&] { return !socket.isRunning(); }));
    EXPECT_EQ(recorder.errors(), std::vector<ETVLError>{TVLError_AddressInUse});
    EXPECT_EQ(socket.localPort(), 0);

    UdpPeer().sendTo(holder.port(), "for the holder");
    EXPECT_EQ(holder.receive(), std::optional<std::string>("for the holder"));
    socket.close();
    socket.close();
    EXPECT_TRUE(recorder.received().empty());
    EXPECT_EQ(recorder.errors().size(), 1u);
}

TEST(SocketOpen, UnusableAddressesAreReportedAndTheSocketFinishes)
{
    struct Case {
        const char* name;
        void (*open)(Socket&);
        ETVLError expected;
    };
    const Case cases[] = {
        // TEST-NET-1 is never an address of this host.
        {"udp on a foreign address", [](Socket& s) { s.openUdp("192.0.2.1", 0); }, TVLError_Unsupported},
        {"udp on a name", [](Socket& s) { s.openUdp("localhost", 0); }, TVLError_BadArgument},
        {"udp on an octet above 255", [](Socket& s) { s.openUdp("127.0.0.256", 0); }, TVLError_BadArgument},
        {"tcp to a name", [](Socket& s) { s.openTcp("host.example", 80); }, TVLError_BadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        Socket socket;
        recorder.attach(socket);
        c.open(socket);
        ASSERT_TRUE(WaitUntil([&] { return !socket.isRunning(); }));
        EXPECT_EQ(recorder.errors(), std::vector<ETVLError>{c.expected});
    }
}

TEST(SocketAddress, ParsesDottedTextAndReadsLeadingZerosAsDecimal)
{
    struct Case {
        const char* text;
        const char* expected; // null: refused
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"07.0.0.1", "7.0.0.1"},
        {"192.168.010.09", "192.168.10.9"},
        {"010.0.0.08", "10.0.0.8"},
        {"256.0.0.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.4 ", nullptr},
        {"0001.2.3.4", nullptr},
        {"a.b.c.d", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = Socket::parseAddress(c.text);
        if (c.expected) {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->to_string(), c.expected);
        } else {
            EXPECT_FALSE(parsed);
        }
    }
    EXPECT_FALSE(Socket::parseAddress(std::string("1.2.3.4\0junk", 12)));
}

TEST(SocketUdp, LeadingZeroAddressesBindAndSend)
{
    Recorder recorder;
    UdpPeer server;
    Socket socket;
    recorder.attach(socket);
    socket.openUdp("127.0.0.01", 0);
    const uint16_t port = waitForBoundPort(socket);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(socket.setUdpServer("127.000.0.1", server.port()));

    server.sendTo(port, "in");
    ASSERT_TRUE(WaitUntil([&] { return recorder.received().size() == 1; }));
    socket.postMessage(bytes("out"), recorder.completion());
    EXPECT_EQ(server.receive(), std::optional<std::string>("out"));
    EXPECT_TRUE(recorder.errors().empty());
}

TEST(SocketPost, UdpMessagesCompleteOnTheNetworkThreadWithTheirOutcome)
{
    Recorder recorder;
    UdpPeer server;
    Socket socket;
    recorder.attach(socket);
    socket.openUdp("127.0.0.1", 0);
    ASSERT_NE(waitForBoundPort(socket), 0);

    // Posted before a server is known: nowhere to go.
    socket.postMessage(bytes("early"), recorder.completion());
    ASSERT_TRUE(WaitUntil([&] { return recorder.completions().size() == 1; }));
    EXPECT_EQ(recorder.completions()[0], TVLError_NoDestination);

    EXPECT_FALSE(socket.setUdpServer("not an address", server.port()));
    ASSERT_TRUE(socket.setUdpServer("127.0.0.1", server.port()));
    zozud::MutableBuffer message;
    message.append("hello", 5);
    socket.postMessage(message, recorder.completion());
    message.append(" again", 6); // regrows into a new block; the posted bytes stay
    EXPECT_EQ(server.receive(), std::optional<std::string>("hello"));
    ASSERT_TRUE(WaitUntil([&] { return recorder.completions().size() == 2; }));
    EXPECT_EQ(recorder.completions()[1], TVLError_None);

    // Port 0 cannot be sent to.
    ASSERT_TRUE(socket.setUdpServer("127.0.0.1", 0));
    socket.postMessage(bytes("lost"), recorder.completion());
    ASSERT_TRUE(WaitUntil([&] { return recorder.completions().size() == 3; }));
    EXPECT_EQ(recorder.completions()[2], TVLError_UdpSendFailed);

    for (std::thread::id id : recorder.completionThreads()) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_TRUE(recorder.errors().empty());
}

TEST(SocketPost, WithoutARunningNetworkThreadCompletesAtOnceWith17)
{
    Recorder recorder;
    Socket never;
    never.postMessage(bytes("nobody"), recorder.completion());
    EXPECT_EQ(recorder.completions(), std::vector<ETVLError>{TVLError_NoDestination});

    Socket closed;
    closed.openUdp("127.0.0.1", 0);
    ASSERT_NE(waitForBoundPort(closed), 0);
    closed.close();
    closed.close();
    ASSERT_TRUE(WaitUntil([&] { return !closed.isRunning(); }));
    closed.postMessage(bytes("too late"), recorder.completion());
    EXPECT_EQ(recorder.completions(), (std::vector<ETVLError>{TVLError_NoDestination, TVLError_NoDestination}));
    EXPECT_EQ(recorder.completionThreads().back(), std::this_thread::get_id());
}

TEST(SocketTcp, ClosedPortIsReportedAboutOncePerSecondUntilAServerAppears)
{
    Recorder recorder;
    const uint16_t port = test::closedTcpPort();
    Socket socket;
    recorder.attach(socket);
    socket.openTcp("127.0.0.1", port);

    ASSERT_TRUE(WaitUntil([&] { return recorder.errors().size() >= 3; }, 6s));
    const auto times = recorder.errorTimes();
    for (std::size_t i = 1; i < times.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]);
        EXPECT_GE(gap, 900ms) << "retry " << i;
        EXPECT_LE(gap, 2500ms) << "retry " << i;
    }
    EXPECT_EQ(recorder.count(TVLError_TcpNotConnected), recorder.errors().size());

    // Nothing to write to: the message fails once, as not connected between attempts or
    // as a failed write if it was queued on an attempt that then failed.
    socket.postMessage(bytes("unsent"), recorder.completion());
    ASSERT_TRUE(WaitUntil([&] { return recorder.completions().size() == 1; }));
    const ETVLError unsent = recorder.completions()[0];
    EXPECT_TRUE(unsent == TVLError_TcpNotConnected || unsent == TVLError_TcpWriteFailed) << unsent;

    // The host starts: the next retry connects without any call by the application.
    TcpListener server(port);
    auto connection = server.accept(3s);
    ASSERT_TRUE(connection);
    connection->send("frame");
    ASSERT_TRUE(WaitUntil([&] { return !recorder.received().empty(); }));
    EXPECT_EQ(recorder.received()[0], "frame");

    socket.postMessage(bytes("request"), recorder.completion());
    EXPECT_EQ(connection->receive(7), "request");
    ASSERT_TRUE(WaitUntil([&] { return recorder.completions().size() == 2; }));
    EXPECT_EQ(recorder.completions()[1], TVLError_None);
}

TEST(SocketTcp, LostConnectionIsReportedAndReestablished)
{
    Recorder recorder;
    auto server = std::make_unique<TcpListener>();
    const uint16_t port = server->port();
    Socket socket;
    recorder.attach(socket);
    socket.openTcp("127.0.0.1", port);

    auto connection = server->accept();
    ASSERT_TRUE(connection);
    connection->send("before");
    ASSERT_TRUE(WaitUntil([&] { return recorder.received().size() == 1; }));
    EXPECT_TRUE(recorder.errors().empty());

    // The host restarts: its connection and its listener go away, then it listens again.
    connection->close();
    server.reset();
    ASSERT_TRUE(WaitUntil([&] { return !recorder.errors().empty(); }));
    EXPECT_EQ(recorder.errors()[0], TVLError_TcpNotConnected);
    server = std::make_unique<TcpListener>(port);

    auto again = server->accept(3s);
    ASSERT_TRUE(again) << "the socket did not reconnect";
    again->send("after");
    ASSERT_TRUE(WaitUntil([&] { return recorder.received().size() == 2; }));
    EXPECT_EQ(recorder.received()[1], "after");

    socket.postMessage(bytes("still here"), recorder.completion());
    EXPECT_EQ(again->receive(10), "still here");
    ASSERT_TRUE(WaitUntil([&] { return recorder.completions().size() == 1; }));
    EXPECT_EQ(recorder.completions()[0], TVLError_None);
    EXPECT_EQ(recorder.count(TVLError_TcpNotConnected), recorder.errors().size());
}

TEST(SocketLifetime, DestroyingAnOpenSocketEndsItsThreadAndFreesItsPort)
{
    Recorder recorder;
    uint16_t udpPort = 0;
    {
        Socket udp;
        recorder.attach(udp);
        udp.openUdp("127.0.0.1", 0);
        udpPort = waitForBoundPort(udp);
        ASSERT_NE(udpPort, 0);
    }
    EXPECT_NO_THROW(UdpPeer{udpPort}) << "the destroyed socket still holds its port";

    const auto start = std::chrono::steady_clock::now();
    {
        Socket tcp; // retrying: its timer is armed when it goes
        recorder.attach(tcp);
        tcp.openTcp("127.0.0.1", test::closedTcpPort());
        ASSERT_TRUE(WaitUntil([&] { return !recorder.errors().empty(); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(SocketLifetime, DroppingTheLastReferenceFromItsOwnReceiverLetsTheThreadFinish)
{
    auto holder = std::make_shared<std::shared_ptr<Socket>>(std::make_shared<Socket>());
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watch = sentinel;
    std::atomic<int> deliveries{0};
    Socket& socket = **holder;
    socket.setReceiver([holder, sentinel = std::move(sentinel), &deliveries](const zozud::Buffer&) {
        ++deliveries;
        holder->reset(); // the socket is destroyed on its own network thread
    });
    socket.openUdp("127.0.0.1", 0);
    const uint16_t port = waitForBoundPort(socket);
    ASSERT_NE(port, 0);
    std::weak_ptr<std::shared_ptr<Socket>> holderWatch = holder;
    holder.reset(); // only the receiver keeps the holder now

    UdpPeer peer;
    peer.sendTo(port, "last");
    peer.sendTo(port, "never delivered");
    // The receiver, and with it the sentinel and the holder, goes when the thread
    // releases the state. Its captures go one after the other (the sentinel before the
    // holder), so the test waits for both rather than reading the second at once.
    ASSERT_TRUE(WaitUntil([&] { return watch.expired() && holderWatch.expired(); }))
        << "the network thread did not finish";
    EXPECT_EQ(deliveries.load(), 1);
}

} // namespace
} // namespace Tavelin
