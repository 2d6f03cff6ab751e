// The UDP handle wrapper: receiving datagrams, the sender's address text, bind failures
// and sending one request to several targets.
#include "zozud/base/uv_wrapper.h"

#include "common/debug.h"
#include "support/log_capture.h"
#include "support/loop_runner.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <string>
#include <vector>

namespace zozud::uv {
namespace {

using Tavelin::test::LogCapture;
using Tavelin::test::LoopRunner;
using Tavelin::test::UdpPeer;

// Builds an IPv4 loopback endpoint. Port 0 lets bind pick a free port, which the tests then read
// back through localEndpoint.
Udp::endpoint loopback(uint16_t port) { return Udp::endpoint(boost::asio::ip::address_v4::loopback(), port); }

// One receive callback's arguments, copied so they can be checked after the loop stops.
// addressDuringCall holds what getAddressIP returned while the handler was still running.
struct Delivery {
    std::string bytes;
    uint16_t senderPort;
    int status;
    std::string addressDuringCall;
};

// The zero-length datagram is expected to produce no callback. runUntil therefore waits for
// exactly two deliveries, and they must be the two non-empty datagrams in send order.
TEST(UdpReceive, DeliversEachDatagramWithItsSenderAndIgnoresEmptyOnes)
{
    LoopRunner runner;
    Udp udp;
    udp.init(runner.loop);
    ASSERT_EQ(udp.bind(loopback(0), 0), 0);
    const uint16_t port = udp.localEndpoint().port();
    std::vector<Delivery> deliveries;
    udp.startRecv([&](const Buffer& data, const Udp::endpoint& sender, int status) {
        // getAddressIP is read inside the handler to pin down when the sender's address text
        // changes relative to the callback.
        deliveries.push_back({std::string(data.data(), data.size()), sender.port(), status, udp.getAddressIP()});
    });
    // Before any datagram has arrived, the address text is expected to be empty.
    EXPECT_EQ(udp.getAddressIP(), "");

    UdpPeer peer;
    peer.sendTo(port, "");
    peer.sendTo(port, "first");
    peer.sendTo(port, "second");
    // If the empty datagram were delivered, the count would reach two with "second" still unseen,
    // and the byte checks below would fail.
    ASSERT_TRUE(runner.runUntil([&] { return deliveries.size() == 2; }));

    EXPECT_EQ(deliveries[0].bytes, "first");
    EXPECT_EQ(deliveries[1].bytes, "second");
    for (const Delivery& d : deliveries) {
        EXPECT_EQ(d.senderPort, peer.port());
        EXPECT_EQ(d.status, 0);
    }
    // The text is updated after the handler returns: the empty datagram changed nothing.
    EXPECT_EQ(deliveries[0].addressDuringCall, "");
    // The second handler sees the address left behind by the first non-empty datagram, because the
    // text trails each callback by one datagram.
    EXPECT_EQ(deliveries[1].addressDuringCall, "127.0.0.1");
    EXPECT_EQ(udp.getAddressIP(), "127.0.0.1");
}

TEST(UdpReceive, StopRecvEndsDeliveries)
{
    LoopRunner runner;
    Udp udp;
    udp.init(runner.loop);
    ASSERT_EQ(udp.bind(loopback(0), 0), 0);
    const uint16_t port = udp.localEndpoint().port();
    int count = 0;
    udp.startRecv([&](const Buffer&, const Udp::endpoint&, int) {
        ++count;
        udp.stopRecv(); // dropping its own registration while it runs
    });

    UdpPeer peer;
    peer.sendTo(port, "one");
    peer.sendTo(port, "two");
    ASSERT_TRUE(runner.runUntil([&] { return count == 1; }));
    // Runs the loop another 50 ms with a predicate that never holds, giving "two" time to arrive.
    // A count still at one shows that stopRecv called from inside the handler took effect.
    runner.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(count, 1);
}

// holder keeps its UDP port bound, so binding the same loopback port fails with address-in-use.
// That code is expected back as a return value, not as an exception, and with nothing logged.
TEST(UdpBind, PortInUseIsReturnedWithoutLogging)
{
    LoopRunner runner;
    UdpPeer holder;
    Udp udp;
    udp.init(runner.loop);
    // The capture is attached to the uv logger for its lifetime, so lines() holds only what this
    // test's bind wrote.
    LogCapture log(Tavelin::debug::uvLogger());

    EXPECT_EQ(udp.bind(loopback(holder.port()), 0), UV_EADDRINUSE);
    EXPECT_EQ(UV_EADDRINUSE, -98);
    EXPECT_TRUE(log.lines().empty());
}

TEST(UdpBind, OtherFailuresAreLoggedAndThrown)
{
    LoopRunner runner;
    Udp udp;
    udp.init(runner.loop);
    LogCapture log(Tavelin::debug::uvLogger());

    // TEST-NET-1 is never an address of this host.
    const Udp::endpoint foreign(boost::asio::ip::make_address_v4("192.0.2.1"), 0);
    // Any other bind failure is expected as a thrown Error whose what() is libuv's text for the
    // code. FAIL marks the case where bind returned normally instead.
    try {
        udp.bind(foreign, 0);
        FAIL() << "bind to a foreign address succeeded";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), uv_strerror(UV_EADDRNOTAVAIL));
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix =
        std::string("uv error : ") + uv_strerror(UV_EADDRNOTAVAIL) + " in src/zozud/base/uv_wrapper ";
    // rfind at position 0 matches only at the start of the line, so only the prefix is checked and
    // whatever follows it is free.
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
}

// Each case builds a fresh loop, peer and handle. SCOPED_TRACE labels any failure with the case
// name, so the two target orders can be told apart.
TEST(UdpSend, OneRequestToTwoTargetsReportsTheFailingOneAndCompletesOnce)
{
    // Port 0 cannot be sent to: that target completes with an error.
    struct Case {
        const char* name;
        bool isFailingTargetFirst;
    };
    const Case cases[] = {{"failing target first", true}, {"failing target last", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRunner runner;
        UdpPeer peer;
        Udp udp;
        udp.init(runner.loop);
        ASSERT_EQ(udp.bind(loopback(0), 0), 0);

        Udp::Send request;
        if (c.isFailingTargetFirst) request.addTarget(loopback(0));
        request.addTarget(loopback(peer.port()));
        if (!c.isFailingTargetFirst) request.addTarget(loopback(0));
        MutableBuffer message;
        // Four bytes are appended; the copy below overwrites the first two, so the expected
        // datagram is "POng".
        message.append("ping", 4);
        request.addData(message);
        message.copy("PO", 2); // written before sending: the request sends what the block holds then
        // The tag is read before the request is moved into send, then matched in both callbacks to
        // show that the same request is reported.
        const uint64_t tag = request.tag();

        std::vector<uint16_t> failedPorts;
        std::vector<int> failedStatuses;
        int sentCount = 0;
        int sentStatus = 1;
        uint64_t sentTag = 0;
        udp.send(
            std::move(request),
            [&](Udp::Send done, int status) {
                ++sentCount;
                sentStatus = status;
                sentTag = done.tag();
                EXPECT_EQ(failedPorts.size(), 1u) << "completion before every target finished";
            },
            [&](const Udp::Send& failed, const Udp::endpoint& target, int status) {
                EXPECT_EQ(failed.tag(), tag);
                failedPorts.push_back(target.port());
                failedStatuses.push_back(status);
            });

        ASSERT_TRUE(runner.runUntil([&] { return sentCount > 0; }));
        EXPECT_EQ(sentCount, 1);
        EXPECT_EQ(sentTag, tag);
        ASSERT_EQ(failedPorts.size(), 1u);
        EXPECT_EQ(failedPorts[0], 0);
        EXPECT_LT(failedStatuses[0], 0);
        // The status of the later completion.
        if (c.isFailingTargetFirst) {
            EXPECT_EQ(sentStatus, 0);
        } else {
            EXPECT_EQ(sentStatus, failedStatuses[0]);
        }
        EXPECT_EQ(peer.receive(), std::optional<std::string>("POng"));
    }
}

// A request with data but no targets is expected to throw Error from send itself. The completion
// must never run, even after the loop gets 20 ms.
TEST(UdpSend, RequestWithoutTargetsIsRefused)
{
    LoopRunner runner;
    Udp udp;
    udp.init(runner.loop);
    ASSERT_EQ(udp.bind(loopback(0), 0), 0);
    Udp::Send request;
    request.addData(Buffer(std::string("lost")));
    int calls = 0;
    EXPECT_THROW(udp.send(std::move(request), [&](Udp::Send, int) { ++calls; }), Error);
    runner.runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace zozud::uv
