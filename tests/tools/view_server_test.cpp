// The view's web server started and stopped directly: a stop that follows the start at
// once (a stop signal as the view comes up) must still end the server.
#include "cli/latest.h"
#include "cli/view_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tavelin_cli::Latest;
using tavelin_cli::ViewServer;

TEST(ViewServer, StopsEvenWhenStoppedRightAfterStarting)
{
    const std::string folder = ::testing::TempDir();
    // The rounds run on a thread of their own, so that a stop that is lost shows as a
    // failure here instead of a test that never ends.
    std::promise<int> done;
    std::future<int> rounds = done.get_future();
    std::thread([folder, done = std::move(done)]() mutable {
        int started = 0;
        for (int round = 0; round < 50; ++round) {
            Latest<std::string> snapshots;
            ViewServer server(snapshots, folder, folder);
            if (server.start("127.0.0.1", 0) > 0) ++started;
            snapshots.close();
            server.stop();
        }
        done.set_value(started);
    }).detach();
    ASSERT_EQ(rounds.wait_for(60s), std::future_status::ready) << "a server did not stop";
    EXPECT_EQ(rounds.get(), 50);
}

} // namespace
