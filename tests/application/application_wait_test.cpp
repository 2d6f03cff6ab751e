// Waiting for an application's events (ITVLApplicationWait) over real loopback sockets:
// what wakes a wait, what ends it, and what it answers without waiting.
#include "application/wait_feed_support.h"
#include "integration/live_application.h"
#include "integration/tcp_host.h"
#include "testkit/loopback.h"

#include "bidirection/bidirection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

class ApplicationWait : public ::testing::Test {
protected:
    // Expects a wait under way to have been woken well before its timeout, with `pending`.
    static void expectWoken(BackgroundWait& wait, bool pending)
    {
        // A timeout also returns TVLError_None with pending false, so the bound on took is what
        // tells a wake from a wait that merely ran out.
        const WaitOutcome outcome = wait.finish();
        EXPECT_EQ(outcome.result, TVLError_None);
        EXPECT_EQ(outcome.pending, pending);
        EXPECT_LT(outcome.took, std::chrono::milliseconds(kLongWaitMs)) << "timed out instead of being woken";
    }

    // A fresh LiveApplication is built for each test; a test that needs several applications makes
    // its own, as WhatEndsTheWaitsUnderWay does.
    LiveApplication app;
};

TEST_F(ApplicationWait, AFrameReceivedOverUdpWakesAWaiterAndAPollClearsIt)
{
    const uint16_t port = app.openUdp();
    // The wait starts before the frame is sent, so only the frame's arrival can end it well inside
    // kLongWaitMs.
    BackgroundWait wait(app.handle, kLongWaitMs);
    UdpPeer host;
    host.sendTo(port, skeletonFrameBytes(1.0f));
    expectWoken(wait, true);

    // What woke it is what the poll delivers; then nothing is pending any more.
    EXPECT_TRUE(containsEvent(app.poll(), TVLEvent_AvatarUpdated));
    // Timeout 0 only looks and answers at once, here confirming that the poll consumed what woke
    // the wait.
    const WaitOutcome look = waitFor(app.handle, 0);
    EXPECT_EQ(look.result, TVLError_None);
    EXPECT_FALSE(look.pending);
}

TEST_F(ApplicationWait, WithNothingArrivingAWaitLastsItsTimeout)
{
    app.openUdp();
    // Zero is included: a zero timeout still answers TVLError_None rather than an error. For 1 and
    // 150 ms the lower bound on took shows the call really slept the whole timeout.
    for (const uint32_t timeoutMs : {0u, 1u, 150u}) {
        const WaitOutcome outcome = waitFor(app.handle, timeoutMs);
        EXPECT_EQ(outcome.result, TVLError_None);
        EXPECT_FALSE(outcome.pending);
        EXPECT_GE(outcome.took, std::chrono::milliseconds(timeoutMs));
    }
}

TEST_F(ApplicationWait, SomethingPendingAlreadyAnswersAtOnce)
{
    const uint16_t port = app.openUdp();
    UdpPeer host;
    host.sendTo(port, skeletonFrameBytes(1.0f));
    // Looking (timeout 0) until the frame is stored is the bounded wait here.
    ASSERT_TRUE(WaitUntil([&] { return waitFor(app.handle, 0).pending; }, 3s)) << "the frame never arrived";
    // With the frame already stored, a long wait must answer pending at once instead of sleeping
    // out kLongWaitMs.
    const WaitOutcome outcome = waitFor(app.handle, kLongWaitMs);
    EXPECT_EQ(outcome.result, TVLError_None);
    EXPECT_TRUE(outcome.pending);
    EXPECT_LT(outcome.took, std::chrono::milliseconds(kLongWaitMs));
}

TEST_F(ApplicationWait, AnApplicationNotOpenAnswersAtOnce)
{
    // Never opened, then opened and closed again: nothing could arrive either way.
    for (const bool openedBefore : {false, true}) {
        // The first pass uses a handle that was never opened; the second opens and closes the same
        // application before waiting.
        if (openedBefore) {
            app.openUdp();
            ASSERT_EQ(app.api.application->CloseApplication(app.handle), TVLError_None);
        }
        const WaitOutcome outcome = waitFor(app.handle, kLongWaitMs);
        EXPECT_EQ(outcome.result, TVLError_None) << "opened before: " << openedBefore;
        EXPECT_FALSE(outcome.pending) << "opened before: " << openedBefore;
        EXPECT_LT(outcome.took, std::chrono::milliseconds(kLongWaitMs)) << "opened before: " << openedBefore;
    }
}

TEST_F(ApplicationWait, WhatEndsTheWaitsUnderWay)
{
    // Each case pairs an action on a running application with the result that every wait under way
    // must report. Only destroying answers TVLError_ObjectExpired, because the handle no longer
    // resolves.
    struct Case {
        const char* what;
        std::function<void(LiveApplication&)> act;
        ETVLError answer;
    };
    const Case cases[] = {
        {"closing", [](LiveApplication& a) { a.api.application->CloseApplication(a.handle); }, TVLError_None},
        {"re-opening", [](LiveApplication& a) { a.reopenUdp(); }, TVLError_None},
        {"an interruption", [](LiveApplication& a) { waitInterface().InterruptApplicationWait(a.handle); },
         TVLError_None},
        {"destroying", [](LiveApplication& a) { a.api.application->DestroyApplication(a.handle); },
         TVLError_ObjectExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh application per case keeps a destroyed or closed handle from one case out of the
        // next.
        LiveApplication fresh;
        fresh.openUdp();
        // Two simultaneous waits on one handle check that the action releases every waiter, not
        // just the first.
        BackgroundWait first(fresh.handle, kLongWaitMs);
        BackgroundWait second(fresh.handle, kLongWaitMs);
        c.act(fresh);
        for (BackgroundWait* wait : {&first, &second}) {
            const WaitOutcome outcome = wait->finish();
            EXPECT_EQ(outcome.result, c.answer);
            EXPECT_LT(outcome.took, std::chrono::milliseconds(kLongWaitMs)) << "every wait ends, not only one";
            // pending is asserted only on success; after TVLError_ObjectExpired the flag is not
            // checked.
            if (outcome.result == TVLError_None) {
                EXPECT_FALSE(outcome.pending);
            }
        }
    }
}

TEST_F(ApplicationWait, AnInterruptionEndsOnlyTheWaitsUnderWay)
{
    app.openUdp();
    {
        // The inner scope finishes this wait before the later one begins, so the two never
        // overlap.
        BackgroundWait wait(app.handle, kLongWaitMs);
        ASSERT_EQ(waitInterface().InterruptApplicationWait(app.handle), TVLError_None);
        expectWoken(wait, false);
    }
    // An interruption is not remembered: a wait begun afterwards still lasts its full 100 ms.
    const WaitOutcome later = waitFor(app.handle, 100);
    EXPECT_EQ(later.result, TVLError_None);
    EXPECT_GE(later.took, 100ms) << "a wait begun after the interruption waits as usual";
}

TEST_F(ApplicationWait, HandlesAndPointersAreChecked)
{
    bool pending = true;
    EXPECT_EQ(waitInterface().WaitApplicationEvent(nullptr, 0, app.handle), TVLError_BadArgument);
    // Handle 0 answers TVLError_UnknownHandle, while a handle that was created and then destroyed
    // answers TVLError_ObjectExpired. The two cases are told apart.
    EXPECT_EQ(waitInterface().WaitApplicationEvent(&pending, 0, 0), TVLError_UnknownHandle);
    EXPECT_EQ(waitInterface().InterruptApplicationWait(0), TVLError_UnknownHandle);
    uint64_t gone = 0;
    ASSERT_EQ(app.api.application->CreateApplication(&gone), TVLError_None);
    ASSERT_EQ(app.api.application->DestroyApplication(gone), TVLError_None);
    EXPECT_EQ(waitInterface().WaitApplicationEvent(&pending, kLongWaitMs, gone), TVLError_ObjectExpired);
    EXPECT_EQ(waitInterface().InterruptApplicationWait(gone), TVLError_ObjectExpired);
}

TEST_F(ApplicationWait, ACommandReplyWakesAWaiter)
{
    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    const OwnedCommand command;
    // Queuing the command makes the host receive a request, whose Command and Index the reply
    // below echoes back.
    ASSERT_EQ(app.api.application->QueuedServerCommand(command.handle, app.handle), TVLError_None);
    const JSON_MESSAGE request = host.nextRequest();

    // The wait starts only after the request was read, so the reply, not the command going out, is
    // what wakes it.
    BackgroundWait wait(app.handle, kLongWaitMs);
    host.send({{"Type", "Result"}, {"Command", request["Command"]}, {"Index", request["Index"]}, {"Code", 0},
               {"Message", "ok"}, {"TimeStamp", 1.0}});
    expectWoken(wait, true);
    EXPECT_TRUE(containsEvent(app.poll(), TVLEvent_CommandReply));
}

TEST_F(ApplicationWait, ANotificationWakesAWaiter)
{
    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    BackgroundWait wait(app.handle, kLongWaitMs);
    host.send({{"Type", "Notify"}, {"RecordStarted", {{"TakeName", "t1"}, {"TakeDir", "/d"}, {"Suffix", "bvh"}}}});
    expectWoken(wait, true);
    EXPECT_TRUE(containsEvent(app.poll(), TVLEvent_Notify));
}

TEST_F(ApplicationWait, ATransportFailureWakesAWaiter)
{
    // Nothing listens on the port: the connection attempt fails on the network thread.
    app.openTcp(closedTcpPort());
    // No BackgroundWait is used here. If the failure comes first, a pending event answers at once;
    // if the wait comes first, the failure wakes it. A plain waitFor covers both orders.
    const WaitOutcome outcome = waitFor(app.handle, kLongWaitMs);
    EXPECT_EQ(outcome.result, TVLError_None);
    EXPECT_TRUE(outcome.pending);
    EXPECT_LT(outcome.took, std::chrono::milliseconds(kLongWaitMs));
    EXPECT_TRUE(containsEvent(app.poll(), TVLEvent_Error));
}

TEST_F(ApplicationWait, ACommandThatCannotBeSentWakesAWaiter)
{
    // Receiving over UDP with no server to send to: the network thread fails the send.
    app.openUdp();
    BackgroundWait wait(app.handle, kLongWaitMs);
    const OwnedCommand command;
    ASSERT_EQ(app.api.application->QueuedServerCommand(command.handle, app.handle), TVLError_None);
    expectWoken(wait, true);
    const std::vector<TVLEvent_t> events = app.poll();
    ASSERT_TRUE(containsEvent(events, TVLEvent_Error));
    for (const TVLEvent_t& event : events)
        if (event.eventType == TVLEvent_Error) {
            // An error event carries its code in eventData.u32[0].
            EXPECT_EQ(event.eventData.u32[0], uint32_t{TVLError_NoDestination});
        }
}

// Waiting, polling and receiving on three threads at once, as a caller with a worker
// thread that waits and a render thread that polls would.
TEST_F(ApplicationWait, WaitingWhileAnotherThreadPolls)
{
    const uint16_t port = app.openUdp();
    // The flag is atomic because the waiter thread reads it while this thread writes it.
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop.load()) {
            // Any failed wait ends the loop, so the thread cannot spin on a handle that no longer
            // works.
            if (waitFor(app.handle, 1000).result != TVLError_None) break;
        }
    });
    UdpPeer host;
    int updates = 0;
    // Each round sends a frame (datagrams may be lost) and polls.
    const bool enough = WaitUntil(
        [&] {
            host.sendTo(port, skeletonFrameBytes(static_cast<float>(updates)));
            // The bool adds 1 for each AvatarUpdated event, so updates counts avatar events across
            // rounds.
            for (const TVLEvent_t& event : app.poll()) updates += event.eventType == TVLEvent_AvatarUpdated;
            return updates >= 20;
        },
        10s);
    stop = true;
    // Setting stop first and then interrupting ends the waiter's current 1000 ms wait and keeps it
    // from starting another, so join returns promptly.
    waitInterface().InterruptApplicationWait(app.handle);
    waiter.join();
    EXPECT_TRUE(enough) << updates << " updates";
}

} // namespace
