// Closing event-loop handles: a second close is harmless, nothing is called back after
// close, every record is freed (the sanitizer builds report a leak otherwise), and a
// loop finishes handles that were closed while it was not running.
#include "zozud/base/uv_wrapper.h"

#include "support/loop_runner.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <functional>
#include <string>

namespace zozud::uv {
namespace {

using Tavelin::test::LoopRunner;

// Each case initialises a handle, arms a callback that must not run, and closes twice.
struct CloseCase {
    const char* name;
    std::function<void(Loop&, int& calls)> initArmAndCloseTwice;
};

const CloseCase kCloseCases[] = {
    {"timer",
     [](Loop& loop, int& calls) {
         Timer timer;
         timer.init(loop);
         timer.start([&calls](Timer&) { ++calls; }, 0, 0);
         timer.close();
         timer.close();
     }},
    {"async",
     [](Loop& loop, int& calls) {
         Async async;
         async.init(loop, [&calls](Async&) { ++calls; });
         async.send();
         async.close();
         async.close();
     }},
    {"udp",
     [](Loop& loop, int& calls) {
         Udp udp;
         udp.init(loop);
         ASSERT_EQ(udp.bind(Udp::endpoint(boost::asio::ip::address_v4::loopback(), 0), 0), 0);
         udp.startRecv([&calls](const Buffer&, const Udp::endpoint&, int) { ++calls; });
         Tavelin::test::UdpPeer().sendTo(udp.localEndpoint().port(), "late");
         Udp::Send send;
         send.addTarget(udp.localEndpoint()).addData(Buffer(std::string("pending")));
         udp.send(std::move(send), [&calls](Udp::Send, int) { ++calls; });
         udp.close();
         udp.close();
         EXPECT_EQ(udp.getAddressIP(), "");
     }},
    {"tcp",
     [](Loop& loop, int& calls) {
         Tcp listening;
         listening.init(loop);
         listening.bind(Tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
         listening.listen(4, [&calls](Tcp&, int) { ++calls; });
         Tavelin::test::Descriptor client = Tavelin::test::openSocket(SOCK_STREAM);
         const sockaddr_in server = Tavelin::test::loopbackAddress(listening.localEndpoint().port());
         ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
         listening.close();
         listening.close();
     }},
};

TEST(HandleClose, SecondCloseIsHarmlessAndClosedHandlesCallNothing)
{
    for (const CloseCase& c : kCloseCases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        {
            LoopRunner runner;
            c.initArmAndCloseTwice(runner.loop, calls);
            runner.runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
        EXPECT_EQ(calls, 0);
    }
}

TEST(HandleClose, OperationsOnAClosedHandleThrow)
{
    LoopRunner runner;
    Timer timer;
    timer.init(runner.loop);
    timer.close();
    EXPECT_THROW(timer.start([](Timer&) {}, 0, 0), Error);
    EXPECT_THROW(timer.getRepeat(), Error);
}

TEST(HandleClose, HandlesNeverInitialisedNeedNoLoop)
{
    Udp udp;
    Tcp tcp;
    Timer timer;
    Async async;
    udp.close();
    timer.close();
    // tcp and async are freed by their destructors.
}

TEST(HandleClose, LoopFinishesHandlesClosedAfterItLastRan)
{
    // No LoopRunner: the loop is destroyed without running after the close, and must
    // still run the close callbacks (freeing the records) before it lets go.
    Loop loop;
    loop.init();
    {
        Timer timer;
        timer.init(loop);
        timer.start([](Timer&) {}, 1000, 0);
        Async async;
        async.init(loop, [](Async&) {});
        // Destroyed while initialised: each closes itself.
    }
    EXPECT_TRUE(loop.isAlive());
}

TEST(HandleClose, LoopCloseFailsWhileAHandleIsOpen)
{
    LoopRunner runner;
    Timer timer;
    timer.init(runner.loop);
    EXPECT_THROW(runner.loop.close(), Error);
    timer.close();
}

TEST(TimerTicks, RepeatsUntilStoppedAndAgainRestarts)
{
    LoopRunner runner;
    Timer timer;
    timer.init(runner.loop);
    int ticks = 0;
    timer.start(
        [&](Timer& self) {
            if (++ticks == 3) self.stop();
        },
        1, 1);
    EXPECT_EQ(timer.getRepeat(), 1u);
    ASSERT_TRUE(runner.runUntil([&] { return ticks == 3; }));
    runner.runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(ticks, 3);

    timer.setRepeat(2);
    timer.again();
    ASSERT_TRUE(runner.runUntil([&] { return ticks >= 4; })); // it repeats: more may follow
    timer.close();
}

} // namespace
} // namespace zozud::uv
