// robot_bridge: drives a humanoid robot from a streamed performer. It receives skeleton
// frames from a capture host, creates a robot from a JSON configuration file, feeds it
// the chosen avatar every frame and, once a second, prints the robot's frame: the root
// pose, the angles of the robot's named joints and the local pose of every skeleton
// joint, as one JSON document (the form a ROS-side bridge would publish).
//
//   robot_bridge --tcp 127.0.0.1:7003 --robot examples/robots/legged_humanoid.json
//   robot_bridge --udp 7001 --robot wheeled_upper_body.json
//   options: --avatar INDEX        the avatar to follow (default 0)
//            --indent              print the frame indented rather than on one line
//            --duration SECONDS    stop by itself (default: run until Ctrl-C)
//
// Between polls it waits for the library (ITVLApplicationWait) rather than sleeping, so
// each frame reaches the robot as soon as it arrives; the robot reads the avatar's whole
// pose in one call per half (ITVLAvatarPose) inside UpdateRobot.
//
// The robot reads the avatar in the host's own coordinate convention (the application's
// default render settings), which its configuration is tuned for.
#include <Tavelin/Tavelin.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;

volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

// The text of a result code, for messages.
const char* describe(int result)
{
    switch (static_cast<ETVLError>(result)) {
    case TVLError_None: return "success";
    case TVLError_MoreEvents: return "more events are waiting";
    case TVLError_BufferTooSmall: return "buffer too small";
    case TVLError_ObjectExpired: return "object expired";
    case TVLError_UnknownHandle: return "unknown handle";
    case TVLError_BadArgument: return "bad argument";
    case TVLError_Unsupported: return "unsupported";
    case TVLError_UdpSettingReplaced: return "UDP setting replaced";
    case TVLError_TcpSettingReplaced: return "TCP setting replaced";
    case TVLError_NoSuchJoint: return "no such joint";
    case TVLError_NoTransformation: return "no translation in this frame";
    case TVLError_NoData: return "no data yet";
    case TVLError_AddressInUse: return "the UDP port is in use";
    case TVLError_TcpNotConnected: return "cannot connect to the host";
    case TVLError_NoDestination: return "no destination";
    case TVLError_CommandIncomplete: return "command incomplete";
    case TVLError_UdpSendFailed: return "UDP send failed";
    case TVLError_TcpWriteFailed: return "TCP write failed";
    case TVLError_IncompatibleInterface: return "incompatible interface version";
    }
    return "unknown result";
}

struct Arguments {
    bool udp = false;
    std::string address; // TCP only
    uint16_t port = 0;
    std::string robotFile;
    uint32_t avatarIndex = 0;
    bool indent = false;
    double seconds = 0; // 0: until interrupted
};

bool parsePort(const char* text, uint16_t& port)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool parseArguments(int argc, char** argv, Arguments& arguments)
{
    bool transport = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--indent") {
            arguments.indent = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (option == "--udp" && !transport) {
            arguments.udp = transport = true;
            if (!parsePort(value, arguments.port)) return false;
        } else if (option == "--tcp" && !transport) {
            const char* colon = std::strrchr(value, ':');
            if (!colon) return false;
            arguments.address.assign(value, colon);
            transport = true;
            if (!parsePort(colon + 1, arguments.port)) return false;
        } else if (option == "--robot") {
            arguments.robotFile = value;
        } else if (option == "--avatar") {
            char* end = nullptr;
            const unsigned long index = std::strtoul(value, &end, 10);
            if (*value == '\0' || *end != '\0' || index > 0xFFFFFFFFul) return false;
            arguments.avatarIndex = static_cast<uint32_t>(index);
        } else if (option == "--duration") {
            char* end = nullptr;
            arguments.seconds = std::strtod(value, &end);
            if (*end != '\0' || !(arguments.seconds > 0)) return false;
        } else {
            return false;
        }
    }
    return transport && !arguments.robotFile.empty();
}

bool readFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return true;
}

struct Interfaces {
    ITVLApplication* application = nullptr;
    ITVLSettings* settings = nullptr;
    ITVLAvatar* avatar = nullptr;
    ITVLRobot* robot = nullptr;
    ITVLApplicationWait* wait = nullptr;

    bool load()
    {
        return get("ITVLApplication_4", application) && get("ITVLSettings_1", settings) &&
               get("ITVLAvatar_4", avatar) && get("ITVLRobot_1", robot) && get("ITVLApplicationWait_1", wait);
    }

    template <class Interface>
    static bool get(const char* name, Interface*& out)
    {
        void* pointer = nullptr;
        const ETVLError result = TVLGetGenericInterface(name, &pointer);
        if (result != TVLError_None) std::fprintf(stderr, "%s: %s (%d)\n", name, describe(result), static_cast<int>(result));
        out = static_cast<Interface*>(pointer);
        return out != nullptr;
    }
};

// What the robot's updates answered since the last report.
struct UpdateCounts {
    unsigned updated = 0;
    unsigned withoutPositions = 0; // 11: the frames carry no translations below the hips
    unsigned failed = 0;           // anything else (3: the avatar is gone)
    int lastFailure = 0;
};

// Polls once and updates the robot from every new frame of the followed avatar.
bool pollAndUpdate(const Interfaces& api, uint64_t application, uint64_t robot, uint32_t avatarIndex,
                   std::vector<TVLEvent_t>& events, UpdateCounts& counts)
{
    for (;;) {
        uint32_t count = 0;
        ETVLError result = api.application->PollApplicationNextEvent(nullptr, &count, application);
        if (result != TVLError_None) {
            std::fprintf(stderr, "polling: %s (%d)\n", describe(result), static_cast<int>(result));
            return false;
        }
        if (events.size() < count) events.resize(count);
        count = static_cast<uint32_t>(events.size());
        result = api.application->PollApplicationNextEvent(events.data(), &count, application);
        if (result == TVLError_MoreEvents && count == 0) continue;
        for (uint32_t i = 0; i < count; ++i) {
            const TVLEvent_t& event = events[i];
            if (event.eventType == TVLEvent_Error) {
                const int error = static_cast<int>(event.eventData.u32[0]);
                std::printf("error event: %s (%d)\n", describe(error), error);
                continue;
            }
            if (event.eventType != TVLEvent_AvatarUpdated) continue;
            const uint64_t avatar = event.eventData.u64[0];
            uint32_t index = 0;
            if (api.avatar->GetAvatarIndex(&index, avatar) != TVLError_None || index != avatarIndex) continue;
            // The robot reads every joint of the avatar. A failed joint query keeps that
            // value from the last frame; the rest of the frame is still used.
            const ETVLError updated = api.robot->UpdateRobot(avatar, robot);
            if (updated == TVLError_None) {
                ++counts.updated;
            } else if (updated == TVLError_NoTransformation) {
                ++counts.withoutPositions;
            } else {
                ++counts.failed;
                counts.lastFailure = updated;
            }
        }
        if (result != TVLError_MoreEvents) return true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::fprintf(stderr,
                     "usage: %s (--udp PORT | --tcp ADDRESS:PORT) --robot CONFIGURATION.json [--avatar INDEX] "
                     "[--indent] [--duration SECONDS]\n",
                     argv[0]);
        return 2;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    Interfaces api;
    if (!api.load()) return 1;

    std::string configuration;
    if (!readFile(arguments.robotFile, configuration)) {
        std::fprintf(stderr, "cannot read %s\n", arguments.robotFile.c_str());
        return 1;
    }
    // 5: the text is not one JSON object of the configuration's shape (a key of the wrong
    // type, an axis outside 0 to 2, ...).
    uint64_t robot = 0;
    ETVLError result = api.robot->CreateRobot(configuration.c_str(), &robot);
    if (result != TVLError_None) {
        std::fprintf(stderr, "%s: not a robot configuration: %s (%d)\n", arguments.robotFile.c_str(),
                     describe(result), static_cast<int>(result));
        return 1;
    }

    uint64_t settings = 0;
    api.settings->CreateSettings(&settings);
    result = arguments.udp ? api.settings->SetSettingsUDP(arguments.port, settings)
                           : api.settings->SetSettingsTCP(arguments.address.c_str(), arguments.port, settings);
    uint64_t application = 0;
    api.application->CreateApplication(&application);
    if (result == TVLError_None) result = api.application->SetApplicationSettings(settings, application);
    if (result == TVLError_None) result = api.application->OpenApplication(application);
    api.settings->DestroySettings(settings);
    if (result != TVLError_None) {
        std::fprintf(stderr, "opening: %s (%d)\n", describe(result), static_cast<int>(result));
        api.application->DestroyApplication(application);
        api.robot->DestroyRobot(robot);
        return 1;
    }
    if (arguments.udp)
        std::printf("receiving on UDP port %u, following avatar %u\n", arguments.port, arguments.avatarIndex);
    else
        std::printf("connecting to %s:%u over TCP, following avatar %u\n", arguments.address.c_str(), arguments.port,
                    arguments.avatarIndex);
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextReport = start + std::chrono::seconds(1);
    std::vector<TVLEvent_t> events;
    UpdateCounts counts;
    bool updatedOnce = false;
    bool ok = true;
    while (!stopRequested && ok) {
        ok = pollAndUpdate(api, application, robot, arguments.avatarIndex, events, counts);
        const auto now = Clock::now();
        if (now >= nextReport) {
            const double seconds = std::chrono::duration<double>(now - start).count();
            std::printf("--- %.1f s: %u updates", seconds, counts.updated);
            if (counts.withoutPositions) std::printf(", %u without positions", counts.withoutPositions);
            if (counts.failed)
                std::printf(", %u failed (last: %s, %d)", counts.failed, describe(counts.lastFailure), counts.lastFailure);
            std::printf("\n");
            updatedOnce |= counts.updated + counts.withoutPositions != 0;
            if (!updatedOnce) {
                std::printf("no frame of avatar %u yet\n", arguments.avatarIndex);
            } else {
                // The text belongs to the robot until the next call on it.
                const char* frame = nullptr;
                if (api.robot->GetRobotRosFrameJson(&frame, !arguments.indent, robot) == TVLError_None)
                    std::printf("%s\n", frame);
            }
            std::fflush(stdout);
            counts = UpdateCounts();
            nextReport += std::chrono::seconds(1);
        }
        if (arguments.seconds > 0 && now - start >= std::chrono::duration<double>(arguments.seconds)) break;
        // Sleep until the next frame is in (the network thread wakes the wait as it
        // stores it), or the next report is due; a short cap keeps Ctrl-C prompt.
        const auto untilReport = std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - Clock::now());
        const auto timeout = std::min<int64_t>(std::max<int64_t>(untilReport.count(), 0), 200);
        bool pending = false;
        api.wait->WaitApplicationEvent(&pending, static_cast<uint32_t>(timeout), application);
    }

    api.application->CloseApplication(application);
    api.application->DestroyApplication(application);
    api.robot->DestroyRobot(robot);
    return ok ? 0 : 1;
}
