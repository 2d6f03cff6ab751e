// ITVLApplication: one receiving connection to one capture host. Obtain it with
// TVLGetGenericInterface("ITVLApplication_4", &p).
//
// Typical use: CreateApplication, SetApplicationSettings (and optionally
// SetApplicationRenderSettings), OpenApplication, then PollApplicationNextEvent in a
// loop: first with a null array and a count of 0 to learn how many events to make room
// for, then with an array of that many. Every operation returns 4 for a handle that was
// never issued and 3 for a destroyed application, besides the results listed.
//
// Threads: any thread may call these, but one application must not be polled, opened,
// closed or re-configured from two threads at once (the objects it creates take no locks).
#ifndef TAVELIN_ITVL_APPLICATION_H
#define TAVELIN_ITVL_APPLICATION_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;
using ::TVLEvent_t;
using ::TVLEventHandler_t;

class ITVLApplication {
public:
    // 0 and a new, unopened application with default render settings.
    virtual ETVLError CreateApplication(uint64_t* handle) = 0;
    // Closes it (its network thread ends) and drops it. Objects it created answer 3 once
    // nothing else holds them.
    virtual ETVLError DestroyApplication(uint64_t handle) = 0;
    // Attaches a settings object (shared: later changes are seen at the next open).
    // Avatars are dropped and made again from the next frames. 5 when the settings are
    // incomplete (they are attached all the same); 4/3 for a bad settings handle.
    virtual ETVLError SetApplicationSettings(uint64_t settings, uint64_t handle) = 0;
    // Attaches a render-settings object: the convention poses are read in. Avatars are
    // dropped and made again. 4/3 for a bad render-settings handle.
    virtual ETVLError SetApplicationRenderSettings(uint64_t renderSettings, uint64_t handle) = 0;
    // Starts receiving on a network thread of its own, closing a previous connection
    // first. 6 without settings or with no usable transport or stream kind. Bind and
    // connection failures come later, as error events.
    virtual ETVLError OpenApplication(uint64_t handle) = 0;
    // 6: every cache keeps only the newest frame of each source.
    virtual ETVLError EnableApplicationCacheEvents(uint64_t handle) = 0;
    // 0; changes nothing.
    virtual ETVLError DisableApplicationCacheEvents(uint64_t handle) = 0;
    // 0 and false.
    virtual ETVLError ApplicationCacheEventsIsEnabled(bool* enabled, uint64_t handle) = 0;
    // Stops receiving and discards what was not polled; avatars and other objects stay.
    virtual ETVLError CloseApplication(uint64_t handle) = 0;
    // 6: rigid bodies are listed per avatar.
    virtual ETVLError GetApplicationRigidBodies(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    // Avatar handles. Null array: with *count 0, writes the number of avatars; else 5.
    // Array: 2 when *count is below the number (nothing written); else writes the
    // handles and the number.
    virtual ETVLError GetApplicationAvatars(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    // Null array with *count 0: writes the number of events to make room for (at least
    // 1). Array with *count below that: 1 and *count 0, nothing consumed. Otherwise
    // fills the array, writes how many were written, and answers 0, or 1 when more
    // events are waiting. A null array with a non-zero count: 5.
    virtual ETVLError PollApplicationNextEvent(TVLEvent_t* events, uint32_t* count, uint64_t handle) = 0;
    // 6: sensor modules are reported by events and reached through joints.
    virtual ETVLError GetApplicationSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    // The tracker object (at most one), with the same rules as GetApplicationAvatars.
    virtual ETVLError GetApplicationTrackers(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    // Queues a command on the host. The command handle is checked first: 4 for a handle
    // no command ever had, 3 for a destroyed command, 18 for an incomplete command; then
    // the application's (4, 3). 17 at once, queuing nothing, when the application is not
    // open. The host's answers arrive as TVLEvent_CommandReply events; a request that
    // could not be sent as a TVLEvent_Error event carrying the command's handle.
    virtual ETVLError QueuedServerCommand(uint64_t command, uint64_t handle) = 0;
    // 6: events are delivered by polling only. The callback is never stored nor called,
    // so it may be null; Unregister's context pointer is needed but never written.
    virtual ETVLError RegisterEventHandler(TVLEventHandler_t callback, int64_t context, uint64_t handle) = 0;
    virtual ETVLError UnregisterEventHandler(TVLEventHandler_t callback, int64_t* context, uint64_t handle) = 0;
    // 6: system information arrives as a notification event.
    virtual ETVLError GetAppplicationSystem(uint64_t* system, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_APPLICATION_H
