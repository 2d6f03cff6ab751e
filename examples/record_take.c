/* record_take: drives a capture host from C, through the procedure tables. It connects,
 * starts capture, calibrates (printing the calibration's progress), records a take for a
 * few seconds, stops, and prints every notification the host sends on the way.
 *
 *   record_take --tcp 127.0.0.1:7003 [--seconds 3] [--take NAME]
 *
 * Exits 0 when every command succeeded, 1 when one failed or got no answer, 2 for bad
 * arguments. Copy it and change the commands: every call shows which codes it can get. */
#define _POSIX_C_SOURCE 200809L

#include <Tavelin/Tavelin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* How long a command may take before the host is taken to be gone. */
static const double kAnswerTimeout = 20.0;

typedef struct Tables {
    const TVLApplication_ProcTable* application;
    const TVLSettings_ProcTable* settings;
    const TVLCommand_ProcTable* command;
    const TVLCalibrateMotionProgress_ProcTable* progress;
    const TVLRecordNotify_ProcTable* record;
    const TVLSystem_ProcTable* system;
    const TVLApplicationWait_ProcTable* wait;
} Tables;

/* One connection and the room its polls need. */
typedef struct Session {
    Tables api;
    uint64_t application;
    TVLEvent_t* events;
    uint32_t capacity;
} Session;

static const char* describe(ETVLError result)
{
    switch (result) {
    case TVLError_None: return "success";
    case TVLError_BadArgument: return "bad argument";
    case TVLError_Unsupported: return "unsupported";
    case TVLError_NoData: return "no data yet";
    case TVLError_ObjectExpired: return "object expired";
    case TVLError_UnknownHandle: return "unknown handle";
    case TVLError_TcpNotConnected: return "not connected to the host";
    case TVLError_NoDestination: return "no destination";
    case TVLError_CommandIncomplete: return "command incomplete";
    case TVLError_TcpWriteFailed: return "TCP write failed";
    case TVLError_UdpSendFailed: return "UDP send failed";
    default: return "failure";
    }
}

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Sleeps until the host's answer or notification is in (the network thread wakes the
 * wait), or a tenth of a second has passed. */
static void wait_briefly(const Session* session)
{
    bool pending = false;
    session->api.wait->WaitApplicationEvent(&pending, 100, session->application);
}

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
           get_table("PROC_TABLE:ITVLCommand_2", (const void**)&api->command) &&
           get_table("PROC_TABLE:ITVLCalibrateMotionProgress_1", (const void**)&api->progress) &&
           get_table("PROC_TABLE:ITVLRecordNotify_1", (const void**)&api->record) &&
           get_table("PROC_TABLE:ITVLSystem_1", (const void**)&api->system) &&
           get_table("PROC_TABLE:ITVLApplicationWait_1", (const void**)&api->wait);
}

/* A text of a notification, or what is missing. */
static const char* text_or(ETVLError result, const char* text) { return result == TVLError_None ? text : "?"; }

static void print_notification(const Session* session, const TVLEvent_t* event)
{
    const Tables* api = &session->api;
    const ETVLNotify kind = (ETVLNotify)event->eventData.u32[0];
    /* Valid until the next poll: read it now (or duplicate it to keep it). */
    const uint64_t handle = event->eventData.u64[1];
    const char* first = NULL;
    const char* second = NULL;
    ETVLError result;
    switch (kind) {
    case TVLNotify_RecordStarted:
        /* 12: the host did not name the take. */
        result = api->record->RecordNotifyGetTakeName(&first, handle);
        printf("notification: recording started, take %s\n", text_or(result, first));
        break;
    case TVLNotify_RecordStoped:
        result = api->record->RecordNotifyGetTakeName(&first, handle);
        printf("notification: recording stopped, take %s\n", text_or(result, first));
        break;
    case TVLNotify_RecordFinished:
        result = api->record->RecordNotifyGetTakePath(&first, handle);
        printf("notification: take saved as %s\n", text_or(result, first));
        break;
    case TVLNotify_SystemUpdated: {
        const ETVLError serial = api->system->GetMasterSerialNumber(&first, handle);
        result = api->system->GetMasterVersion(&second, handle);
        printf("notification: host master %s, firmware %s\n", text_or(serial, first), text_or(result, second));
        break;
    }
    default:
        printf("notification of kind %u\n", (unsigned)kind);
    }
}

/* The calibration's current pose in one line. */
static void print_progress(const Session* session, uint64_t command)
{
    const Tables* api = &session->api;
    uint64_t progress = 0;
    uint32_t step = 0, value = 0, length;
    char pose[64];
    /* 12: no progress message yet. */
    if (api->command->GetCommandProgress(0, (int64_t)(intptr_t)&progress, command) != TVLError_None) return;
    length = sizeof pose - 1;
    memset(pose, 0, sizeof pose);
    /* 12 until the host reports on a pose; 5 with the name's length when it does not fit. */
    if (api->progress->GetCalibrateMotionProgressStepOfCurrentPose(&step, pose, &length, progress) != TVLError_None)
        return;
    if (step == 1 &&
        api->progress->GetCalibrateMotionProgressCountdownOfCurrentPose(&value, pose, &length, progress) ==
            TVLError_None)
        printf("calibrating: %s, hold still in %u\n", pose, value);
    else if (step == 2 &&
             api->progress->GetCalibrateMotionProgressProgressOfCurrentPose(&value, pose, &length, progress) ==
                 TVLError_None)
        printf("calibrating: %s, collected %u%%\n", pose, value);
}

/* Polls once. Prints notifications and failures; when `command` is answered with its
 * result, stores the result code and sets *finished. Returns 0 when polling fails. */
static int poll_once(Session* session, uint64_t command, int* finished, uint32_t* code)
{
    const Tables* api = &session->api;
    for (;;) {
        uint32_t count = 0, i;
        ETVLError result = api->application->PollApplicationNextEvent(NULL, &count, session->application);
        if (result != TVLError_None) return 0;
        if (count > session->capacity) {
            TVLEvent_t* larger = realloc(session->events, count * sizeof *larger);
            if (!larger) return 0;
            session->events = larger;
            session->capacity = count;
        }
        count = session->capacity;
        result = api->application->PollApplicationNextEvent(session->events, &count, session->application);
        if (result == TVLError_MoreEvents && count == 0) continue;
        for (i = 0; i < count; ++i) {
            const TVLEvent_t* event = &session->events[i];
            if (event->eventType == TVLEvent_Notify) {
                print_notification(session, event);
            } else if (event->eventType == TVLEvent_Error) {
                /* 16: the host is not reachable (retried every second); for a command's
                 * failed send, offset 24 holds the command's handle. */
                printf("error event: %s\n", describe((ETVLError)event->eventData.u32[0]));
            } else if (event->eventType == TVLEvent_CommandReply && event->eventData.u64[0] == command) {
                const ETVLReplay kind = (ETVLReplay)event->eventData.u32[2];
                if (kind == TVLReplay_Progress) print_progress(session, command);
                if (kind == TVLReplay_Result && api->command->GetCommandResultCode(code, command) == TVLError_None)
                    *finished = 1;
            }
        }
        fflush(stdout);
        if (result != TVLError_MoreEvents) return 1;
    }
}

/* Queues one command (with the take name for a recording) and waits for its result.
 * Returns 1 when the host reports success. */
static int run_command(Session* session, uint32_t tag, const char* what, const char* take)
{
    const Tables* api = &session->api;
    uint64_t command = 0;
    uint32_t code = 0;
    int finished = 0;
    const char* message = NULL;
    double deadline;
    ETVLError result = api->command->CreateCommand(tag, &command);
    /* Index 0 of a start recording is the take name: the address of a text, copied. */
    if (result == TVLError_None && take) result = api->command->SetCommandExtraLong(0, (int64_t)(intptr_t)take, command);
    /* 17: the application is not open; 18: the command is not complete. */
    if (result == TVLError_None) result = api->application->QueuedServerCommand(command, session->application);
    if (result != TVLError_None) {
        printf("%s: %s\n", what, describe(result));
        api->command->DestroyCommand(command);
        return 0;
    }
    deadline = now_seconds() + kAnswerTimeout;
    while (!finished && now_seconds() < deadline) {
        if (!poll_once(session, command, &finished, &code)) break;
        if (!finished) wait_briefly(session);
    }
    if (!finished) {
        printf("%s: no answer from the host\n", what);
    } else {
        /* The text belongs to the command: read it before destroying it. */
        if (api->command->GetCommandResultMessage(&message, command) != TVLError_None) message = "";
        printf("%s: %s (code %d)\n", what, message, (int)code);
    }
    fflush(stdout);
    api->command->DestroyCommand(command);
    return finished && code == 0;
}

/* Polls for `seconds`, printing what arrives. */
static void keep_polling(Session* session, double seconds)
{
    const double until = now_seconds() + seconds;
    int finished = 0;
    uint32_t code = 0;
    while (now_seconds() < until) {
        if (!poll_once(session, 0, &finished, &code)) return;
        wait_briefly(session);
    }
}

int main(int argc, char** argv)
{
    Session session;
    char address[64] = "";
    uint16_t port = 0;
    double seconds = 3;
    const char* take = "take1";
    uint64_t settings = 0;
    ETVLError result;
    int ok = 0, i;

    for (i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--tcp") == 0) {
            const char* colon = strrchr(argv[i + 1], ':');
            const size_t length = colon ? (size_t)(colon - argv[i + 1]) : 0;
            const long value = colon ? strtol(colon + 1, NULL, 10) : 0;
            if (!colon || length >= sizeof address || value < 1 || value > 65535) break;
            memcpy(address, argv[i + 1], length);
            address[length] = '\0';
            port = (uint16_t)value;
        } else if (strcmp(argv[i], "--seconds") == 0) {
            seconds = strtod(argv[i + 1], NULL);
            if (!(seconds > 0)) break;
        } else if (strcmp(argv[i], "--take") == 0) {
            take = argv[i + 1];
        } else {
            break;
        }
    }
    if (i != argc || port == 0) {
        fprintf(stderr, "usage: %s --tcp ADDRESS:PORT [--seconds SECONDS] [--take NAME]\n", argv[0]);
        return 2;
    }

    memset(&session, 0, sizeof session);
    if (!load_tables(&session.api)) return 1;
    session.api.settings->CreateSettings(&settings);
    /* 5: not a dotted IPv4 address. */
    result = session.api.settings->SetSettingsTCP(address, port, settings);
    session.api.application->CreateApplication(&session.application);
    if (result == TVLError_None) result = session.api.application->SetApplicationSettings(settings, session.application);
    /* The connection is made on the library's network thread; failures come as events. */
    if (result == TVLError_None) result = session.api.application->OpenApplication(session.application);
    session.api.settings->DestroySettings(settings);
    if (result != TVLError_None) {
        fprintf(stderr, "opening: %s\n", describe(result));
        session.api.application->DestroyApplication(session.application);
        return 1;
    }
    printf("connecting to %s:%u\n", address, port);
    fflush(stdout);

    if (run_command(&session, TVLCommand_StartCapture, "start capture", NULL) &&
        run_command(&session, TVLCommand_CalibrateMotion, "calibrate", NULL) &&
        run_command(&session, TVLCommand_StartRecored, "start recording", take)) {
        keep_polling(&session, seconds);
        ok = run_command(&session, TVLCommand_StopRecored, "stop recording", NULL);
        /* The finished take is announced after the stop's result. */
        keep_polling(&session, 0.5);
    }

    session.api.application->CloseApplication(session.application);
    session.api.application->DestroyApplication(session.application);
    free(session.events);
    return ok ? 0 : 1;
}
