// Trackers over real loopback sockets: the device list request and its cadence, and a
// mixed stream whose device list and tracker frame arrive between two polls.
#include "integration/live_application.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"

#include "bidirection/bidirection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// Looked up on every call; a failed lookup is recorded as a failure.
ITVLTracker& trackers()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLTracker_1", &out), TVLError_None);
    return *static_cast<ITVLTracker*>(out);
}

std::string trackerBytes(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Device 1 gets x on its X axis and device 2 on its Y axis. In the TCP test, "hat" is devId 2, so
// 42 is read from Y.
std::string trackerFrame(float x)
{
    TrackerFrame frame;
    frame.records = {{1, {x, 0, 0}, {}}, {2, {0, x, 0}, {}}};
    return trackerBytes(frame.bytes());
}

// The list names devId 2 "hat" and devId 1 "wand", in the reverse of the frame's record order.
const std::string kDeviceList = bidirection::frameText(
    R"({"devices":[{"devId":2,"name":"hat"},{"devId":1,"name":"wand"}]})");

// Sends a tracker frame and waits until the application has reported it.
void sendAndAwait(LiveApplication& app, const UdpPeer& host, uint16_t port, float x)
{
    // Waiting for the update before each new frame keeps the library's frame count in step with
    // the loop's count.
    host.sendTo(port, trackerFrame(x));
    ASSERT_FALSE(app.pollFor(TVLEvent_TrackerUpdated).empty());
}

// The UDP server setting points at the host's own port, so the library's requests reach host. Port
// 0 lets the system pick the receive port, read back through boundPort.
TEST(TrackerStream, TheDeviceListIsAskedForOnTheFirstAndEvery90thFrameUntilItArrives)
{
    UdpPeer host;
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsUDPEx("127.0.0.1", 0, app.settings), TVLError_None);
    ASSERT_EQ(app.api.settings->SetSettingsUDPServer("127.0.0.1", host.port(), app.settings), TVLError_None);
    app.api.application->SetApplicationSettings(app.settings, app.handle);
    ASSERT_EQ(app.api.application->OpenApplication(app.handle), TVLError_None);
    const uint16_t port = app.boundPort();

    auto requests = [&] {
        int count = 0;
        // Counts datagrams until 300 ms passes with nothing new; each one must be exactly the
        // device-list request frame.
        while (const std::optional<std::string> datagram = host.receive(300ms)) {
            EXPECT_EQ(*datagram, bidirection::frameText(R"({"MessageReceiver":1,"MessageType":1})"));
            ++count;
        }
        return count;
    };
    sendAndAwait(app, host, port, 1);
    EXPECT_EQ(requests(), 1) << "the first frame asks";
    // Frames 2 to 90 make 89 more frames without a request.
    for (int frame = 2; frame <= 90; ++frame) sendAndAwait(app, host, port, 1);
    EXPECT_EQ(requests(), 0) << "frames 2 to 90 do not";
    sendAndAwait(app, host, port, 1);
    EXPECT_EQ(requests(), 1) << "the 91st does";

    // Once the list has arrived, frames 92 to 182 pass the next 90-frame point at frame 181
    // without a request.
    host.sendTo(port, kDeviceList);
    ASSERT_FALSE(app.pollFor(TVLEvent_TrackerUpdated).empty());
    for (int frame = 92; frame <= 182; ++frame) sendAndAwait(app, host, port, 1);
    EXPECT_EQ(requests(), 0) << "once the list has arrived nothing is asked";
}

// TCP carries the list, stray bytes, a tracker frame, a skeleton frame and more stray bytes, all
// in 13-byte pieces that arrive between polls.
TEST(TrackerStream, AListAndAFrameBetweenTwoPollsAreBothApplied)
{
    TcpListener listener;
    LiveApplication app;
    app.openTcp(listener.port());
    std::optional<TcpConnection> host = listener.accept(3s);
    ASSERT_TRUE(host);
    BvhFrame skeleton;
    skeleton.motion = indexedMotion(motionFloatCount(59, true));
    // The list first, then a frame: the frame must not push the list out of the cache.
    const std::string stream =
        kDeviceList + "\x01\x02\x03" + trackerFrame(42) + trackerBytes(skeleton.bytes()) + std::string("\xFF\xAA", 2);
    for (size_t offset = 0; offset < stream.size(); offset += 13) host->send(stream.substr(offset, 13));

    uint64_t tracker = 0;
    bool avatar = false;
    ASSERT_TRUE(WaitUntil([&] {
        for (const TVLEvent_t& event : app.poll()) {
            if (event.eventType == TVLEvent_TrackerUpdated) tracker = event.eventData.u64[0];
            if (event.eventType == TVLEvent_AvatarUpdated) avatar = true;
        }
        return tracker != 0 && avatar;
    }, 3s));
    int32_t count = 0;
    // Two devices, taken from the list, not from the two records of the frame.
    ASSERT_EQ(trackers().GetDeviceCount(&count, tracker), TVLError_None);
    EXPECT_EQ(count, 2);
    float p[3] = {};
    ASSERT_EQ(trackers().GetTrackerPosition(&p[0], &p[1], &p[2], "hat", tracker), TVLError_None);
    EXPECT_EQ(p[1], 42.0f);

    uint64_t listed = 0;
    // One place is offered, for the single tracker.
    uint32_t one = 1;
    ASSERT_EQ(app.api.application->GetApplicationTrackers(&listed, &one, app.handle), TVLError_None);
    EXPECT_EQ(listed, tracker);
}

} // namespace
