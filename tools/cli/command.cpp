// `tavelin command`: sends one command to the host and prints its replies, the progress
// of a calibration and the notifications that come meanwhile. Succeeds only when the
// host reports success (result code 0).
#include "commands.h"
#include "library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace tavelin_cli {
namespace {

using Clock = std::chrono::steady_clock;

// Maps each command-line name to the library's command tag. runCommand looks names up with at(),
// which throws std::out_of_range for a name not in this table.
const std::map<std::string, uint32_t> kTags = {
    {"start-capture", TVLCommand_StartCapture},
    {"stop-capture", TVLCommand_StopCapture},
    {"zero-position", TVLCommand_ZeroPosition},
    {"calibrate", TVLCommand_CalibrateMotion},
    {"start-record", TVLCommand_StartRecored},
    {"stop-record", TVLCommand_StopRecored},
    {"resume-posture", TVLCommand_ResumeOriginalPosture},
    {"resume-hands-posture", TVLCommand_ResumeOriginalPostureHands},
    {"clear-drift", TVLCommand_ClearZeroMotionDrift},
};

// Gives the library's text only when the read succeeded and produced a non-null pointer, otherwise
// "?", so printf never receives a null %s.
const char* textOr(ETVLError result, const char* text) { return result == TVLError_None && text ? text : "?"; }

void printNotification(const Api& api, const TVLEvent_t& event)
{
    // The notification kind is in u32[0], and the handle every detail is read through is in
    // u64[1].
    const uint64_t handle = event.eventData.u64[1];
    const char* first = nullptr;
    const char* second = nullptr;
    // Each text is read before it is printed: the call writes it.
    ETVLError result = TVLError_None;
    switch (event.eventData.u32[0]) {
    case TVLNotify_RecordStarted:
        result = api.recordNotify->RecordNotifyGetTakeName(&first, handle);
        std::printf("notification: recording started, take %s\n", textOr(result, first));
        break;
    case TVLNotify_RecordStoped:
        result = api.recordNotify->RecordNotifyGetTakeName(&first, handle);
        std::printf("notification: recording stopped, take %s\n", textOr(result, first));
        break;
    case TVLNotify_RecordFinished:
        result = api.recordNotify->RecordNotifyGetTakePath(&first, handle);
        std::printf("notification: take saved as %s\n", textOr(result, first));
        break;
    case TVLNotify_SystemUpdated: {
        // Serial and version keep separate results, so each prints its own text or "?"
        // independently of the other.
        const ETVLError serial = api.system->GetMasterSerialNumber(&first, handle);
        result = api.system->GetMasterVersion(&second, handle);
        std::printf("notification: host master %s, firmware %s\n", textOr(serial, first), textOr(result, second));
        break;
    }
    // Kinds not handled above print their raw number.
    default: std::printf("notification of kind %u\n", event.eventData.u32[0]);
    }
}

// One line per progress report: the current pose with a bar of its countdown or of
// how much of it has been collected.
void printProgress(const Api& api, uint64_t command)
{
    uint64_t progress = 0;
    // The progress handle is requested through extra slot 0 by passing the address of `progress`
    // as an int64; later reads use the value written there. On failure nothing is printed.
    if (api.command->GetCommandProgress(0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&progress)), command) !=
        TVLError_None)
        return;
    char pose[64] = {};
    // length starts as the buffer's capacity minus one, leaving the zeroed last byte as a
    // terminator. It is reset before the second read because the first call may have changed it.
    uint32_t length = sizeof pose - 1, step = 0, value = 0;
    if (api.progress->GetCalibrateMotionProgressStepOfCurrentPose(&step, pose, &length, progress) != TVLError_None)
        return;
    length = sizeof pose - 1;
    // Step 1 is the countdown before a pose and step 2 is data collection. Any other step, or a
    // failed read, prints nothing.
    if (step == 1 &&
        api.progress->GetCalibrateMotionProgressCountdownOfCurrentPose(&value, pose, &length, progress) ==
            TVLError_None) {
        std::printf("calibrating %-6s hold still in %u\n", pose, value);
    } else if (step == 2 && api.progress->GetCalibrateMotionProgressProgressOfCurrentPose(&value, pose, &length,
                                                                                            progress) == TVLError_None) {
        // For example, a value of 47 gives 47/5 = 9 '#' and 11 '.', a 20-character bar. Values
        // above 100 fill the bar, but the raw percent is still printed.
        const uint32_t filled = std::min<uint32_t>(value, 100) / 5;
        std::printf("calibrating %-6s [%s%s] %3u%%\n", pose, std::string(filled, '#').c_str(),
                    std::string(20 - filled, '.').c_str(), value);
    }
}

} // namespace

// Loads the library, opens an application for the chosen transport and creates the command. It
// then loops queueing and polling until a result reply, a stop signal or the deadline. It returns
// 0 only for result code 0.
int runCommand(const CommandOptions& options)
{
    Api api;
    if (!api.load()) return 1;
    Source source;
    source.udp = options.connection.udp;
    // Over UDP the local port is --udp and the host comes from --host. Over TCP both come from
    // --tcp, and hostPort is used only in the UDP timeout message.
    source.port = options.connection.udp ? options.connection.udpPort : options.connection.tcp.port;
    source.host = options.connection.udp ? options.host.host : options.connection.tcp.host;
    source.hostPort = options.host.port;
    const uint64_t application = openApplication(api, source);
    if (!application) return 1;

    uint64_t command = 0;
    // The extra value is set only if creation succeeded. Either failure is reported, and the
    // application is closed before returning 1.
    ETVLError result = api.command->CreateCommand(kTags.at(options.name), &command);
    // Index 0 of a start-record is the take name: the address of a text, copied.
    if (result == TVLError_None && !options.take.empty())
        result = api.command->SetCommandExtraLong(0, static_cast<int64_t>(reinterpret_cast<intptr_t>(options.take.c_str())),
                                                  command);
    if (result != TVLError_None) {
        std::fprintf(stderr, "tavelin command: %s: %s\n", options.name.c_str(), describe(result));
        closeApplication(api, application);
        return 1;
    }

    // The timeout is converted from double seconds, so a fraction such as 0.5 s is kept rather
    // than truncated.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(options.timeoutSeconds));
    bool queued = false, finished = false;
    uint32_t code = 0;
    ETVLError lastError = TVLError_None;
    // Replies to other commands are skipped by comparing u64[0] with this command's handle.
    // finished is set only when the result code can actually be read.
    const auto handleEvent = [&](const TVLEvent_t& event) {
        if (event.eventType == TVLEvent_Notify) {
            printNotification(api, event);
        } else if (event.eventType == TVLEvent_Error) {
            // Error events are printed but do not end the wait; only a result, a stop, a failed
            // queue or poll, or the deadline does.
            lastError = static_cast<ETVLError>(event.eventData.u32[0]);
            std::printf("error: %s (%d)\n", describe(lastError), static_cast<int>(lastError));
        } else if (event.eventType == TVLEvent_CommandReply && event.eventData.u64[0] == command) {
            const uint32_t kind = event.eventData.u32[2];
            if (kind == TVLReplay_Response) std::printf("%s: taken by the host\n", options.name.c_str());
            if (kind == TVLReplay_Progress) printProgress(api, command);
            if (kind == TVLReplay_Result && api.command->GetCommandResultCode(&code, command) == TVLError_None)
                finished = true;
        }
    };
    while (!finished && !stopRequested && Clock::now() < deadline) {
        if (!queued) {
            // Over TCP a command waits in the queue for the connection.
            result = api.application->QueuedServerCommand(command, application);
            // NoDestination and TcpNotConnected leave queued false, so queueing is retried on the
            // next pass. Any other error ends the loop without a result.
            if (result == TVLError_None)
                queued = true;
            else if (result != TVLError_NoDestination && result != TVLError_TcpNotConnected) {
                std::printf("%s: %s\n", options.name.c_str(), describe(result));
                break;
            }
        }
        // A failed poll ends the wait.
        if (!pollAll(api, application, handleEvent)) break;
        std::fflush(stdout);
        bool pending = false;
        // Each wait lasts at most 50 ms, so stopRequested and the deadline are rechecked often.
        // The wait is skipped once the result is in, so the loop exits at once.
        if (!finished) api.wait->WaitApplicationEvent(&pending, 50, application);
    }
    if (finished) {
        const char* message = nullptr;
        // A message that cannot be read, or is null, prints as empty text.
        if (api.command->GetCommandResultMessage(&message, command) != TVLError_None || !message) message = "";
        std::printf("%s: %s (code %u)\n", options.name.c_str(), message, code);
        // One more poll always runs after the result, so that a notification the host
        // sent around it is printed too. A recording's last notification comes after the
        // stop's result: give it a moment.
        const auto until = Clock::now() + std::chrono::milliseconds(options.name == "stop-record" ? 500 : 0);
        const auto notifications = [&](const TVLEvent_t& event) {
            if (event.eventType == TVLEvent_Notify) printNotification(api, event);
        };
        // For stop-record the loop keeps polling, with 50 ms waits, for up to 500 ms. For other
        // commands `until` has already passed, so it ends after the single poll.
        while (pollAll(api, application, notifications) && Clock::now() < until) {
            bool pending = false;
            api.wait->WaitApplicationEvent(&pending, 50, application);
        }
    } else if (!stopRequested) {
        // Say where the command went, and what would explain the silence.
        const std::string where = source.host + ":" + std::to_string(source.udp ? source.hostPort : source.port);
        if (source.udp)
            std::printf("%s: no answer from the host at %s within %g s (sent from UDP port %u): is it running, and "
                        "does it read messages at that address? tavelin-hostsim prints its address on its first "
                        "line (by default the client's port + 1)\n",
                        options.name.c_str(), where.c_str(), options.timeoutSeconds, unsigned{source.port});
        else
            std::printf("%s: no answer from the host at %s within %g s: is it running and listening there?\n",
                        options.name.c_str(), where.c_str(), options.timeoutSeconds);
    }
    std::fflush(stdout);
    // The command is destroyed and the application closed on every path that reaches here,
    // including timeout and stop.
    api.command->DestroyCommand(command);
    closeApplication(api, application);
    return finished && code == 0 ? 0 : 1;
}

} // namespace tavelin_cli
