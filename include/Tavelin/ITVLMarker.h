/** @file
 * @brief Tavelin::ITVLMarker: a single optical marker of the tracking hub.
 */
#ifndef TAVELIN_ITVL_MARKER_H
#define TAVELIN_ITVL_MARKER_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLMarker: a single optical marker of the tracking hub. Obtain it with
 * TVLGetGenericInterface("ITVLMarker_1", &p); handles come from
 * ITVLOndraHub::GetMarkerList. The position is exactly as the hub sent it. TVLError_None
 * with the position; TVLError_UnknownHandle (4) for a handle that is not a marker handle;
 * TVLError_NoData (12) when the newest marker data has no such id; TVLError_BadArgument
 * (5) for a null pointer. Any thread.
 */
class ITVLMarker {
public:
    /// The marker's position (x, y, z), as the hub sent it.
    virtual ETVLError GetMarkerPosition(float* x, float* y, float* z, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_MARKER_H
