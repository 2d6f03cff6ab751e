// ITVLSystem: the host's master device, as its latest notification describes it. Obtain
// it with TVLGetGenericInterface("ITVLSystem_1", &p); the handle comes with a
// notification event (TVLEvent_Notify) of kind 3. Handles stay valid while the
// application lives; 4 for a handle never issued, 3 once the application is gone.
#ifndef TAVELIN_ITVL_SYSTEM_H
#define TAVELIN_ITVL_SYSTEM_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

class ITVLSystem {
public:
    // The master's firmware version and serial number; 12 when the host did not say. A
    // text stays valid until the next read of the same text through any handle of this
    // application's system, or the application's end.
    virtual ETVLError GetMasterVersion(const char** text, uint64_t handle) = 0;
    virtual ETVLError GetMasterSerialNumber(const char** text, uint64_t handle) = 0;
    // Not reported by the host: 12.
    virtual ETVLError GetSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_SYSTEM_H
