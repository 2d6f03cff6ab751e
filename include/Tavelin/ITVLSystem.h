/** @file
 * @brief Tavelin::ITVLSystem: the host's master device.
 */
#ifndef TAVELIN_ITVL_SYSTEM_H
#define TAVELIN_ITVL_SYSTEM_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLSystem: the host's master device, as its latest notification describes it. Obtain
 * it with TVLGetGenericInterface("ITVLSystem_1", &p); the handle comes with a
 * notification event (TVLEvent_Notify) of kind TVLNotify_SystemUpdated, delivered whenever the host reports a
 * change. Every such handle reads the newest information and stays valid while the
 * application lives.
 *
 * Any thread. Every operation checks its pointers first (TVLError_BadArgument, 5), then
 * the handle: TVLError_UnknownHandle (4) for a handle this interface never issued,
 * TVLError_ObjectExpired (3) once the application is gone. The system object belongs to
 * the application.
 */
class ITVLSystem {
public:
    /** @{ */
    /// The master's firmware version and serial number: TVLError_None and the text, owned by the
    /// library; TVLError_NoData when the host did not say, with *text left alone. A text stays
    /// valid until the next read of the same text through any handle of this application's system,
    /// or the application's end.
    virtual ETVLError GetMasterVersion(const char** text, uint64_t handle) = 0;
    virtual ETVLError GetMasterSerialNumber(const char** text, uint64_t handle) = 0;
    /** @} */
    /// Not reported by the host: TVLError_NoData, nothing written. A null count, or a null
    /// array with a non-zero count, is TVLError_BadArgument.
    virtual ETVLError GetSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_SYSTEM_H
