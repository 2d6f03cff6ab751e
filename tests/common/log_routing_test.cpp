// Log routing through ITVLLog: the level both loggers filter at, the caller's callback
// that takes their lines, and swapping either while other threads log.
#include <Tavelin/Tavelin.h>

#include "common/debug.h"
#include "integration/live_application.h"
#include "support/wait.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace Tavelin;
using namespace std::chrono_literals;

struct RoutedLine {
    int32_t level;
    std::string text;
    std::thread::id thread;
};

// A callback's context: every line it was handed. Any thread.
class LineSink {
public:
    static void receive(int32_t level, const char* message, void* context)
    {
        static_cast<LineSink*>(context)->add(level, message);
    }

    void add(int32_t level, const char* message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({level, message, std::this_thread::get_id()});
    }

    std::vector<RoutedLine> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RoutedLine> lines_;
};

class LogRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* out = nullptr;
        ASSERT_EQ(TVLGetGenericInterface("ITVLLog_1", &out), TVLError_None);
        log = static_cast<ITVLLog*>(out);
        ASSERT_EQ(TVLGetGenericInterface("PROC_TABLE:ITVLLog_1", &out), TVLError_None);
        table = static_cast<const TVLLog_ProcTable*>(out);
    }

    // Other tests of this program expect the default: every line on standard output.
    void TearDown() override
    {
        EXPECT_EQ(log->SetLogCallback(nullptr, nullptr), TVLError_None);
        EXPECT_EQ(log->SetLogLevel(TVLLogLevel_Trace), TVLError_None);
    }

    int32_t currentLevel()
    {
        int32_t level = -1;
        EXPECT_EQ(log->GetLogLevel(&level), TVLError_None);
        return level;
    }

    ITVLLog* log = nullptr;
    const TVLLog_ProcTable* table = nullptr;
};

TEST_F(LogRoutingTest, EachLevelLetsThroughItsOwnAndHigherLinesOfBothLoggers)
{
    LineSink sink;
    ASSERT_EQ(table->SetLogCallback(&LineSink::receive, &sink), TVLError_None);
    for (int32_t level = TVLLogLevel_Trace; level <= TVLLogLevel_Off; ++level) {
        SCOPED_TRACE(level);
        // Half through the object interface, half through the procedure table: they are one
        // setting.
        ASSERT_EQ(level % 2 ? table->SetLogLevel(level) : log->SetLogLevel(level), TVLError_None);
        int32_t read = -1;
        ASSERT_EQ(table->GetLogLevel(&read), TVLError_None);
        EXPECT_EQ(read, level);

        const size_t before = sink.lines().size();
        std::vector<std::pair<int32_t, std::string>> expected;
        for (int line = spdlog::level::trace; line < spdlog::level::off; ++line) {
            const auto lineLevel = static_cast<spdlog::level::level_enum>(line);
            debug::logger().log(lineLevel, "main {}", line);
            debug::uvLogger().log(lineLevel, "uv {}", line);
            if (line < level) continue;
            expected.emplace_back(line, "main " + std::to_string(line));
            expected.emplace_back(line, "uv " + std::to_string(line));
        }
        const std::vector<RoutedLine> all = sink.lines();
        std::vector<std::pair<int32_t, std::string>> delivered;
        for (size_t i = before; i < all.size(); ++i) delivered.emplace_back(all[i].level, all[i].text);
        EXPECT_EQ(delivered, expected);
    }
}

TEST_F(LogRoutingTest, AnOutOfRangeLevelIsRejectedAndChangesNothing)
{
    ASSERT_EQ(log->SetLogLevel(TVLLogLevel_Warn), TVLError_None);
    for (int32_t bad : {-1, 7, 100, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(log->SetLogLevel(bad), TVLError_BadArgument);
        EXPECT_EQ(table->SetLogLevel(bad), TVLError_BadArgument);
        EXPECT_EQ(currentLevel(), TVLLogLevel_Warn);
    }
    // The loggers themselves kept the level too, not only what GetLogLevel reports.
    LineSink sink;
    ASSERT_EQ(log->SetLogCallback(&LineSink::receive, &sink), TVLError_None);
    debug::uvLogger().info("dropped");
    debug::uvLogger().warn("kept");
    const std::vector<RoutedLine> lines = sink.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "kept");
}

// A datagram whose bidirectional frame is not JSON makes the network thread log an error.
TEST_F(LogRoutingTest, TheCallbackGetsTheNetworkThreadsLineForAMalformedMessage)
{
    LineSink sink;
    ASSERT_EQ(log->SetLogCallback(&LineSink::receive, &sink), TVLError_None);
    test::LiveApplication application;
    const uint16_t port = application.openUdp();
    ASSERT_NE(port, 0);
    test::UdpPeer host;
    host.sendTo(port, test::jsonEnvelope("{\"Type\": "));

    ASSERT_TRUE(test::WaitUntil([&] { return !sink.lines().empty(); }, 3s)) << "no line reached the callback";
    const RoutedLine line = sink.lines().front();
    EXPECT_EQ(line.level, TVLLogLevel_Error);
    EXPECT_EQ(line.text, "BidirectionMessage parse json error.") << "the message alone: no pattern, no line end";
    EXPECT_NE(line.thread, std::this_thread::get_id());
}

TEST_F(LogRoutingTest, ANullCallbackGoesBackToStandardOutput)
{
    LineSink sink;
    ASSERT_EQ(log->SetLogCallback(&LineSink::receive, &sink), TVLError_None);
    ASSERT_EQ(log->SetLogCallback(nullptr, &sink), TVLError_None);
    testing::internal::CaptureStdout();
    debug::logger().error("to the console");
    debug::uvLogger().trace("and from the loop");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sink.lines().empty());
    // The default pattern; the level's name is coloured when standard output is a terminal.
    EXPECT_NE(output.find("] [Tavelin] ["), std::string::npos) << output;
    EXPECT_NE(output.find("] to the console\n"), std::string::npos) << output;
    EXPECT_NE(output.find("] [uv] ["), std::string::npos) << output;
    EXPECT_NE(output.find("] and from the loop\n"), std::string::npos) << output;
}

// One of the callbacks the swapping test installs in turn. Once replaced it must never be
// called again: its owner may free it.
struct SwapTarget {
    static void receive(int32_t, const char* message, void* context)
    {
        auto* target = static_cast<SwapTarget*>(context);
        if (target->retired.load()) target->lateCalls.fetch_add(1);
        if (concurrentCalls.fetch_add(1) != 0) overlaps.fetch_add(1);
        target->lines.push_back(std::stoi(message)); // one call at a time: no lock
        concurrentCalls.fetch_sub(1);
    }

    static std::atomic<int> concurrentCalls;
    static std::atomic<int> overlaps;
    std::atomic<bool> retired{false};
    std::atomic<int> lateCalls{0};
    std::vector<int> lines;
};
std::atomic<int> SwapTarget::concurrentCalls{0};
std::atomic<int> SwapTarget::overlaps{0};

TEST_F(LogRoutingTest, SwappingCallbacksAndLevelsWhileOtherThreadsLogLosesAndRepeatsNothing)
{
    constexpr int kSwaps = 300;
    std::vector<std::unique_ptr<SwapTarget>> targets;
    for (int i = 0; i <= kSwaps; ++i) targets.push_back(std::make_unique<SwapTarget>());
    ASSERT_EQ(log->SetLogCallback(&SwapTarget::receive, targets[0].get()), TVLError_None);

    // Two writers, one per logger, as two network threads; their lines are warnings and
    // errors, which both levels used below let through, so every line must arrive exactly
    // once. The "Tavelin" writer numbers its lines from 0 up, the "uv" writer from -1 down.
    std::atomic<bool> swapsDone{false};
    std::atomic<int> written{0};
    std::atomic<int> writtenUv{0};
    std::thread writer([&] {
        for (int i = 0; !swapsDone.load(); ++i) {
            debug::logger().error("{}", i);
            written.store(i + 1);
        }
    });
    std::thread uvWriter([&] {
        for (int i = 0; !swapsDone.load(); ++i) {
            debug::uvLogger().warn("{}", -1 - i);
            writtenUv.store(i + 1);
        }
    });
    // Line `mark + 1` starts after `mark` was read, so after the swap before it: waiting
    // for it gives every callback a line of its own, however the threads are scheduled.
    auto awaitLineAfterSwap = [&] {
        const int mark = written.load();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (written.load() < mark + 2) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    };
    bool writing = awaitLineAfterSwap();
    for (int i = 1; i <= kSwaps && writing; ++i) {
        EXPECT_EQ(log->SetLogLevel(i % 2 ? TVLLogLevel_Warn : TVLLogLevel_Debug), TVLError_None);
        EXPECT_EQ(log->SetLogCallback(&SwapTarget::receive, targets[i].get()), TVLError_None);
        targets[i - 1]->retired.store(true);
        writing = awaitLineAfterSwap();
    }
    swapsDone.store(true);
    writer.join();
    uvWriter.join();
    ASSERT_TRUE(writing) << "the writer stopped making progress";
    ASSERT_EQ(log->SetLogCallback(nullptr, nullptr), TVLError_None);

    EXPECT_EQ(SwapTarget::overlaps.load(), 0) << "two calls of the callback ran at once";
    std::set<int> seen;
    size_t delivered = 0;
    for (const auto& target : targets) {
        EXPECT_EQ(target->lateCalls.load(), 0) << "a replaced callback was called";
        EXPECT_FALSE(target->lines.empty()) << "a callback set between two lines got neither";
        delivered += target->lines.size();
        seen.insert(target->lines.begin(), target->lines.end());
    }
    const size_t total = static_cast<size_t>(written.load()) + static_cast<size_t>(writtenUv.load());
    EXPECT_EQ(delivered, total) << "lines lost or repeated";
    EXPECT_EQ(seen.size(), total);
}

TEST_F(LogRoutingTest, AThrowingCallbackLosesItsLineAndLoggingGoesOn)
{
    static std::atomic<int> throws{0};
    throws = 0;
    const TVLLogCallback_t throwing = [](int32_t, const char* message, void*) {
        throws.fetch_add(1);
        if (std::strcmp(message, "not an exception class") == 0) throw 42;
        throw std::runtime_error(message);
    };
    ASSERT_EQ(log->SetLogCallback(throwing, nullptr), TVLError_None);
    // From a thread of its own, as a network thread logs: an escaping exception would end
    // the process.
    std::thread([] {
        debug::logger().error("thrown away");
        debug::uvLogger().error("not an exception class");
    }).join();
    EXPECT_EQ(throws.load(), 2);

    LineSink sink;
    ASSERT_EQ(log->SetLogCallback(&LineSink::receive, &sink), TVLError_None);
    std::thread([] { debug::logger().error("delivered"); }).join();
    const std::vector<RoutedLine> lines = sink.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "delivered");
}

// What a callback does from inside itself, through the interface it was set with.
struct Reentry {
    static void receive(int32_t, const char* message, void* context)
    {
        auto* self = static_cast<Reentry*>(context);
        self->calls.fetch_add(1);
        self->log->SetLogLevel(TVLLogLevel_Info);
        int32_t level = -1;
        self->log->GetLogLevel(&level);
        self->levelSeen = level;
        // The line it causes on its own thread is not handed back to it.
        debug::logger().error("logged from the callback: {}", message);
        self->log->SetLogCallback(&LineSink::receive, self->next);
    }

    ITVLLog* log = nullptr;
    LineSink* next = nullptr;
    std::atomic<int> calls{0};
    int32_t levelSeen = -1;
};

TEST_F(LogRoutingTest, ACallbackMayCallTheInterfaceFromInsideItself)
{
    LineSink next;
    Reentry reentry;
    reentry.log = log;
    reentry.next = &next;
    ASSERT_EQ(log->SetLogCallback(&Reentry::receive, &reentry), TVLError_None);

    // On another thread, so that a deadlock fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread writer([done] {
        debug::uvLogger().error("first");
        debug::logger().debug("below the new level");
        debug::logger().warn("second");
        done->set_value();
    });
    if (finished.wait_for(5s) != std::future_status::ready) {
        // The stuck thread holds the log lock, so not even the tear-down could run.
        std::fprintf(stderr, "logging deadlocked when the callback called ITVLLog\n");
        std::_Exit(1);
    }
    writer.join();

    EXPECT_EQ(reentry.calls.load(), 1);
    EXPECT_EQ(reentry.levelSeen, TVLLogLevel_Info);
    EXPECT_EQ(currentLevel(), TVLLogLevel_Info);
    const std::vector<RoutedLine> lines = next.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "second");
}

} // namespace
