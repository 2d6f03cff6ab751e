/* print_avatars_c: a complete Tavelin client in C, through the procedure tables. It
 * receives skeleton frames from a capture host and, once a second, prints for every
 * avatar its name, frame index and the global positions of Hips, Head and both hands.
 *
 *   print_avatars_c --udp 7001                       frames arrive on UDP port 7001
 *   print_avatars_c --tcp 127.0.0.1:7003             connect to a host's TCP port
 *   options: --preset default|unreal4|unity3d        coordinate convention (default: the host's)
 *            --duration SECONDS                      stop by itself (default: run until Ctrl-C)
 *
 * Copy it and change what it prints: every call shows which result codes it can get. */
#define _POSIX_C_SOURCE 200809L

#include <Tavelin/Tavelin.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxAvatars = 64 };

static volatile sig_atomic_t stop_requested = 0;
static void request_stop(int signal_number)
{
    (void)signal_number;
    stop_requested = 1;
}

/* The text of a result code, for messages. */
static const char* describe(ETVLError result)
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

typedef struct Arguments {
    int udp;
    char address[64]; /* TCP only */
    uint16_t port;
    ETVLPreDefinedRenderSettings preset;
    double seconds; /* 0: until interrupted */
} Arguments;

typedef struct Tables {
    const TVLApplication_ProcTable* application;
    const TVLSettings_ProcTable* settings;
    const TVLRenderSettings_ProcTable* render;
    const TVLAvatar_ProcTable* avatar;
    const TVLJoint_ProcTable* joint;
    const TVLApplicationWait_ProcTable* wait;
} Tables;

static int parse_port(const char* text, uint16_t* port)
{
    char* end = NULL;
    const long value = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 1 || value > 65535) return 0;
    *port = (uint16_t)value;
    return 1;
}

static int parse_arguments(int argc, char** argv, Arguments* arguments)
{
    int transport = 0;
    int i;
    if (argc % 2 != 1) return 0;
    for (i = 1; i + 1 < argc; i += 2) {
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (strcmp(option, "--udp") == 0 && !transport) {
            arguments->udp = transport = 1;
            if (!parse_port(value, &arguments->port)) return 0;
        } else if (strcmp(option, "--tcp") == 0 && !transport) {
            const char* colon = strrchr(value, ':');
            const size_t length = colon ? (size_t)(colon - value) : 0;
            if (!colon || length >= sizeof arguments->address) return 0;
            memcpy(arguments->address, value, length);
            arguments->address[length] = '\0';
            transport = 1;
            if (!parse_port(colon + 1, &arguments->port)) return 0;
        } else if (strcmp(option, "--preset") == 0) {
            if (strcmp(value, "default") == 0)
                arguments->preset = TVLPreDefinedRenderSettings_Default;
            else if (strcmp(value, "unreal4") == 0)
                arguments->preset = TVLPreDefinedRenderSettings_Unreal4;
            else if (strcmp(value, "unity3d") == 0)
                arguments->preset = TVLPreDefinedRenderSettings_Unity3D;
            else
                return 0;
        } else if (strcmp(option, "--duration") == 0) {
            char* end = NULL;
            arguments->seconds = strtod(value, &end);
            if (*end != '\0' || !(arguments->seconds > 0)) return 0;
        } else {
            return 0;
        }
    }
    return transport;
}

/* Asks for one procedure table. An older version than the library has also works; a
 * newer one answers 22. */
static int get_table(const char* name, const void** table)
{
    void* pointer = NULL;
    const ETVLError result = TVLGetGenericInterface(name, &pointer);
    if (result != TVLError_None) fprintf(stderr, "%s: %s\n", name, describe(result));
    *table = pointer;
    return pointer != NULL;
}

static int load_tables(Tables* api)
{
    return get_table("PROC_TABLE:ITVLApplication_4", (const void**)&api->application) &&
           get_table("PROC_TABLE:ITVLSettings_1", (const void**)&api->settings) &&
           get_table("PROC_TABLE:ITVLRenderSettings_1", (const void**)&api->render) &&
           get_table("PROC_TABLE:ITVLAvatar_4", (const void**)&api->avatar) &&
           get_table("PROC_TABLE:ITVLJoint_4", (const void**)&api->joint) &&
           get_table("PROC_TABLE:ITVLApplicationWait_1", (const void**)&api->wait);
}

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Prints "Name (x, y, z)" for one joint, or why there is no position. */
static void print_joint(const Tables* api, uint64_t avatar, const char* name)
{
    uint64_t joint = 0;
    float x = 0, y = 0, z = 0;
    /* 10: the skeleton has no joint of that name (the legacy skeleton lacks Neck1). */
    ETVLError result = api->avatar->GetAvatarJointByName(name, &joint, avatar);
    /* 11: frames without displacement carry no translation below the hips.
     * 6: the render convention cannot express positions. */
    if (result == TVLError_None) result = api->joint->GetJointGlobalPosition(&x, &y, &z, joint);
    if (result == TVLError_None)
        printf("  %s (%7.2f, %7.2f, %7.2f)", name, x, y, z);
    else
        printf("  %s (%s)", name, describe(result));
}

static void print_avatar(const Tables* api, uint64_t avatar)
{
    static const char* const joints[] = {"Hips", "Head", "LeftHand", "RightHand"};
    const char* name = NULL;
    uint32_t frame = 0;
    size_t i;
    /* 3: the avatar is gone (its application's settings changed); 12: no frame yet. */
    const ETVLError named = api->avatar->GetAvatarName(&name, avatar);
    if (named != TVLError_None) {
        printf("avatar %llu: %s\n", (unsigned long long)avatar, describe(named));
        return;
    }
    printf("%-12s", name);
    /* 6: legacy frames (format below 1.1) carry no frame index. */
    if (api->avatar->GetAvatarPostureIndex(&frame, avatar) == TVLError_None)
        printf(" frame %6u", frame);
    else
        printf(" frame %6s", "-");
    for (i = 0; i < sizeof joints / sizeof joints[0]; ++i) print_joint(api, avatar, joints[i]);
    printf("\n");
}

/* Avatar handles by avatar index, so that they print in order. */
typedef struct Avatars {
    uint32_t count;
    uint32_t index[kMaxAvatars];
    uint64_t handle[kMaxAvatars];
} Avatars;

static void remember_avatar(Avatars* avatars, uint32_t index, uint64_t handle)
{
    uint32_t i = 0, j;
    while (i < avatars->count && avatars->index[i] < index) ++i;
    if (i < avatars->count && avatars->index[i] == index) {
        avatars->handle[i] = handle;
        return;
    }
    if (avatars->count == kMaxAvatars) return;
    for (j = avatars->count; j > i; --j) {
        avatars->index[j] = avatars->index[j - 1];
        avatars->handle[j] = avatars->handle[j - 1];
    }
    avatars->index[i] = index;
    avatars->handle[i] = handle;
    ++avatars->count;
}

/* Polls once: asks how much room the events need, then takes them. Remembers avatars
 * and reports error events. Returns 0 when polling fails. */
static int poll_events(const Tables* api, uint64_t application, TVLEvent_t** events, uint32_t* capacity,
                       Avatars* avatars)
{
    for (;;) {
        uint32_t count = 0, i;
        ETVLError result = api->application->PollApplicationNextEvent(NULL, &count, application);
        if (result != TVLError_None) {
            fprintf(stderr, "polling: %s\n", describe(result));
            return 0;
        }
        if (count > *capacity) {
            TVLEvent_t* larger = realloc(*events, count * sizeof **events);
            if (!larger) return 0;
            *events = larger;
            *capacity = count;
        }
        count = *capacity;
        result = api->application->PollApplicationNextEvent(*events, &count, application);
        /* 1 with nothing written: more data arrived between the two calls; ask again. */
        if (result == TVLError_MoreEvents && count == 0) continue;
        for (i = 0; i < count; ++i) {
            const TVLEvent_t* event = &(*events)[i];
            if (event->eventType == TVLEvent_AvatarUpdated) {
                const uint64_t avatar = event->eventData.u64[0];
                uint32_t index = 0;
                if (api->avatar->GetAvatarIndex(&index, avatar) == TVLError_None)
                    remember_avatar(avatars, index, avatar);
            } else if (event->eventType == TVLEvent_Error) {
                /* 15: the UDP port is taken; 16: the TCP host does not answer (the
                 * library retries every second); 6: the address cannot be bound. */
                const ETVLError error = (ETVLError)event->eventData.u32[0];
                printf("error event: %d (%s)\n", (int)error, describe(error));
            }
        }
        /* 1 after writing: events are still waiting. */
        if (result != TVLError_MoreEvents) return 1;
    }
}

int main(int argc, char** argv)
{
    Arguments arguments;
    Tables api;
    Avatars avatars;
    TVLEvent_t* events = NULL;
    uint32_t capacity = 0;
    uint64_t settings = 0, render = 0, application = 0;
    ETVLError result;
    ETVLUnit unit = TVLUnit_Centimeter;
    double start, next_report;
    int ok = 1;

    memset(&arguments, 0, sizeof arguments);
    memset(&avatars, 0, sizeof avatars);
    if (!parse_arguments(argc, argv, &arguments)) {
        fprintf(stderr,
                "usage: %s (--udp PORT | --tcp ADDRESS:PORT) [--preset default|unreal4|unity3d] "
                "[--duration SECONDS]\n",
                argv[0]);
        return 2;
    }
    signal(SIGINT, request_stop);
    signal(SIGTERM, request_stop);
    if (!load_tables(&api)) return 1;

    /* Settings: transport and endpoint. 5: a bad address; 7 and 8 only tell that the
     * other transport had been chosen before, which cannot happen on new settings. */
    api.settings->CreateSettings(&settings);
    result = arguments.udp ? api.settings->SetSettingsUDP(arguments.port, settings)
                           : api.settings->SetSettingsTCP(arguments.address, arguments.port, settings);
    if (result != TVLError_None) {
        fprintf(stderr, "settings: %s\n", describe(result));
        api.settings->DestroySettings(settings);
        return 1;
    }

    /* Render settings: the predefined conventions are shared objects; 5 for an unknown kind. */
    result = api.render->GetPreDefRenderSettings(arguments.preset, &render);
    api.application->CreateApplication(&application);
    /* 5 here would mean incomplete settings (no port). */
    if (result == TVLError_None) result = api.application->SetApplicationSettings(settings, application);
    if (result == TVLError_None) result = api.application->SetApplicationRenderSettings(render, application);
    /* 6: no usable transport. Bind and connection failures arrive later, as error events. */
    if (result == TVLError_None) result = api.application->OpenApplication(application);
    /* The application keeps what it needs of the settings object. */
    api.settings->DestroySettings(settings);
    if (result != TVLError_None) {
        fprintf(stderr, "opening: %s\n", describe(result));
        api.application->DestroyApplication(application);
        return 1;
    }
    api.render->GetUnit(&unit, render);
    if (arguments.udp)
        printf("receiving on UDP port %u, positions in %s\n", arguments.port, unit == TVLUnit_Meter ? "m" : "cm");
    else
        printf("connecting to %s:%u over TCP, positions in %s\n", arguments.address, arguments.port,
               unit == TVLUnit_Meter ? "m" : "cm");
    fflush(stdout);

    start = now_seconds();
    next_report = start + 1;
    while (!stop_requested && ok) {
        double now;
        uint32_t i;
        ok = poll_events(&api, application, &events, &capacity, &avatars);
        now = now_seconds();
        if (now >= next_report) {
            printf("--- %.1f s\n", now - start);
            if (avatars.count == 0) printf("no avatar yet\n");
            for (i = 0; i < avatars.count; ++i) print_avatar(&api, avatars.handle[i]);
            fflush(stdout);
            next_report += 1;
        }
        if (arguments.seconds > 0 && now - start >= arguments.seconds) break;
        /* Sleep until the library has something (the network thread wakes the wait) or
         * the next report is due; a short cap keeps Ctrl-C prompt. */
        {
            const double until_report = next_report - now_seconds();
            const double capped = until_report < 0 ? 0 : until_report > 0.2 ? 0.2 : until_report;
            bool pending = false;
            api.wait->WaitApplicationEvent(&pending, (uint32_t)(capped * 1000), application);
        }
    }

    api.application->CloseApplication(application);
    api.application->DestroyApplication(application);
    free(events);
    return ok ? 0 : 1;
}
