// What the library does when the host fails or the caller misuses an application under
// traffic: a TCP host killed and restarted on its port, a UDP host restarted, a host that
// dies in the middle of a frame, a host that resets the connection while the application
// writes to it, an application closed and reopened while frames pour in, and an
// application destroyed by one thread while another polls it.
#include "integration/live_application.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"
#include "tools/hostsim.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool isError(const TVLEvent_t& event, ETVLError code)
{
    return event.eventType == TVLEvent_Error && event.eventData.u32[0] == static_cast<uint32_t>(code);
}

// Polls until an error event with `code` arrives.
bool awaitError(LiveApplication& app, ETVLError code, std::chrono::milliseconds timeout)
{
    bool seen = false;
    WaitUntil(
        [&] {
            for (const TVLEvent_t& event : app.poll()) seen |= isError(event, code);
            return seen;
        },
        timeout);
    return seen;
}

std::string avatarName(LiveApplication& app, uint64_t avatar)
{
    const char* name = nullptr;
    return app.api.avatar->GetAvatarName(&name, avatar) == TVLError_None && name ? name : "";
}

// The host's process is killed outright (no goodbye on the connection); a new one listens
// on the same port. The lost connection is reported as "host not reachable" (16), and the
// application connects again by itself: its retry comes at most a second after the last
// failed attempt, so data flows within 1.1 s of the new host listening.
TEST(HostFailure, TcpHostKilledAndRestartedOnItsPortIsReconnectedWithin1100ms)
{
    LiveApplication app;
    auto host = streamTo(app, Transport::Tcp, {"--rate", "250", "--name", "First"});
    const uint16_t port = host->port;
    ASSERT_NE(waitForAvatar(app, 0, [&](uint64_t a) { return avatarName(app, a) == "First"; }), 0u);

    host->process.signal(SIGKILL);
    ASSERT_TRUE(host->process.waitForExit()) << "the host did not die";
    ASSERT_TRUE(awaitError(app, TVLError_TcpNotConnected, 3s)) << "the lost connection was not reported";

    Hostsim restarted({"--tcp", "127.0.0.1:" + std::to_string(port), "--rate", "250", "--name", "Second"});
    const Clock::time_point listening = Clock::now();
    ASSERT_EQ(restarted.port, port);
    const uint64_t avatar =
        waitForAvatar(app, 0, [&](uint64_t a) { return avatarName(app, a) == "Second"; }, 5s);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - listening);
    ASSERT_NE(avatar, 0u) << "no data from the restarted host";
    EXPECT_LE(elapsed.count(), 1100) << "data came back " << elapsed.count() << " ms after the host listened";
}

// A UDP host has no connection to lose: frames from a new host process flow at once, and
// nothing is reported as an error.
TEST(HostFailure, UdpHostRestartedIsReadAtOnce)
{
    LiveApplication app;
    auto host = streamTo(app, Transport::Udp, {"--rate", "250", "--name", "First"});
    const uint16_t port = app.boundPort();
    ASSERT_NE(waitForAvatar(app, 0, [&](uint64_t a) { return avatarName(app, a) == "First"; }), 0u);

    host->process.signal(SIGKILL);
    ASSERT_TRUE(host->process.waitForExit());
    Hostsim restarted({"--udp", "127.0.0.1:" + std::to_string(port), "--rate", "250", "--name", "Second"});
    const Clock::time_point started = Clock::now();
    bool error = false;
    uint64_t avatar = 0;
    WaitUntil(
        [&] {
            for (const TVLEvent_t& event : app.poll()) {
                error |= event.eventType == TVLEvent_Error;
                if (event.eventType == TVLEvent_AvatarUpdated && avatarName(app, event.eventData.u64[0]) == "Second")
                    avatar = event.eventData.u64[0];
            }
            return avatar != 0;
        },
        3s);
    ASSERT_NE(avatar, 0u) << "no data from the restarted host";
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count(), 500);
    EXPECT_FALSE(error);
}

std::string skeleton(float hipsX, uint32_t frameIndex)
{
    BvhFrame frame;
    frame.frameIndex = frameIndex;
    frame.motion.assign(motionFloatCount(59, true), 0.0f);
    frame.motion[0] = hipsX;
    const std::vector<uint8_t> bytes = frame.bytes();
    return {bytes.begin(), bytes.end()};
}

float hipsX(LiveApplication& app, uint64_t avatar)
{
    return globalPosition(app, avatar, "Hips").x;
}

// The host sends a whole frame, then the first half of another, and its connection
// closes. The half frame belongs to a stream that has ended: the next connection's
// bytes must not complete it. The frame that follows on the new connection arrives
// intact, and it is the one the avatar shows.
TEST(HostFailure, HalfFrameBeforeTheConnectionClosesIsNotCompletedByTheNextConnection)
{
    TcpListener listener;
    LiveApplication app;
    app.openTcp(listener.port());
    std::optional<TcpConnection> first = listener.accept(3s);
    ASSERT_TRUE(first);
    first->send(skeleton(1.0f, 1));
    const uint64_t avatar = waitForAvatar(app, 0, [&](uint64_t a) { return hipsX(app, a) == 1.0f; });
    ASSERT_NE(avatar, 0u);

    const std::string cut = skeleton(2.0f, 2);
    first->send(cut.substr(0, cut.size() / 2));
    first->close();
    ASSERT_TRUE(awaitError(app, TVLError_TcpNotConnected, 3s)) << "the closed connection was not reported";

    std::optional<TcpConnection> second = listener.accept(3s);
    ASSERT_TRUE(second) << "the application did not connect again";
    second->send(skeleton(3.0f, 3));
    uint32_t index = 0;
    ASSERT_NE(waitForAvatar(app, 0,
                            [&](uint64_t a) {
                                return app.api.avatar->GetAvatarPostureIndex(&index, a) == TVLError_None &&
                                       index != 1;
                            }),
              0u)
        << "nothing arrived on the new connection";
    EXPECT_EQ(index, 3u) << "the avatar shows a frame the new connection did not send";
    EXPECT_EQ(hipsX(app, avatar), 3.0f);
}

// A host on 127.0.0.1 that ends each connection with a reset instead of an orderly end,
// as the system does for a process that dies with unread input (SO_LINGER, zero time).
class ResettingHost {
public:
    ResettingHost() : listener_(openSocket(SOCK_STREAM))
    {
        const sockaddr_in address = loopbackAddress(0);
        if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 4) != 0)
            throw std::runtime_error("listen failed");
    }
    uint16_t port() const { return listener_.localPort(); }

    // Accepts the next connection; false if none comes in time.
    bool accept()
    {
        if (!listener_.isReadable(3s)) return false;
        connection_ = Descriptor(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        return static_cast<bool>(connection_);
    }
    void send(const std::string& bytes) const
    {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(connection_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void reset()
    {
        const linger abort{1, 0};
        ::setsockopt(connection_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        connection_.reset();
    }

private:
    Descriptor listener_;
    Descriptor connection_;
};

// A host that resets its connection (as a process that dies with unread input does)
// while the application is writing to it: the application asks a tracker stream for its
// device list every 90 frames, so its writes meet the reset. A write to a reset
// connection must fail as a result, not end the caller's process with SIGPIPE.
TEST(HostFailure, ConnectionResetWhileTheApplicationWritesLeavesTheProcessAlive)
{
    ResettingHost host;
    LiveApplication app;
    app.openTcp(host.port());
    TrackerFrame tracker;
    tracker.records = {{1, {1, 2, 3}, {0, 0, 0}}};
    const std::vector<uint8_t> one = tracker.bytes();
    std::string burst;
    for (int i = 0; i < 900; ++i) burst.append(one.begin(), one.end());

    // Each round ends with the application's retry a second later.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host.accept()) << "the application did not connect";
        for (int i = 0; i < 20; ++i) host.send(burst);
        host.reset();
        ASSERT_TRUE(awaitError(app, TVLError_TcpNotConnected, 3s));
    }
}

// Closing and opening again while a host streams eight avatars at 1000 frames per second
// each: every open gets data again, and what arrives reads as the host's frames.
class ReopenUnderTraffic : public testing::TestWithParam<Transport> {};

TEST_P(ReopenUnderTraffic, EveryReopenReceivesAgain)
{
    LiveApplication app;
    auto host = streamTo(app, GetParam(), {"--rate", "1000", "--avatars", "8", "--name", "Busy"});
    if (GetParam() == Transport::Udp) {
        // Reopen on the port the host sends to.
        ASSERT_EQ(app.api.settings->SetSettingsUDPEx("127.0.0.1", app.boundPort(), app.settings), TVLError_None);
        ASSERT_EQ(app.api.application->SetApplicationSettings(app.settings, app.handle), TVLError_None);
    }
    ASSERT_NE(waitForAvatar(app, 7), 0u);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(app.api.application->CloseApplication(app.handle), TVLError_None);
        ASSERT_EQ(app.api.application->OpenApplication(app.handle), TVLError_None);
        // The retry after a refused attempt takes a second; allow a few.
        const uint64_t avatar = waitForAvatar(app, static_cast<uint32_t>(round % 8), [](uint64_t) { return true; }, 4s);
        ASSERT_NE(avatar, 0u) << "no data after reopening";
        EXPECT_EQ(avatarName(app, avatar).rfind("Busy", 0), 0u);
        ETVLError result = TVLError_None;
        const Position hips = globalPosition(app, avatar, "Hips", &result);
        EXPECT_EQ(result, TVLError_None);
        EXPECT_TRUE(std::isfinite(hips.x) && std::isfinite(hips.y) && std::isfinite(hips.z));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ReopenUnderTraffic, testing::Values(Transport::Udp, Transport::Tcp),
                         [](const testing::TestParamInfo<Transport>& info) { return transportName(info.param); });

// One thread polls an application that frames keep arriving at while another destroys
// it. Every poll answers success (or more events) until the destruction, and "object
// gone" (3) after it; nothing else, and no data race.
TEST(HostFailure, DestroyingAnApplicationWhileAnotherThreadPollsIt)
{
    LiveApplication app;
    auto host = streamTo(app, Transport::Udp, {"--rate", "1000", "--avatars", "4"});
    ASSERT_NE(waitForAvatar(app), 0u);

    std::atomic<int> polls{0};
    std::set<ETVLError> answers;
    ETVLError last = TVLError_None;
    std::thread poller([&] {
        std::vector<TVLEvent_t> events(64);
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            uint32_t count = static_cast<uint32_t>(events.size());
            last = app.api.application->PollApplicationNextEvent(events.data(), &count, app.handle);
            answers.insert(last);
            ++polls;
            if (last != TVLError_None && last != TVLError_MoreEvents) return;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return polls.load() >= 50; }, 5s));
    EXPECT_EQ(app.api.application->DestroyApplication(app.handle), TVLError_None);
    poller.join();

    EXPECT_EQ(last, TVLError_ObjectExpired);
    for (ETVLError answer : answers)
        EXPECT_TRUE(answer == TVLError_None || answer == TVLError_MoreEvents || answer == TVLError_ObjectExpired)
            << answer;
    uint32_t count = 0;
    EXPECT_EQ(app.api.application->PollApplicationNextEvent(nullptr, &count, app.handle), TVLError_ObjectExpired);
}

} // namespace
