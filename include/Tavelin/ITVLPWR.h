// ITVLPWR: a tracked PWR device of the tracking hub. Obtain it with
// TVLGetGenericInterface("ITVLPWR_1", &p); handles come from ITVLOndraHub::GetPWRList.
// Values are exactly as the hub sent them. 4 for a handle that is not a PWR handle; 12
// when the newest PWR data has no such id.
#ifndef TAVELIN_ITVL_PWR_H
#define TAVELIN_ITVL_PWR_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

class ITVLPWR {
public:
    virtual ETVLError GetPWRId(uint32_t* id, uint64_t handle) = 0;
    // The tracking status as sent; 0 for devices sent without one.
    virtual ETVLError GetPWRStatus(int32_t* status, uint64_t handle) = 0;
    virtual ETVLError GetPWRPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    virtual ETVLError GetPWRQuaternion(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_PWR_H
