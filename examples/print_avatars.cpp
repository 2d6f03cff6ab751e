// print_avatars: a complete Tavelin client in C++, through the object interfaces. It
// receives skeleton frames from a capture host and, once a second, prints for every
// avatar its name, frame index and the global positions of Hips, Head and both hands.
//
//   print_avatars --udp 7001                         frames arrive on UDP port 7001
//   print_avatars --tcp 127.0.0.1:7003               connect to a host's TCP port
//   options: --preset default|unreal4|unity3d        coordinate convention (default: the host's)
//            --duration SECONDS                      stop by itself (default: run until Ctrl-C)
//
// Copy it and change what it prints: every call shows which result codes it can get.
#include <Tavelin/Tavelin.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;

volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

// The text of a result code, for messages.
const char* describe(ETVLError result)
{
    switch (result) {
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
    ETVLPreDefinedRenderSettings preset = TVLPreDefinedRenderSettings_Default;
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
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--udp" && !transport) {
            arguments.udp = transport = true;
            if (!parsePort(value, arguments.port)) return false;
        } else if (option == "--tcp" && !transport) {
            const char* colon = std::strrchr(value, ':');
            if (!colon) return false;
            arguments.address.assign(value, colon);
            transport = true;
            if (!parsePort(colon + 1, arguments.port)) return false;
        } else if (option == "--preset") {
            const std::string preset = value;
            if (preset == "default")
                arguments.preset = TVLPreDefinedRenderSettings_Default;
            else if (preset == "unreal4")
                arguments.preset = TVLPreDefinedRenderSettings_Unreal4;
            else if (preset == "unity3d")
                arguments.preset = TVLPreDefinedRenderSettings_Unity3D;
            else
                return false;
        } else if (option == "--duration") {
            char* end = nullptr;
            arguments.seconds = std::strtod(value, &end);
            if (*end != '\0' || !(arguments.seconds > 0)) return false;
        } else {
            return false;
        }
    }
    return transport && argc % 2 == 1;
}

// The interfaces this client uses. Asking for an older version than the library has
// also works; a newer one answers 22.
struct Interfaces {
    ITVLApplication* application = nullptr;
    ITVLSettings* settings = nullptr;
    ITVLRenderSettings* render = nullptr;
    ITVLAvatar* avatar = nullptr;
    ITVLJoint* joint = nullptr;
    ITVLApplicationWait* wait = nullptr;

    bool load()
    {
        return get("ITVLApplication_4", application) && get("ITVLSettings_1", settings) &&
               get("ITVLRenderSettings_1", render) && get("ITVLAvatar_4", avatar) && get("ITVLJoint_4", joint) &&
               get("ITVLApplicationWait_1", wait);
    }

    template <class Interface>
    static bool get(const char* name, Interface*& out)
    {
        void* pointer = nullptr;
        const ETVLError result = TVLGetGenericInterface(name, &pointer);
        if (result != TVLError_None) std::fprintf(stderr, "%s: %s\n", name, describe(result));
        out = static_cast<Interface*>(pointer);
        return out != nullptr;
    }
};

// Prints "Name (x, y, z)" for one joint, or why there is no position.
void printJoint(const Interfaces& api, uint64_t avatar, const char* name)
{
    uint64_t joint = 0;
    float x = 0, y = 0, z = 0;
    // 10: the skeleton has no joint of that name (the legacy skeleton lacks Neck1).
    ETVLError result = api.avatar->GetAvatarJointByName(name, &joint, avatar);
    // 11: frames without displacement carry no translation below the hips.
    // 6: the render convention cannot express positions.
    if (result == TVLError_None) result = api.joint->GetJointGlobalPosition(&x, &y, &z, joint);
    if (result == TVLError_None)
        std::printf("  %s (%7.2f, %7.2f, %7.2f)", name, x, y, z);
    else
        std::printf("  %s (%s)", name, describe(result));
}

void printAvatar(const Interfaces& api, uint64_t avatar)
{
    const char* name = nullptr;
    uint32_t frame = 0;
    // 3: the avatar is gone (its application's settings changed); 12: no frame yet.
    const ETVLError named = api.avatar->GetAvatarName(&name, avatar);
    if (named != TVLError_None) {
        std::printf("avatar %llu: %s\n", static_cast<unsigned long long>(avatar), describe(named));
        return;
    }
    std::printf("%-12s", name);
    // 6: legacy frames (format below 1.1) carry no frame index.
    const ETVLError indexed = api.avatar->GetAvatarPostureIndex(&frame, avatar);
    if (indexed == TVLError_None)
        std::printf(" frame %6u", frame);
    else
        std::printf(" frame %6s", "-");
    for (const char* joint : {"Hips", "Head", "LeftHand", "RightHand"}) printJoint(api, avatar, joint);
    std::printf("\n");
}

// Polls once: asks how much room the events need, then takes them. Remembers avatar
// handles by avatar index and reports error events. Returns false when polling fails.
bool pollEvents(const Interfaces& api, uint64_t application, std::vector<TVLEvent_t>& events,
                std::map<uint32_t, uint64_t>& avatars)
{
    for (;;) {
        uint32_t count = 0;
        ETVLError result = api.application->PollApplicationNextEvent(nullptr, &count, application);
        if (result != TVLError_None) {
            std::fprintf(stderr, "polling: %s\n", describe(result));
            return false;
        }
        if (events.size() < count) events.resize(count);
        count = static_cast<uint32_t>(events.size());
        result = api.application->PollApplicationNextEvent(events.data(), &count, application);
        // 1 with nothing written: more data arrived between the two calls; ask again.
        if (result == TVLError_MoreEvents && count == 0) continue;
        for (uint32_t i = 0; i < count; ++i) {
            const TVLEvent_t& event = events[i];
            if (event.eventType == TVLEvent_AvatarUpdated) {
                const uint64_t avatar = event.eventData.u64[0];
                uint32_t index = 0;
                if (api.avatar->GetAvatarIndex(&index, avatar) == TVLError_None) avatars[index] = avatar;
            } else if (event.eventType == TVLEvent_Error) {
                // 15: the UDP port is taken; 16: the TCP host does not answer (the library
                // retries every second); 6: the address cannot be bound.
                const auto error = static_cast<ETVLError>(event.eventData.u32[0]);
                std::printf("error event: %d (%s)\n", static_cast<int>(error), describe(error));
            }
        }
        // 1 after writing: events are still waiting.
        if (result != TVLError_MoreEvents) return true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::fprintf(stderr,
                     "usage: %s (--udp PORT | --tcp ADDRESS:PORT) [--preset default|unreal4|unity3d] "
                     "[--duration SECONDS]\n",
                     argv[0]);
        return 2;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    Interfaces api;
    if (!api.load()) return 1;

    // Settings: transport and endpoint. 5: a bad address; 7 and 8 only tell that the
    // other transport had been chosen before, which cannot happen on new settings.
    uint64_t settings = 0;
    api.settings->CreateSettings(&settings);
    const ETVLError transport = arguments.udp
                                    ? api.settings->SetSettingsUDP(arguments.port, settings)
                                    : api.settings->SetSettingsTCP(arguments.address.c_str(), arguments.port, settings);
    if (transport != TVLError_None) {
        std::fprintf(stderr, "settings: %s\n", describe(transport));
        api.settings->DestroySettings(settings);
        return 1;
    }

    // Render settings: the predefined conventions are shared objects; 5 for an unknown kind.
    uint64_t render = 0;
    ETVLError result = api.render->GetPreDefRenderSettings(arguments.preset, &render);
    uint64_t application = 0;
    api.application->CreateApplication(&application);
    // 5 here would mean incomplete settings (no port).
    if (result == TVLError_None) result = api.application->SetApplicationSettings(settings, application);
    if (result == TVLError_None) result = api.application->SetApplicationRenderSettings(render, application);
    // 6: no usable transport. Bind and connection failures arrive later, as error events.
    if (result == TVLError_None) result = api.application->OpenApplication(application);
    // The application keeps what it needs of the settings object.
    api.settings->DestroySettings(settings);
    if (result != TVLError_None) {
        std::fprintf(stderr, "opening: %s\n", describe(result));
        api.application->DestroyApplication(application);
        return 1;
    }
    ETVLUnit unit = TVLUnit_Centimeter;
    api.render->GetUnit(&unit, render);
    if (arguments.udp)
        std::printf("receiving on UDP port %u, positions in %s\n", arguments.port, unit == TVLUnit_Meter ? "m" : "cm");
    else
        std::printf("connecting to %s:%u over TCP, positions in %s\n", arguments.address.c_str(), arguments.port,
                    unit == TVLUnit_Meter ? "m" : "cm");
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextReport = start + std::chrono::seconds(1);
    std::vector<TVLEvent_t> events;
    std::map<uint32_t, uint64_t> avatars; // by avatar index, so they print in order
    bool ok = true;
    while (!stopRequested && ok) {
        ok = pollEvents(api, application, events, avatars);
        const auto now = Clock::now();
        if (now >= nextReport) {
            const double seconds = std::chrono::duration<double>(now - start).count();
            std::printf("--- %.1f s\n", seconds);
            if (avatars.empty()) std::printf("no avatar yet\n");
            for (const auto& entry : avatars) printAvatar(api, entry.second);
            std::fflush(stdout);
            nextReport += std::chrono::seconds(1);
        }
        if (arguments.seconds > 0 && now - start >= std::chrono::duration<double>(arguments.seconds)) break;
        // Sleep until the library has something (the network thread wakes the wait) or
        // the next report is due; a short cap keeps Ctrl-C prompt.
        const auto untilReport = std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - Clock::now());
        bool pending = false;
        const auto timeout = static_cast<uint32_t>(std::clamp<int64_t>(untilReport.count(), 0, 200));
        api.wait->WaitApplicationEvent(&pending, timeout, application);
    }

    api.application->CloseApplication(application);
    api.application->DestroyApplication(application);
    return ok ? 0 : 1;
}
