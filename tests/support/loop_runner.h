// Runs a library event loop on the test's own thread with a deadline, and finishes it
// cleanly: every record freed and the loop closed. Header-only; one thread.
//
// Declare the runner before the handles of a test, so that the handles (which close
// themselves when destroyed) are gone before the runner finishes the loop.
#pragma once

#include "zozud/base/uv_wrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace Tavelin::test {

class LoopRunner {
public:
    LoopRunner() { loop.init(); }
    LoopRunner(const LoopRunner&) = delete;
    LoopRunner& operator=(const LoopRunner&) = delete;
    ~LoopRunner()
    {
        loop.run(); // only close callbacks remain once the handles are gone
        EXPECT_NO_THROW(loop.close()) << "a handle was left open";
    }

    // Runs the loop until `done()` holds or the timeout passes; returns `done()`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        if (done()) return true;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        zozud::uv::Timer poll;
        poll.init(loop);
        poll.start(
            [&](zozud::uv::Timer&) {
                if (done() || std::chrono::steady_clock::now() >= deadline) uv_stop(loop.get());
            },
            1, 1);
        loop.run();
        poll.close();
        return done();
    }

    zozud::uv::Loop loop;
};

} // namespace Tavelin::test
