// The cross-thread task queue: order, jobs queued by jobs, jobs from many threads,
// failing jobs, and jobs that arrive after closing.
#include "zozud/base/async_task_queue.h"

#include "support/loop_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zozud::base {
namespace {

using Tavelin::test::LoopRunner;

// AsyncTaskQueue is driven on a LoopRunner's loop: jobs are queued, sometimes before open or from
// other threads, runUntil turns the loop until a predicate holds, and each test ends with close.
// The tests fix that jobs run in queue order, that a job queued by a running job waits for a later
// wake-up, that a throwing job leaves the rest to run, and that after close queue returns false
// and pending or refused jobs are destroyed unrun.
TEST(AsyncTaskQueue, RunsJobsInOrderAndJobsQueuedByAJobAtTheNextWakeUp)
{
    LoopRunner runner;
    AsyncTaskQueue queue;
    std::vector<std::string> order;
    uv::Timer nextTurn; // a zero timeout fires at the start of the next loop turn
    nextTurn.init(runner.loop);

    queue.queue([&] {
        order.push_back("a");
        queue.queue([&] { order.push_back("c"); });
        // The timer fires at the start of the next loop turn, so "next turn" coming before "c"
        // shows that "c", queued while "a" ran, was not run in the same pass as "b".
        nextTurn.start([&](uv::Timer&) { order.push_back("next turn"); }, 0, 0);
    });
    queue.queue([&] { order.push_back("b"); });
    queue.open(runner.loop); // jobs queued before opening run at the first wake-up

    ASSERT_TRUE(runner.runUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "next turn", "c"}));
    queue.close();
}

TEST(AsyncTaskQueue, JobsFromManyThreadsEachRunOnceInTheirThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kJobsPerThread = 200;
    LoopRunner runner;
    AsyncTaskQueue queue;
    queue.open(runner.loop);
    std::vector<std::vector<int>> seen(kThreads); // written on the loop thread only
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&queue, &seen, t] {
            // Each job captures its thread number and index by value, so seen[t] lists indices in
            // the order they ran; jobs of different threads may interleave freely.
            for (int i = 0; i < kJobsPerThread; ++i) queue.queue([&seen, t, i] { seen[t].push_back(i); });
        });
    }
    std::atomic<bool> produced{false};
    // The producers are joined on a side thread so this thread can keep turning the loop; produced
    // stops the predicate from passing before every job is queued.
    std::thread joiner([&] {
        for (auto& p : producers) p.join();
        produced = true;
    });
    const bool isDone = runner.runUntil([&] {
        if (!produced) return false;
        for (const auto& s : seen) {
            if (s.size() != static_cast<std::size_t>(kJobsPerThread)) return false;
        }
        return true;
    });
    joiner.join();
    ASSERT_TRUE(isDone);
    for (const auto& s : seen) {
        for (int i = 0; i < kJobsPerThread; ++i) ASSERT_EQ(s[static_cast<std::size_t>(i)], i);
    }
    queue.close();
}

TEST(AsyncTaskQueue, AFailingJobDoesNotCostTheOthersTheirTurn)
{
    LoopRunner runner;
    AsyncTaskQueue queue;
    queue.open(runner.loop);
    std::vector<std::string> order;
    queue.queue([&] { order.push_back("before"); });
    queue.queue([] { throw std::runtime_error("job failed"); });
    queue.queue([&] { order.push_back("after"); });
    ASSERT_TRUE(runner.runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
    queue.close();
}

TEST(AsyncTaskQueue, JobsAfterOrPendingAtCloseAreDestroyedWithoutRunning)
{
    LoopRunner runner;
    AsyncTaskQueue queue;
    queue.open(runner.loop);
    auto token = std::make_shared<int>(0);
    int runs = 0;
    EXPECT_TRUE(queue.queue([token, &runs] { ++runs; })); // pending: the loop has not run
    queue.close();
    EXPECT_FALSE(queue.queue([token, &runs] { ++runs; }));
    // A count of 1 means both the pending job and the refused one were destroyed, releasing their
    // copies of token, not merely left unrun.
    EXPECT_EQ(token.use_count(), 1) << "a dropped job still holds what it captured";
    runner.runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace zozud::base
