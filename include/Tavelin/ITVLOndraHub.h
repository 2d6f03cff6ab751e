/** @file
 * @brief Tavelin::ITVLOndraHub: the newest items of the tracking hub.
 */
#ifndef TAVELIN_ITVL_ONDRA_HUB_H
#define TAVELIN_ITVL_ONDRA_HUB_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLOndraHub: the newest items of the tracking hub the host forwards, one list per kind
 * (sensor modules, markers, rigid bodies, PWR devices). Obtain it with
 * TVLGetGenericInterface("ITVLOndraHub_1", &p). There is one hub for the whole process:
 * the newest hub data of a kind, from whichever application was polled last, replaces
 * the previous items of that kind. Safe from any thread.
 *
 * Item handles are not registered objects: the upper 32 bits name the kind (0x77EE0001
 * sensor module, 0x77EE0002 marker, 0x77EE0003 rigid body, 0x77EE0004 PWR device) and the
 * lower 32 bits are the item's id. A handle answers while an item of its kind and id is in
 * the newest data. Read the items through ITVLSensorModule, ITVLMarker, ITVLRigidBody and
 * ITVLPWR; their values are exactly as the hub sent them, never converted.
 */
class ITVLOndraHub {
public:
    /// The handles of a kind (here sensor modules; markers, rigid bodies and PWR devices
    /// below), in ascending id order. A null array with *count 0 writes the number of
    /// items; otherwise the first *count handles are written (TVLError_BadArgument when
    /// *count is larger than the number of items) and *count is left as it is.
    /// TVLError_None on success.
    virtual ETVLError GetSensorModuleList(uint64_t* handles, uint32_t* count) = 0;
    /// The hub timestamp of the newest data of a kind (here sensor modules; the other
    /// kinds below), as sent; 0 before any. TVLError_None.
    virtual ETVLError GetSensorModuleTimestamp(uint64_t* timestamp) = 0;
    /// The marker handles, as GetSensorModuleList.
    virtual ETVLError GetMarkerList(uint64_t* handles, uint32_t* count) = 0;
    /// The markers' hub timestamp, as GetSensorModuleTimestamp.
    virtual ETVLError GetMarkerTimestamp(uint64_t* timestamp) = 0;
    /// The rigid-body handles, as GetSensorModuleList.
    virtual ETVLError GetRigidBodyList(uint64_t* handles, uint32_t* count) = 0;
    /// The rigid bodies' hub timestamp, as GetSensorModuleTimestamp.
    virtual ETVLError GetRigidBodyTimestamp(uint64_t* timestamp) = 0;
    /// The PWR-device handles, as GetSensorModuleList.
    virtual ETVLError GetPWRList(uint64_t* handles, uint32_t* count) = 0;
    /// The PWR devices' hub timestamp, as GetSensorModuleTimestamp.
    virtual ETVLError GetPWRTimestamp(uint64_t* timestamp) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_ONDRA_HUB_H
