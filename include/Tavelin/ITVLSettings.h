/** @file
 * @brief Tavelin::ITVLSettings: transport and stream options of an application.
 */
#ifndef TAVELIN_ITVL_SETTINGS_H
#define TAVELIN_ITVL_SETTINGS_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLBvhData;
using ::ETVLBvhRotation;
using ::ETVLBvhTransformation;
using ::ETVLError;

/**
 * @brief Transport, endpoints, stream kind and skeleton-frame options of an application.
 *
 * Obtain it with `TVLGetGenericInterface("ITVLSettings_1", &p)`; C callers use
 * TVLSettings_ProcTable (`"PROC_TABLE:ITVLSettings_1"`). Attach a settings object to an
 * application with ITVLApplication::SetApplicationSettings.
 *
 * Every operation with a handle answers TVLError_UnknownHandle (4) for a handle never
 * issued and TVLError_ObjectExpired (3) for a destroyed settings object, besides the
 * results listed.
 *
 * Threads: any thread may call it; a settings object is not locked, so do not change one
 * while an application that uses it is opening or creating avatars.
 */
class ITVLSettings {
public:
    /**
     * @brief Creates a settings object: no transport (0), ports 0, skeleton frames, BVH
     * data 2 (TVLBvhData_Binary), rotation 2 (TVLBvhRotation_YXZ), transformation 1.
     * @param[out] handle the new object's handle.
     * @retval TVLError_None always, for a non-null pointer.
     */
    virtual ETVLError CreateSettings(uint64_t* handle) = 0;
    /**
     * @brief Drops the caller's reference; an application that uses the object keeps it.
     * @param handle the settings object.
     * @retval TVLError_None dropped.
     * @retval TVLError_UnknownHandle an unknown handle.
     * @retval TVLError_ObjectExpired already destroyed.
     */
    virtual ETVLError DestroySettings(uint64_t handle) = 0;
    /**
     * @brief Receive over UDP on `port` (all interfaces).
     * @param port the local UDP port.
     * @param handle the settings object.
     * @retval TVLError_None done.
     * @retval TVLError_TcpSettingReplaced TCP had been chosen; UDP took its place.
     */
    virtual ETVLError SetSettingsUDP(uint16_t port, uint64_t handle) = 0;
    /**
     * @brief Connect over TCP to a dotted IPv4 address.
     * @param address the host's address, such as "127.0.0.1".
     * @param port the host's TCP port.
     * @param handle the settings object.
     * @retval TVLError_None done.
     * @retval TVLError_BadArgument a bad or null address (nothing changes).
     * @retval TVLError_UdpSettingReplaced UDP had been chosen; TCP took its place.
     */
    virtual ETVLError SetSettingsTCP(const char* address, uint16_t port, uint64_t handle) = 0;
    /**
     * @brief Euler order of the streamed joint angles.
     * @retval TVLError_None stored.
     */
    virtual ETVLError SetSettingsBvhRotation(ETVLBvhRotation rotation, uint64_t handle) = 0;
    /**
     * @brief Stored only; the library does not act on it.
     * @retval TVLError_None stored.
     */
    virtual ETVLError SetSettingsBvhTransformation(ETVLBvhTransformation transformation,
                                                   uint64_t handle) = 0;
    /**
     * @brief Form of the skeleton frames: 1, 2, 5 or 6 (4 selects the legacy joint hierarchy).
     * @param data an ETVLBvhData value, optionally with TVLBvhData_Mask_LegacyHierarchy.
     * @param handle the settings object.
     * @retval TVLError_None stored.
     * @retval TVLError_Unsupported for 0 (the handle is not examined).
     * @retval TVLError_BadArgument any other value.
     */
    virtual ETVLError SetSettingsBvhData(ETVLBvhData data, uint64_t handle) = 0;
    /**
     * @brief The stream carries calc (raw sensor) frames instead of skeleton frames.
     * @retval TVLError_None stored.
     */
    virtual ETVLError SetSettingsCalcData(uint64_t handle) = 0;
    /**
     * @brief Chooses UDP and sends outgoing datagrams to address:port.
     * @param address the host's dotted IPv4 address.
     * @param port the host's UDP port.
     * @param handle the settings object.
     * @retval TVLError_None done.
     * @retval TVLError_BadArgument a bad or null address.
     */
    virtual ETVLError SetSettingsUDPServer(const char* address, uint16_t port, uint64_t handle) = 0;
    /**
     * @brief Receive over UDP on address:port.
     * @param address the local dotted IPv4 address to bind.
     * @param port the local UDP port.
     * @param handle the settings object.
     * @retval TVLError_None done.
     * @retval TVLError_BadArgument a bad or null address.
     * @retval TVLError_TcpSettingReplaced TCP had been chosen; UDP took its place.
     */
    virtual ETVLError SetSettingsUDPEx(const char* address, uint16_t port, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_SETTINGS_H
