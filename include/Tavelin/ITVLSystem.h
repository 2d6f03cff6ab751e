// ITVLSystem: the host's master device, as its latest notification describes it. Obtain
// it with TVLGetGenericInterface("ITVLSystem_1", &p); the handle comes with a
// notification event (TVLEvent_Notify) of kind 3, delivered whenever the host reports a
// change. Every such handle reads the newest information and stays valid while the
// application lives.
//
// Any thread. Every operation checks its pointers first (5), then the handle: 4 for a
// handle this interface never issued, 3 once the application is gone.
#ifndef TAVELIN_ITVL_SYSTEM_H
#define TAVELIN_ITVL_SYSTEM_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

class ITVLSystem {
public:
    // The master's firmware version and serial number: 0 and the text; 12 when the host
    // did not say, with *text left alone. A text stays valid until the next read of the
    // same text through any handle of this application's system, or the application's
    // end.
    virtual ETVLError GetMasterVersion(const char** text, uint64_t handle) = 0;
    virtual ETVLError GetMasterSerialNumber(const char** text, uint64_t handle) = 0;
    // Not reported by the host: 12, nothing written. A null count, or a null array with
    // a non-zero count, is 5.
    virtual ETVLError GetSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_SYSTEM_H
