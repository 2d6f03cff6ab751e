// ITVLSettings: transport, endpoints, stream kind and skeleton-frame options of an
// application. Obtain it with TVLGetGenericInterface("ITVLSettings_1", &p).
// Any thread may call it; a settings object is not locked, so do not change one while
// an application that uses it is opening or creating avatars.
#ifndef TAVELIN_ITVL_SETTINGS_H
#define TAVELIN_ITVL_SETTINGS_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLBvhData;
using ::ETVLBvhRotation;
using ::ETVLBvhTransformation;
using ::ETVLError;

class ITVLSettings {
public:
    // 0. Creates a settings object: no transport (0), ports 0, skeleton frames,
    // BVH data 2, rotation 2 (YXZ), transformation 1.
    virtual ETVLError CreateSettings(uint64_t* handle) = 0;
    // Drops the caller's reference; an application that uses the object keeps it.
    // 0, 4 unknown handle, 3 already destroyed.
    virtual ETVLError DestroySettings(uint64_t handle) = 0;
    // Receive over UDP on `port` (all interfaces). 0, or 8 if TCP had been chosen.
    virtual ETVLError SetSettingsUDP(uint16_t port, uint64_t handle) = 0;
    // Connect over TCP to a dotted IPv4 address. 5 for a bad or null address
    // (nothing changes), 7 if UDP had been chosen, else 0.
    virtual ETVLError SetSettingsTCP(const char* address, uint16_t port, uint64_t handle) = 0;
    // Euler order of the streamed joint angles. 0.
    virtual ETVLError SetSettingsBvhRotation(ETVLBvhRotation rotation, uint64_t handle) = 0;
    // Stored only. 0.
    virtual ETVLError SetSettingsBvhTransformation(ETVLBvhTransformation transformation,
                                                   uint64_t handle) = 0;
    // 1, 2, 5 or 6 (4 selects the legacy joint hierarchy). 6 for 0 (handle not
    // examined), 5 for any other value.
    virtual ETVLError SetSettingsBvhData(ETVLBvhData data, uint64_t handle) = 0;
    // The stream carries calc (raw sensor) frames instead of skeleton frames. 0.
    virtual ETVLError SetSettingsCalcData(uint64_t handle) = 0;
    // Chooses UDP and sends outgoing datagrams to address:port. 5 for a bad address.
    virtual ETVLError SetSettingsUDPServer(const char* address, uint16_t port, uint64_t handle) = 0;
    // Receive over UDP on address:port. 5 for a bad address, 8 if TCP had been chosen.
    virtual ETVLError SetSettingsUDPEx(const char* address, uint16_t port, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_SETTINGS_H
