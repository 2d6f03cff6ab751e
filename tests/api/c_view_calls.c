/* A C caller of the public headers: it must compile as C and work through the
 * procedure tables alone. Each function returns 0 on success or the number of the step
 * that went wrong, so the C++ test can say which. */
#include <Tavelin/Tavelin.h>

#include <stddef.h>
#include <string.h>

/* Walks one settings handle from creation to after its destruction and returns the number of the
   first step that fails. A TCP target is set first, so the UDP call must answer
   TVLError_TcpSettingReplaced, not TVLError_None. A handle that has been destroyed stays known: a
   second destroy answers TVLError_ObjectExpired. Handle 0 was never issued, so it answers
   TVLError_UnknownHandle. */
int tvl_c_settings_round_trip(void)
{
    const TVLSettings_ProcTable* settings = NULL;
    uint64_t handle = 0;

    if (TVLGetGenericInterface("PROC_TABLE:ITVLSettings_1", (void**)&settings) != TVLError_None) return 1;
    if (settings == NULL) return 2;
    if (settings->CreateSettings(&handle) != TVLError_None || handle == 0) return 3;
    if (settings->SetSettingsTCP("127.0.0.1", 7001, handle) != TVLError_None) return 4;
    if (settings->SetSettingsUDP(7002, handle) != TVLError_TcpSettingReplaced) return 5;
    /* In C, OR-ing two enumerators gives an int, so the combined flags are cast back to
       ETVLBvhData before they are passed. */
    if (settings->SetSettingsBvhData((ETVLBvhData)(TVLBvhData_String | TVLBvhData_Mask_LegacyHierarchy), handle)
        != TVLError_None)
        return 6;
    if (settings->DestroySettings(handle) != TVLError_None) return 7;
    if (settings->DestroySettings(handle) != TVLError_ObjectExpired) return 8;
    if (settings->SetSettingsCalcData(0) != TVLError_UnknownHandle) return 9;
    return 0;
}

/* Fetches the Unreal4 preset and reads it back: the Z axis is up with sign +1, in a left-handed
   system. */
int tvl_c_render_presets(void)
{
    const TVLRenderSettings_ProcTable* render = NULL;
    uint64_t unreal = 0;
    /* Each output starts at a value other than the expected one (X axis, sign 0, right-handed), so
       a call that reports success without writing still fails step 4 or 5. */
    ETVLUpVector up = TVLUpVector_XAxis;
    int32_t sign = 0;
    ETVLCoordSystem system = TVLCoordSystem_RightHanded;

    if (TVLGetGenericInterface("PROC_TABLE:ITVLRenderSettings_1", (void**)&render) != TVLError_None) return 1;
    if (render->GetPreDefRenderSettings(TVLPreDefinedRenderSettings_Unreal4, &unreal) != TVLError_None) return 2;
    if (render->GetUpVector(&up, &sign, unreal) != TVLError_None) return 3;
    if (up != TVLUpVector_ZAxis || sign != 1) return 4;
    if (render->GetCoordSystem(&system, unreal) != TVLError_None || system != TVLCoordSystem_LeftHanded) return 5;
    return 0;
}

/* Checks that a C compiler lays out the event record as the C++ side expects: 64 bytes, eventType
   at byte 4, timestamp at byte 8, and the second 64-bit word of eventData at byte 24. */
int tvl_c_event_layout(void)
{
    TVLEvent_t event;
    memset(&event, 0, sizeof event);
    if (sizeof(TVLEvent_t) != 64) return 1;
    if (offsetof(TVLEvent_t, eventType) != 4 || offsetof(TVLEvent_t, timestamp) != 8) return 2;
    /* offsetof cannot name an array element in portable C, so the offset is measured as a byte
       difference between two addresses. */
    if ((const unsigned char*)&event.eventData.u64[1] - (const unsigned char*)&event != 24) return 3;
    return 0;
}

int tvl_c_application_poll(void)
{
    const TVLApplication_ProcTable* application = NULL;
    uint64_t handle = 0;
    uint32_t count = 0;
    TVLEvent_t events[4];
    /* Starts true so that step 5 passes only if the call writes false: event caching is off on a
       fresh application. */
    bool enabled = true;

    if (TVLGetGenericInterface("PROC_TABLE:ITVLApplication_4", (void**)&application) != TVLError_None) return 1;
    if (application->CreateApplication(&handle) != TVLError_None) return 2;
    if (application->PollApplicationNextEvent(NULL, &count, handle) != TVLError_None || count != 1) return 3;
    /* The count is read as the array's capacity and written back as the number of events
       delivered; step 3 left it at 1. */
    count = 4;
    if (application->PollApplicationNextEvent(events, &count, handle) != TVLError_None || count != 0) return 4;
    if (application->ApplicationCacheEventsIsEnabled(&enabled, handle) != TVLError_None || enabled) return 5;
    /* The application is opened before any settings are given to it. */
    if (application->OpenApplication(handle) != TVLError_Unsupported) return 6; /* no settings yet */
    if (application->DestroyApplication(handle) != TVLError_None) return 7;
    if (application->PollApplicationNextEvent(NULL, &count, handle) != TVLError_ObjectExpired) return 8;
    return 0;
}
