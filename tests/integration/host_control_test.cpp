// Controlling a host over real loopback sockets: a scripted host in the test reads the
// commands the library sends and answers them; the caller sees the answers as events.
#include "integration/live_application.h"
#include "integration/tcp_host.h"
#include "testkit/loopback.h"

#include "bidirection/bidirection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace Tavelin;
using namespace Tavelin::test;
using namespace std::chrono_literals;

// Looks up the command interface through the generic lookup on each call and hands it back as a
// reference.
ITVLCommand& commands()
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface("ITVLCommand_2", &out), TVLError_None);
    return *static_cast<ITVLCommand*>(out);
}

// The answer of `type` to `request`, with the members a host adds.
std::string answerTo(const JSON_MESSAGE& request, const char* type, JSON_MESSAGE extra = JSON_MESSAGE::object())
{
    // Type is set to the answer kind, and Command and Index are copied from the request, which
    // ties the answer to its queued command. frameText then frames the serialized JSON for the
    // stream.
    extra["Type"] = type;
    extra["Command"] = request["Command"];
    extra["Index"] = request["Index"];
    return bidirection::frameText(bidirection::serialize(extra));
}

// A Result answer carries a Message, a TimeStamp and a Code. The caller reads the code and message
// back through GetCommandResultCode and GetCommandResultMessage.
std::string result(const JSON_MESSAGE& request, int code, const char* message)
{
    return answerTo(request, "Result", {{"Message", message}, {"TimeStamp", 12.5}, {"Code", code}});
}

// A command made through the interface, destroyed with the test.
struct Command {
    // Creates the command on construction and destroys it when the object goes out of scope. The
    // handle stays 0 if creation fails.
    explicit Command(uint32_t tag) { EXPECT_EQ(commands().CreateCommand(tag, &handle), TVLError_None); }
    ~Command() { commands().DestroyCommand(handle); }
    uint64_t handle = 0;
};

TEST(HostControl, QueuedCommandsAreAnsweredThroughEvents)
{
    LiveApplication app;
    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    const Command start(TVLCommand_StartCapture);
    ASSERT_EQ(app.api.application->QueuedServerCommand(start.handle, app.handle), TVLError_None);

    // nextRequest reads the next framed JSON message the library wrote, here the request for the
    // queued command.
    const JSON_MESSAGE request = host.nextRequest();
    EXPECT_EQ(request["Type"], "Command");
    EXPECT_EQ(request["Command"], "StartCapture");

    // The event names the command by its handle in u64[0], and the answer kind sits in u32[2]:
    // Response first, then Result.
    host.send(answerTo(request, "Response"));
    auto events = app.pollFor(TVLEvent_CommandReply);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u64[0], start.handle);
    EXPECT_EQ(events[0].eventData.u32[2], static_cast<uint32_t>(TVLReplay_Response));

    // A failing result, with code 4 and its message, is still a Result reply. The code and text
    // are kept on the command for later reads.
    host.send(result(request, 4, "no sensors"));
    events = app.pollFor(TVLEvent_CommandReply);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u32[2], static_cast<uint32_t>(TVLReplay_Result));
    uint32_t code = 0;
    const char* text = nullptr;
    ASSERT_EQ(commands().GetCommandResultCode(&code, start.handle), TVLError_None);
    EXPECT_EQ(code, 4u);
    ASSERT_EQ(commands().GetCommandResultMessage(&text, start.handle), TVLError_None);
    EXPECT_STREQ(text, "no sensors");
}

TEST(HostControl, CalibrationProgressThenItsResult)
{
    LiveApplication app;
    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    const Command calibration(TVLCommand_CalibrateMotion);
    ASSERT_EQ(app.api.application->QueuedServerCommand(calibration.handle, app.handle), TVLError_None);
    const JSON_MESSAGE request = host.nextRequest();

    // Each progress message is awaited on its own: TCP may split a joint send, so two
    // messages sent together can land on either side of a poll.
    host.send(answerTo(request, "Progress", {{"ExtraType", "PreparePoses"}, {"Poses", {"APose", "TPose"}}}));
    auto events = app.pollFor(TVLEvent_CommandReply);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u32[2], static_cast<uint32_t>(TVLReplay_Progress));
    host.send(answerTo(request, "Progress", {{"ExtraType", "PreparePose"}, {"Pose", "TPose"}, {"Countdown", 3}}));
    events = app.pollFor(TVLEvent_CommandReply);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u32[2], static_cast<uint32_t>(TVLReplay_Progress));

    uint64_t progress = 0;
    // The address of `progress` is passed as an int64, and the call writes a progress handle
    // there. The calibrate-motion progress interface then reads that handle.
    ASSERT_EQ(commands().GetCommandProgress(0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&progress)),
                                            calibration.handle),
              TVLError_None);
    void* out = nullptr;
    ASSERT_EQ(TVLGetGenericInterface("ITVLCalibrateMotionProgress_1", &out), TVLError_None);
    auto& poses = *static_cast<ITVLCalibrateMotionProgress*>(out);
    uint32_t countdown = 0;
    // length goes in as the buffer's capacity, 16 bytes, which is enough for "TPose" and its
    // terminator.
    char name[16] = {};
    uint32_t length = sizeof name;
    ASSERT_EQ(poses.GetCalibrateMotionProgressCountdownOfCurrentPose(&countdown, name, &length, progress),
              TVLError_None);
    // The countdown and pose come from the later progress message, 3 and TPose, not from the
    // earlier pose list.
    EXPECT_EQ(countdown, 3u);
    EXPECT_STREQ(name, "TPose");

    host.send(result(request, 0, "calibrated"));
    events = app.pollFor(TVLEvent_CommandReply);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u32[2], static_cast<uint32_t>(TVLReplay_Result));
}

TEST(HostControl, ADestroyedCommandGetsNoEvent)
{
    LiveApplication app;
    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    uint64_t gone = 0;
    // This command is made without the Command wrapper, so it can be destroyed partway through the
    // test.
    ASSERT_EQ(commands().CreateCommand(TVLCommand_ZeroPosition, &gone), TVLError_None);
    const Command kept(TVLCommand_StopCapture);
    ASSERT_EQ(app.api.application->QueuedServerCommand(gone, app.handle), TVLError_None);
    ASSERT_EQ(app.api.application->QueuedServerCommand(kept.handle, app.handle), TVLError_None);
    // Both requests are read before the destroy, so both commands were already sent when one of
    // them goes away.
    const JSON_MESSAGE first = host.nextRequest();
    const JSON_MESSAGE second = host.nextRequest();
    ASSERT_EQ(commands().DestroyCommand(gone), TVLError_None);

    // The kept command's answer comes last on the stream, so once it is seen the other
    // one has been handled too.
    host.send(result(first, 0, "a") + result(second, 0, "b"));
    const auto events = app.pollFor(TVLEvent_CommandReply);
    // Only the kept command raises an event. The answer to the destroyed one is dropped.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u64[0], kept.handle);
    // The destroyed handle now answers ObjectExpired when queued.
    EXPECT_EQ(app.api.application->QueuedServerCommand(gone, app.handle), TVLError_ObjectExpired);
}

TEST(HostControl, AHostThatDisconnectsMidCommandIsAnErrorEvent)
{
    LiveApplication app;
    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    const Command stop(TVLCommand_StopRecored);
    ASSERT_EQ(app.api.application->QueuedServerCommand(stop.handle, app.handle), TVLError_None);
    // The request is read, so the command is in flight when the host goes away.
    host.nextRequest();
    // The listener is closed as well as the connection, so nothing can accept a new connection
    // from the library.
    host.connection->close();
    host.listener.close();
    const auto errors = app.pollFor(TVLEvent_Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].eventData.u32[0], static_cast<uint32_t>(TVLError_TcpNotConnected));
}

TEST(HostControl, CommandsOverUdpGoToTheServerAddress)
{
    UdpPeer hostSocket;
    LiveApplication app;
    ITVLSettings& settings = *app.api.settings;
    // The local endpoint uses port 0, so the system picks the port. boundPort reads back the port
    // actually in use, which is where the reply is sent.
    ASSERT_EQ(settings.SetSettingsUDPEx("127.0.0.1", 0, app.settings), TVLError_None);
    // Commands over UDP go to this server address, the host socket's port, not to the
    // application's own endpoint.
    ASSERT_EQ(settings.SetSettingsUDPServer("127.0.0.1", hostSocket.port(), app.settings), TVLError_None);
    app.api.application->SetApplicationSettings(app.settings, app.handle);
    ASSERT_EQ(app.api.application->OpenApplication(app.handle), TVLError_None);
    const uint16_t appPort = app.boundPort();

    const Command zero(TVLCommand_ZeroPosition);
    ASSERT_EQ(app.api.application->QueuedServerCommand(zero.handle, app.handle), TVLError_None);
    const std::optional<std::string> datagram = hostSocket.receive(3s);
    ASSERT_TRUE(datagram) << "no request datagram";
    // The datagram holds one framed JSON request, parsed with the same framing the TCP host uses.
    FrameReader reader;
    reader.add(*datagram);
    const std::optional<JSON_MESSAGE> request = reader.next();
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["Command"], "ZeroPosition");

    // The reply is sent to the application's bound port, and its event carries the handle of the
    // command queued.
    hostSocket.sendTo(appPort, result(*request, 0, "zeroed"));
    const auto events = app.pollFor(TVLEvent_CommandReply);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventData.u64[0], zero.handle);
}

TEST(HostControl, NotificationsArriveAfterRepliesAndSurviveAReopen)
{
    LiveApplication app;
    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    void* out = nullptr;
    ASSERT_EQ(TVLGetGenericInterface("ITVLRecordNotify_1", &out), TVLError_None);
    auto& records = *static_cast<ITVLRecordNotify*>(out);
    ASSERT_EQ(TVLGetGenericInterface("ITVLSystem_1", &out), TVLError_None);
    auto& system = *static_cast<ITVLSystem*>(out);

    const Command start(TVLCommand_StartRecored);
    ASSERT_EQ(app.api.application->QueuedServerCommand(start.handle, app.handle), TVLError_None);
    const JSON_MESSAGE request = host.nextRequest();
    // Two notifications are framed by hand: one with MasterInfo, which becomes SystemUpdated, and
    // one with RecordStarted.
    const std::string notify =
        bidirection::frameText(R"({"Index":1,"MasterInfo":{"SerialNumber":"S1","Version":"V1"},"Type":"Notify"})") +
        bidirection::frameText(
            R"({"RecordStarted":{"Suffix":"bvh","TakeDir":"/takes","TakeName":"t1"},"Type":"Notify"})");
    // The notifications come first on the stream, the reply last. The network thread may
    // have read only some of them when a poll runs, so the events are left waiting until
    // all three are there; one poll then holds all.
    host.send(notify + result(request, 0, "recording"));
    // roomAsked counts the waiting events plus one, so 3 + 1 means the reply and both
    // notifications are all in.
    ASSERT_TRUE(WaitUntil([&] { return app.roomAsked() >= 3 + 1; }, 3s));
    const std::vector<TVLEvent_t> events = app.poll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].eventType, TVLEvent_CommandReply) << "replies are delivered before notifications";
    ASSERT_EQ(events[1].eventType, TVLEvent_Notify);
    // A notification's u32[0] gives its kind and u64[1] the handle of the object it carries.
    EXPECT_EQ(events[1].eventData.u32[0], static_cast<uint32_t>(TVLNotify_SystemUpdated));
    ASSERT_EQ(events[2].eventType, TVLEvent_Notify);
    EXPECT_EQ(events[2].eventData.u32[0], static_cast<uint32_t>(TVLNotify_RecordStarted));

    const char* text = nullptr;
    ASSERT_EQ(records.RecordNotifyGetTakePath(&text, events[2].eventData.u64[1]), TVLError_None);
    // The take path joins TakeDir, TakeName and Suffix: "/takes" + "/" + "t1" + "." + "bvh" gives
    // "/takes/t1.bvh".
    EXPECT_STREQ(text, "/takes/t1.bvh");
    const uint64_t master = events[1].eventData.u64[1];
    ASSERT_EQ(system.GetMasterSerialNumber(&text, master), TVLError_None);
    EXPECT_STREQ(text, "S1");

    // The record notification lives until the next poll; the system object as long as
    // the application, across a reopen.
    app.poll();
    EXPECT_EQ(records.RecordNotifyGetTakePath(&text, events[2].eventData.u64[1]), TVLError_ObjectExpired);
    TcpHost again(app);
    ASSERT_TRUE(again.connection);
    ASSERT_EQ(system.GetMasterVersion(&text, master), TVLError_None);
    EXPECT_STREQ(text, "V1");
}

TEST(HostControl, QueuingNeedsACompleteCommandAndAnOpenApplication)
{
    LiveApplication app;
    const Command start(TVLCommand_StartCapture);
    ITVLApplication& api = *app.api.application;
    // Before any open there is no destination, so a valid command gets NoDestination.
    EXPECT_EQ(api.QueuedServerCommand(start.handle, app.handle), TVLError_NoDestination) << "never opened";
    // Zero for either handle is UnknownHandle, and so is the application's own handle passed as a
    // command.
    EXPECT_EQ(api.QueuedServerCommand(0, app.handle), TVLError_UnknownHandle);
    EXPECT_EQ(api.QueuedServerCommand(start.handle, 0), TVLError_UnknownHandle);
    EXPECT_EQ(api.QueuedServerCommand(app.handle, app.handle), TVLError_UnknownHandle) << "not a command's handle";

    TcpHost host(app);
    ASSERT_TRUE(host.connection);
    EXPECT_EQ(api.QueuedServerCommand(start.handle, app.handle), TVLError_None);
    // After the close the same command again has no destination. Nothing queued before the close
    // leaves an event behind.
    EXPECT_EQ(api.CloseApplication(app.handle), TVLError_None);
    EXPECT_EQ(api.QueuedServerCommand(start.handle, app.handle), TVLError_NoDestination) << "closed";
    EXPECT_TRUE(app.poll().empty()) << "nothing queued, nothing reported";
}

} // namespace
