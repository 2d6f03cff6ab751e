// Bounded waiting in tests: poll a condition until it holds or a deadline passes, so no
// test sleeps a fixed time in the hope that another thread has finished. Header-only.
//
//     ASSERT_TRUE(Tavelin::test::WaitUntil([&] { return received.load() == 3; }, 2s))
//         << "three datagrams within two seconds";
#pragma once

#include <chrono>
#include <thread>

namespace Tavelin::test {

// True as soon as `predicate()` holds; false if it still does not hold at the deadline.
// The condition is checked once more at the deadline, so a late success still counts.
template <class Predicate>
bool WaitUntil(Predicate&& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        // A polling interval, not a synchronisation: the loop ends on the condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace Tavelin::test
