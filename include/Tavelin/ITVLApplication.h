/** @file
 * @brief Tavelin::ITVLApplication: one receiving connection to one capture host.
 */
#ifndef TAVELIN_ITVL_APPLICATION_H
#define TAVELIN_ITVL_APPLICATION_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;
using ::TVLEvent_t;
using ::TVLEventHandler_t;

/**
 * @brief One receiving connection to one capture host.
 *
 * Obtain it with `TVLGetGenericInterface("ITVLApplication_4", &p)`; C callers use
 * TVLApplication_ProcTable (`"PROC_TABLE:ITVLApplication_4"`).
 *
 * Typical use: CreateApplication, SetApplicationSettings (and optionally
 * SetApplicationRenderSettings), OpenApplication, then PollApplicationNextEvent in a
 * loop: first with a null array and a count of 0 to learn how many events to make room
 * for, then with an array of that many.
 *
 * Every operation returns TVLError_UnknownHandle (4) for a handle that was never issued
 * and TVLError_ObjectExpired (3) for a destroyed application, besides the results
 * listed, and TVLError_BadArgument (5) for a null pointer it needs.
 *
 * Ownership: the application and the avatars, trackers and sensor modules it creates
 * belong to the library; callers hold only their 64-bit handles, which become
 * TVLError_ObjectExpired once the objects are gone.
 *
 * Threads: any thread may call these, but one application must not be polled, opened,
 * closed or re-configured from two threads at once (the objects it creates take no locks).
 */
class ITVLApplication {
public:
    /**
     * @brief Creates a new, unopened application with default render settings.
     * @param[out] handle the new application's handle.
     * @retval TVLError_None the application was made.
     */
    virtual ETVLError CreateApplication(uint64_t* handle) = 0;
    /**
     * @brief Closes the application (its network thread ends) and drops it.
     *
     * Objects it created answer TVLError_ObjectExpired (3) once nothing else holds them.
     * @retval TVLError_None done.
     */
    virtual ETVLError DestroyApplication(uint64_t handle) = 0;
    /**
     * @brief Attaches a settings object (ITVLSettings).
     *
     * The object is shared: later changes are seen at the next open. Avatars are dropped
     * and made again from the next frames.
     * @param settings a settings handle.
     * @retval TVLError_None attached.
     * @retval TVLError_BadArgument the settings are incomplete (they are attached all the same).
     * @param handle the application.
     * @retval TVLError_UnknownHandle a settings handle never issued.
     * @retval TVLError_ObjectExpired a destroyed settings object.
     */
    virtual ETVLError SetApplicationSettings(uint64_t settings, uint64_t handle) = 0;
    /**
     * @brief Attaches a render-settings object (ITVLRenderSettings): the convention poses
     * are read in.
     *
     * Avatars are dropped and made again.
     * @param renderSettings a render-settings handle.
     * @retval TVLError_None attached.
     * @param handle the application.
     * @retval TVLError_UnknownHandle a render-settings handle never issued.
     * @retval TVLError_ObjectExpired a destroyed render-settings object.
     */
    virtual ETVLError SetApplicationRenderSettings(uint64_t renderSettings, uint64_t handle) = 0;
    /**
     * @brief Starts receiving on a network thread of its own, closing a previous
     * connection first.
     *
     * Bind and connection failures come later, as TVLEvent_Error events
     * (TVLError_AddressInUse, TVLError_TcpNotConnected).
     * @retval TVLError_None receiving.
     * @retval TVLError_Unsupported no settings, or no usable transport or stream kind.
     */
    virtual ETVLError OpenApplication(uint64_t handle) = 0;
    /**
     * @brief Not offered: every cache keeps only the newest frame of each source.
     * @retval TVLError_Unsupported always, for a valid handle.
     */
    virtual ETVLError EnableApplicationCacheEvents(uint64_t handle) = 0;
    /**
     * @brief Changes nothing.
     * @retval TVLError_None always, for a valid handle.
     */
    virtual ETVLError DisableApplicationCacheEvents(uint64_t handle) = 0;
    /**
     * @brief Whether cache events are enabled: never.
     * @param[out] enabled set to false.
     * @param handle the application.
     * @retval TVLError_None always, for a valid handle.
     */
    virtual ETVLError ApplicationCacheEventsIsEnabled(bool* enabled, uint64_t handle) = 0;
    /**
     * @brief Stops receiving and discards what was not polled; avatars and other objects stay.
     * @retval TVLError_None done.
     */
    virtual ETVLError CloseApplication(uint64_t handle) = 0;
    /**
     * @brief Lists the rigid bodies of every avatar of the application (each avatar's own
     * are also listed by ITVLAvatar::GetAvatarRigidBodies), with the same rules as
     * GetApplicationAvatars. Read them through ITVLRigidBody.
     * @retval TVLError_None the number, or the handles and the number.
     * @retval TVLError_BadArgument a null array with a non-zero `*count`.
     * @retval TVLError_BufferTooSmall `*count` is below the number (nothing written).
     */
    virtual ETVLError GetApplicationRigidBodies(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief Lists the application's avatar handles.
     * @param[out] handles the array to fill, or null to ask for the number.
     * @param[in,out] count the array's size in, the number of avatars out.
     * @param handle the application.
     * @retval TVLError_None the number (null array, `*count` 0), or the handles and the number.
     * @retval TVLError_BadArgument a null array with a non-zero `*count`.
     * @retval TVLError_BufferTooSmall `*count` is below the number (nothing written).
     */
    virtual ETVLError GetApplicationAvatars(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief Takes the events received since the last poll and applies their frames.
     *
     * A null array with `*count` 0 writes the number of events to make room for (at
     * least 1). An array with `*count` below that answers TVLError_MoreEvents with
     * `*count` 0, consuming nothing. Otherwise the array is filled and `*count` says how
     * many were written. Each source is reported at most once per poll, with its newest
     * frame; the values read between polls are those of that frame.
     * @param[out] events the array to fill, or null to ask for the number.
     * @param[in,out] count the array's size in, the number of events out.
     * @param handle the application.
     * @retval TVLError_None every waiting event was written (or the number, for a null array).
     * @retval TVLError_MoreEvents more events are waiting, or the array was too small.
     * @retval TVLError_BadArgument a null array with a non-zero `*count`.
     */
    virtual ETVLError PollApplicationNextEvent(TVLEvent_t* events, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief Lists the sensor modules worn outside any avatar (those reported by
     * TVLEvent_SensorModuleUpdated events), with the same rules as GetApplicationAvatars.
     * An avatar's own are reached through its joints (ITVLJoint::GetJointSensorModule).
     * @retval TVLError_None the number, or the handles and the number.
     * @retval TVLError_BadArgument a null array with a non-zero `*count`.
     * @retval TVLError_BufferTooSmall `*count` is below the number (nothing written).
     */
    virtual ETVLError GetApplicationSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief Lists the tracker object (at most one), with the same rules as
     * GetApplicationAvatars.
     * @retval TVLError_None the number, or the handle and the number.
     * @retval TVLError_BadArgument a null array with a non-zero `*count`.
     * @retval TVLError_BufferTooSmall `*count` is below the number (nothing written).
     */
    virtual ETVLError GetApplicationTrackers(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
    /**
     * @brief Queues a command (ITVLCommand) on the host.
     *
     * The command handle is checked first, then the application's. The host's answers
     * arrive as TVLEvent_CommandReply events; a request that could not be sent arrives as
     * a TVLEvent_Error event carrying the command's handle at offset 24. The command stays
     * the caller's: destroy it with ITVLCommand::DestroyCommand when done.
     * @param command a command handle.
     * @param handle the application.
     * @retval TVLError_None queued.
     * @retval TVLError_UnknownHandle a handle no command (or no application) ever had.
     * @retval TVLError_ObjectExpired a destroyed command (or application).
     * @retval TVLError_CommandIncomplete the command is not complete enough to be queued.
     * @retval TVLError_NoDestination the application is not open (nothing is queued).
     */
    virtual ETVLError QueuedServerCommand(uint64_t command, uint64_t handle) = 0;
    /** @{ */
    /**
     * @brief Not offered: events are delivered by polling only.
     *
     * The callback is never stored nor called, so it may be null; Unregister's context
     * pointer is needed but never written.
     * @retval TVLError_Unsupported always, for valid arguments.
     */
    virtual ETVLError RegisterEventHandler(TVLEventHandler_t callback, int64_t context, uint64_t handle) = 0;
    virtual ETVLError UnregisterEventHandler(TVLEventHandler_t callback, int64_t* context, uint64_t handle) = 0;
    /** @} */
    /**
     * @brief Not offered: system information arrives as a TVLEvent_Notify event
     * (TVLNotify_SystemUpdated, read through ITVLSystem).
     * @retval TVLError_Unsupported always, for valid arguments.
     */
    virtual ETVLError GetAppplicationSystem(uint64_t* system, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_APPLICATION_H
