// What the tests of waiting (ITVLApplicationWait) and feeding (ITVLApplicationFeed) share:
// a wait on a thread of its own, for tests that act while it is under way, frames and
// commands to wake it with. Header-only; the test thread owns what it makes.
#pragma once

#include <Tavelin/Tavelin.h>

#include "application/tvl_application.h"
#include "support/wait.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Tavelin::test {

// Long enough that a wait which ended before it was woken, not timed out: every wake-up
// tested comes within milliseconds.
constexpr uint32_t kLongWaitMs = 10000;

// A skeleton frame of 59 joints with displacement whose first motion value (the root's
// local X) is `hipsX`, the others their index plus a quarter.
inline std::string skeletonFrameBytes(float hipsX)
{
    BvhFrame frame;
    frame.motion = indexedMotion(motionFloatCount(59, true));
    frame.motion[0] = hipsX;
    const std::vector<uint8_t> bytes = frame.bytes();
    return {bytes.begin(), bytes.end()};
}

inline bool containsEvent(const std::vector<TVLEvent_t>& events, uint32_t type)
{
    for (const TVLEvent_t& event : events)
        if (event.eventType == type) return true;
    return false;
}

inline ITVLCommand& commandInterface()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLCommand_2", &out), TVLError_None);
    return *static_cast<ITVLCommand*>(out);
}

// A complete command made through the interface, destroyed with the test.
struct OwnedCommand {
    OwnedCommand() { EXPECT_EQ(commandInterface().CreateCommand(TVLCommand_StartCapture, &handle), TVLError_None); }
    ~OwnedCommand() { commandInterface().DestroyCommand(handle); }
    OwnedCommand(const OwnedCommand&) = delete;
    OwnedCommand& operator=(const OwnedCommand&) = delete;
    uint64_t handle = 0;
};

inline ITVLApplicationWait& waitInterface()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLApplicationWait_1", &out), TVLError_None);
    return *static_cast<ITVLApplicationWait*>(out);
}

inline ITVLApplicationFeed& feedInterface()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLApplicationFeed_1", &out), TVLError_None);
    return *static_cast<ITVLApplicationFeed*>(out);
}

// The threads waiting on the application now; 0 for a handle that resolves to nothing.
inline uint64_t waitersOn(uint64_t application)
{
    std::shared_ptr<CTVLApplication> object;
    if (CTVLApplication::Manager::get()->resolve(application, object) != TVLError_None) return 0;
    return object->waiters();
}

// What one wait answered, and how long it took.
struct WaitOutcome {
    ETVLError result = TVLError_Unsupported;
    bool pending = false;
    std::chrono::steady_clock::duration took{};
};

inline WaitOutcome waitFor(uint64_t application, uint32_t timeoutMs)
{
    WaitOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.result = waitInterface().WaitApplicationEvent(&outcome.pending, timeoutMs, application);
    outcome.took = std::chrono::steady_clock::now() - start;
    return outcome;
}

class BackgroundWait {
public:
    // Starts the wait and returns once it is under way: from then on it sees every ring.
    BackgroundWait(uint64_t application, uint32_t timeoutMs)
        : before_(waitersOn(application)),
          thread_([this, application, timeoutMs] { outcome_ = waitFor(application, timeoutMs); })
    {
        EXPECT_TRUE(WaitUntil([&] { return waitersOn(application) > before_; }, std::chrono::seconds(5)))
            << "the wait never began";
    }
    ~BackgroundWait()
    {
        if (thread_.joinable()) thread_.join();
    }
    BackgroundWait(const BackgroundWait&) = delete;
    BackgroundWait& operator=(const BackgroundWait&) = delete;

    // Waits for the wait to end.
    WaitOutcome finish()
    {
        if (thread_.joinable()) thread_.join();
        return outcome_;
    }

private:
    const uint64_t before_; // the waits under way when this one started
    WaitOutcome outcome_;
    std::thread thread_;
};

} // namespace Tavelin::test
