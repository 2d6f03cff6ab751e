// The stamps of stored packages: one clock reading per receive call inside a scope, a
// fresh reading for every stamp outside one, and scopes that belong to their thread.
#include "common/arrival_stamp.h"
#include "common/event_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Tavelin::ArrivalScope;
using Tavelin::processorSeconds;
using Tavelin::setMonotonicStamps;

// Spends processor time until the process's clock has moved by at least 2 ms, so that
// two readings taken on either side of it differ. Bounded by a wall-clock deadline.
void burnProcessorTime()
{
    const double start = processorSeconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    volatile unsigned sink = 0;
    while (processorSeconds() < start + 0.002 && std::chrono::steady_clock::now() < deadline)
        for (unsigned i = 0; i < 10000; ++i) sink = sink + i;
    ASSERT_GE(processorSeconds(), start + 0.002) << "the processor-time clock did not move";
}

TEST(ArrivalStamp, OutsideAScopeEveryStampReadsTheClock)
{
    const double first = ArrivalScope::seconds();
    burnProcessorTime();
    EXPECT_GT(ArrivalScope::seconds(), first);
}

TEST(ArrivalStamp, OneReceiveCallSharesOneReadingAcrossItsScopes)
{
    double first = 0;
    {
        const ArrivalScope scope(7);
        first = ArrivalScope::seconds();
        burnProcessorTime();
        EXPECT_EQ(ArrivalScope::seconds(), first) << "a second package of the same datagram";
    }
    burnProcessorTime();
    {
        const ArrivalScope scope(7); // the next datagram of the same call
        EXPECT_EQ(ArrivalScope::seconds(), first);
    }
    // Between scopes the thread is outside any, and reads the clock.
    EXPECT_GT(ArrivalScope::seconds(), first);
}

TEST(ArrivalStamp, ANewReceiveCallReadsTheClockAtItsFirstStamp)
{
    double first = 0;
    {
        const ArrivalScope scope(1);
        first = ArrivalScope::seconds();
    }
    burnProcessorTime();
    double second = 0;
    {
        const ArrivalScope scope(2);
        second = ArrivalScope::seconds();
        EXPECT_GT(second, first);
    }
    // Any number but the previous scope's is a new call, an earlier one included: only
    // the call just before continues.
    burnProcessorTime();
    const ArrivalScope scope(1);
    EXPECT_GT(ArrivalScope::seconds(), second);
}

TEST(ArrivalStamp, ScopesBelongToTheThreadThatOpensThem)
{
    const ArrivalScope scope(3);
    const double mine = ArrivalScope::seconds();
    burnProcessorTime();
    double other = 0;
    std::thread([&] { other = ArrivalScope::seconds(); }).join();
    EXPECT_GT(other, mine);
    EXPECT_EQ(ArrivalScope::seconds(), mine);
}

// Switching the monotonic half off (to measure its cost) must not leave stale readings
// behind, nor drop an arrival time a feeding caller gave; switched on again, stamps read
// the clock as before.
TEST(ArrivalStamp, SwitchedOffTheMonotonicHalfIsZeroUntilSwitchedOnAgain)
{
    struct Restore {
        ~Restore() { setMonotonicStamps(true); }
    } restore;
    {
        const ArrivalScope scope(11);
        ASSERT_NE(ArrivalScope::reading().monotonicNs, 0u);
    }
    setMonotonicStamps(false);
    EXPECT_EQ(ArrivalScope::reading().monotonicNs, 0u) << "outside a scope";
    {
        const ArrivalScope scope(12);
        const Tavelin::ArrivalReading reading = ArrivalScope::reading();
        EXPECT_EQ(reading.monotonicNs, 0u) << "a new receive call";
        EXPECT_GT(reading.seconds, 0.0) << "the processor time is still read";
    }
    {
        const ArrivalScope scope = ArrivalScope::fed(0);
        EXPECT_EQ(ArrivalScope::reading().monotonicNs, 0u) << "a feed that asks for now";
    }
    {
        const ArrivalScope scope = ArrivalScope::fed(123456789);
        EXPECT_EQ(ArrivalScope::reading().monotonicNs, 123456789u) << "a feed's own arrival time";
    }
    setMonotonicStamps(true);
    const ArrivalScope scope(13);
    EXPECT_NE(ArrivalScope::reading().monotonicNs, 0u);
}

} // namespace
