// Applications through ITVLApplication over real loopback sockets: results of every
// operation, open and close, transport failures as error events, destruction.
#include "integration/live_application.h"
#include "testkit/frame_builder.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// Builds one serialized BVH frame whose motion values are all zero except the first, which is set
// to hipsX, so that frames sent one after another can be told apart. The bytes are copied into a
// std::string because the loopback peers send strings.
std::string skeleton(float hipsX)
{
    BvhFrame frame;
    frame.motion.assign(motionFloatCount(59, true), 0.0f);
    frame.motion[0] = hipsX;
    const auto bytes = frame.bytes();
    return {bytes.begin(), bytes.end()};
}

TEST(ApplicationLifecycle, OperationsThatAnswerWithoutData)
{
    LiveApplication app;
    ITVLApplication& api = *app.api.application;
    const uint64_t h = app.handle;
    // Seeded with true so that the later EXPECT_FALSE shows the query really wrote the flag.
    bool enabled = true;
    // Room for two handles. Before each list call, count is set to 2 as the capacity, and it must
    // come back as 0.
    uint64_t handles[2];
    uint32_t count = 0;
    // Seeded with 5 so that the later check shows an Unsupported unregister leaves the caller's
    // context untouched.
    int64_t context = 5;
    // Enabling cache events is refused, yet disabling them succeeds and the flag then reads false.
    EXPECT_EQ(api.EnableApplicationCacheEvents(h), TVLError_Unsupported);
    EXPECT_EQ(api.DisableApplicationCacheEvents(h), TVLError_None);
    EXPECT_EQ(api.ApplicationCacheEventsIsEnabled(&enabled, h), TVLError_None);
    EXPECT_FALSE(enabled);
    // Nothing streamed yet: no rigid bodies and no stand-alone sensor modules.
    count = 2;
    EXPECT_EQ(api.GetApplicationRigidBodies(handles, &count, h), TVLError_None);
    EXPECT_EQ(count, 0u);
    count = 2;
    EXPECT_EQ(api.GetApplicationSensorModules(handles, &count, h), TVLError_None);
    EXPECT_EQ(count, 0u);
    // The name is spelled as the interface declares it. This operation answers Unsupported even
    // for a valid application.
    EXPECT_EQ(api.GetAppplicationSystem(handles, h), TVLError_Unsupported);
    EXPECT_EQ(api.RegisterEventHandler(nullptr, 1, h), TVLError_Unsupported);
    EXPECT_EQ(api.UnregisterEventHandler(nullptr, &context, h), TVLError_Unsupported);
    EXPECT_EQ(context, 5);
    // A null buffer with zero room is a valid size query. The same null buffer with a room of 1 is
    // BadArgument, because a nonzero capacity needs somewhere to write.
    count = 0;
    EXPECT_EQ(api.GetApplicationTrackers(nullptr, &count, h), TVLError_None);
    EXPECT_EQ(count, 0u);
    count = 1;
    EXPECT_EQ(api.GetApplicationTrackers(nullptr, &count, h), TVLError_BadArgument);
    EXPECT_EQ(api.GetApplicationAvatars(nullptr, &count, h), TVLError_BadArgument);
    // A settings handle names no command; the command is checked first.
    EXPECT_EQ(api.QueuedServerCommand(app.settings, h), TVLError_UnknownHandle);
    // Zero for both the command and the application handle is also UnknownHandle.
    EXPECT_EQ(api.QueuedServerCommand(0, 0), TVLError_UnknownHandle);
}

TEST(ApplicationLifecycle, StaleAndForeignHandles)
{
    Interfaces api;
    uint64_t gone = 0, settings = 0, render = 0;
    // Created and at once destroyed to give an expired application handle. The loop then sets it
    // beside 0, which was never issued, and a settings handle, which is of the wrong kind.
    ASSERT_EQ(api.application->CreateApplication(&gone), TVLError_None);
    ASSERT_EQ(api.application->DestroyApplication(gone), TVLError_None);
    ASSERT_EQ(api.settings->CreateSettings(&settings), TVLError_None);
    ASSERT_EQ(api.render->CreateRenderSettings(&render), TVLError_None);

    // Each pair is a bad application handle and the answer every operation must give for it:
    // ObjectExpired for the destroyed one, and UnknownHandle for zero and for a handle of another
    // kind.
    for (const auto& [handle, expected] : {std::pair{gone, TVLError_ObjectExpired},
                                           std::pair{uint64_t{0}, TVLError_UnknownHandle},
                                           std::pair{settings, TVLError_UnknownHandle}}) {
        SCOPED_TRACE(handle);
        uint32_t count = 0;
        bool enabled = false;
        EXPECT_EQ(api.application->OpenApplication(handle), expected);
        EXPECT_EQ(api.application->CloseApplication(handle), expected);
        EXPECT_EQ(api.application->PollApplicationNextEvent(nullptr, &count, handle), expected);
        // The settings and render arguments here are live, so any error can only come from the
        // application handle.
        EXPECT_EQ(api.application->SetApplicationSettings(settings, handle), expected);
        EXPECT_EQ(api.application->SetApplicationRenderSettings(render, handle), expected);
        EXPECT_EQ(api.application->GetApplicationAvatars(nullptr, &count, handle), expected);
        EXPECT_EQ(api.application->ApplicationCacheEventsIsEnabled(&enabled, handle), expected);
        EXPECT_EQ(api.application->RegisterEventHandler(nullptr, 0, handle), expected);
        EXPECT_EQ(api.application->DestroyApplication(handle), expected);
    }

    // The second handle of a two-handle operation gets the same treatment.
    LiveApplication app;
    // Settings and render objects are created and destroyed to give expired handles of those two
    // kinds, for use as second arguments.
    uint64_t goneSettings = 0, goneRender = 0;
    ASSERT_EQ(api.settings->CreateSettings(&goneSettings), TVLError_None);
    ASSERT_EQ(api.settings->DestroySettings(goneSettings), TVLError_None);
    ASSERT_EQ(api.render->CreateRenderSettings(&goneRender), TVLError_None);
    ASSERT_EQ(api.render->DestroyRenderSettings(goneRender), TVLError_None);
    EXPECT_EQ(api.application->SetApplicationSettings(goneSettings, app.handle), TVLError_ObjectExpired);
    // A render handle passed where settings are expected is UnknownHandle: handles of different
    // kinds are not interchangeable.
    EXPECT_EQ(api.application->SetApplicationSettings(render, app.handle), TVLError_UnknownHandle);
    EXPECT_EQ(api.application->SetApplicationRenderSettings(goneRender, app.handle), TVLError_ObjectExpired);
    EXPECT_EQ(api.application->SetApplicationRenderSettings(settings, app.handle), TVLError_UnknownHandle);
    // None of the rejected set calls stored anything, so open still finds no settings.
    EXPECT_EQ(api.application->OpenApplication(app.handle), TVLError_Unsupported) << "still no settings";

    // The live settings and render objects made above are destroyed at the end; no check is made
    // on these calls.
    api.settings->DestroySettings(settings);
    api.render->DestroyRenderSettings(render);
}

TEST(ApplicationLifecycle, OpenNeedsAUsableConfiguration)
{
    LiveApplication app;
    EXPECT_EQ(app.api.application->OpenApplication(app.handle), TVLError_Unsupported) << "no settings";
    // A fresh settings object is complete but names no transport.
    EXPECT_EQ(app.api.application->SetApplicationSettings(app.settings, app.handle), TVLError_None);
    EXPECT_EQ(app.api.application->OpenApplication(app.handle), TVLError_Unsupported);
    // CloseApplication on an application that never opened still answers None.
    EXPECT_EQ(app.api.application->CloseApplication(app.handle), TVLError_None) << "closing what never opened";
}

TEST(ApplicationLifecycle, CloseDiscardsUnpolledDataButKeepsAvatars)
{
    LiveApplication app;
    uint16_t port = app.openUdp();
    UdpPeer host;
    host.sendTo(port, skeleton(1.0f));
    // The first event's u64[0] is the avatar's handle, kept to check it after the close and the
    // reopen.
    const auto first = app.pollFor(TVLEvent_AvatarUpdated);
    ASSERT_EQ(first.size(), 1u);
    const uint64_t avatar = first[0].eventData.u64[0];

    // A second frame arrives and is cached but never polled.
    host.sendTo(port, skeleton(2.0f));
    // With a null buffer and zero room, the poll only reports through count how many events wait.
    // Waiting until at least two are queued shows the second frame was cached before the close.
    ASSERT_TRUE(WaitUntil([&] {
        uint32_t count = 0;
        app.api.application->PollApplicationNextEvent(nullptr, &count, app.handle);
        return count >= 2;
    }));
    // Closing drops every event not yet polled, so the next poll is empty. The avatar list still
    // holds one entry, and its handle still answers GetAvatarIndex.
    ASSERT_EQ(app.api.application->CloseApplication(app.handle), TVLError_None);
    EXPECT_TRUE(app.poll().empty());
    uint32_t count = 0;
    ASSERT_EQ(app.api.application->GetApplicationAvatars(nullptr, &count, app.handle), TVLError_None);
    EXPECT_EQ(count, 1u);
    uint32_t index = 9;
    EXPECT_EQ(app.api.avatar->GetAvatarIndex(&index, avatar), TVLError_None);

    // Opening again receives again, on a new socket.
    port = app.reopenUdp();
    host.sendTo(port, skeleton(3.0f));
    const auto again = app.pollFor(TVLEvent_AvatarUpdated);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].eventData.u64[0], avatar) << "the avatar of index 0 is kept";
}

TEST(ApplicationLifecycle, OpeningAnOpenApplicationReplacesItsConnection)
{
    LiveApplication app;
    const uint16_t first = app.openUdp();
    const uint16_t second = app.reopenUdp();
    // The first port was released when its thread ended: it can be bound again.
    EXPECT_NO_THROW(UdpPeer reuse(first));
    UdpPeer host;
    host.sendTo(second, skeleton(1.0f));
    EXPECT_EQ(app.pollFor(TVLEvent_AvatarUpdated).size(), 1u);
}

TEST(ApplicationLifecycle, PortInUseIsOneErrorEvent)
{
    // The holder binds a port first, so the application's own bind on that port fails.
    UdpPeer holder;
    LiveApplication app;
    ASSERT_EQ(app.api.settings->SetSettingsUDPEx("127.0.0.1", holder.port(), app.settings), TVLError_None);
    ASSERT_EQ(app.api.application->SetApplicationSettings(app.settings, app.handle), TVLError_None);
    // Open itself answers None; the bind failure only shows up later as an event.
    ASSERT_EQ(app.api.application->OpenApplication(app.handle), TVLError_None);

    std::vector<TVLEvent_t> errors;
    ASSERT_TRUE(WaitUntil([&] {
        uint32_t count = 0;
        app.api.application->PollApplicationNextEvent(nullptr, &count, app.handle);
        std::vector<TVLEvent_t> events(count);
        // Every event slot is filled with 0x5A before the poll, so the checks below show which
        // bytes the library wrote. Only eventType and the first four bytes of eventData (the error
        // code) change. The size field and bytes 4 to 47 still read 0x5A.
        std::memset(events.data(), 0x5A, events.size() * sizeof(TVLEvent_t));
        app.api.application->PollApplicationNextEvent(events.data(), &count, app.handle);
        for (uint32_t i = 0; i < count; ++i) errors.push_back(events[i]);
        return !errors.empty();
    }));
    // The socket finished after the failed bind, so no second report can follow.
    ASSERT_TRUE(WaitUntil([&] { return app.poll().empty(); }));
    // By the time the queue has stayed empty, exactly one error was collected.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].eventType, TVLEvent_Error);
    EXPECT_EQ(errors[0].eventData.u32[0], static_cast<uint32_t>(TVLError_AddressInUse));
    EXPECT_EQ(errors[0].size, 0x5A5A5A5Au);
    for (size_t i = 4; i < 48; ++i) EXPECT_EQ(errors[0].eventData.bytes[i], 0x5A) << i;
}

TEST(ApplicationLifecycle, TcpHostDownReportsAndThenDataFlows)
{
    uint16_t port = 0;
    {
        // The probe listener takes a free port and closes at the end of this block, so nothing
        // listens there when the application connects.
        TcpListener probe;
        port = probe.port(); // free once the probe closes
    }
    LiveApplication app;
    app.openTcp(port);
    // The refused connect is reported as TcpNotConnected.
    const auto errors = app.pollFor(TVLEvent_Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].eventData.u32[0], static_cast<uint32_t>(TVLError_TcpNotConnected));

    // A listener now opens on the same port. An accepted connection within five seconds shows the
    // application tried again by itself, and data on it reaches the caller.
    TcpListener host(port);
    std::optional<TcpConnection> connection = host.accept(5s);
    ASSERT_TRUE(connection) << "the library did not retry";
    connection->send(skeleton(4.0f));
    EXPECT_EQ(app.pollFor(TVLEvent_AvatarUpdated).size(), 1u);
}

TEST(ApplicationLifecycle, DestroyWhileOpenEndsTheNetworkThread)
{
    // These interfaces outlive the LiveApplication, so the handle can still be queried after the
    // application is destroyed.
    Interfaces api;
    uint16_t port = 0;
    uint64_t handle = 0;
    {
        LiveApplication app;
        port = app.openUdp();
        handle = app.handle;
        uint32_t count = 0;
        ASSERT_EQ(api.application->GetApplicationAvatars(nullptr, &count, handle), TVLError_None);
    } // destroyed here, open
    uint32_t count = 0;
    // After destruction the same handle answers ObjectExpired, not UnknownHandle.
    EXPECT_EQ(api.application->GetApplicationAvatars(nullptr, &count, handle), TVLError_ObjectExpired);
    EXPECT_NO_THROW(UdpPeer reuse(port)) << "the port is free: the socket is closed";
}

} // namespace
