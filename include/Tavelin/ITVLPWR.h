/** @file
 * @brief Tavelin::ITVLPWR: a tracked PWR device of the tracking hub.
 */
#ifndef TAVELIN_ITVL_PWR_H
#define TAVELIN_ITVL_PWR_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLPWR: a tracked PWR device of the tracking hub. Obtain it with
 * TVLGetGenericInterface("ITVLPWR_1", &p); handles come from ITVLOndraHub::GetPWRList.
 * Values are exactly as the hub sent them. Every operation answers TVLError_None with the
 * value, TVLError_UnknownHandle (4) for a handle that is not a PWR handle,
 * TVLError_NoData (12) when the newest PWR data has no such id, and TVLError_BadArgument
 * (5) for a null pointer. Any thread.
 */
class ITVLPWR {
public:
    /// The device's id (the lower 32 bits of its handle).
    virtual ETVLError GetPWRId(uint32_t* id, uint64_t handle) = 0;
    /// The tracking status as sent; 0 for devices sent without one.
    virtual ETVLError GetPWRStatus(int32_t* status, uint64_t handle) = 0;
    /// The device's position (x, y, z), as sent.
    virtual ETVLError GetPWRPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    /// The device's orientation as a quaternion (x, y, z, w), as sent.
    virtual ETVLError GetPWRQuaternion(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_PWR_H
