// ITVLMarker: a single optical marker of the tracking hub. Obtain it with
// TVLGetGenericInterface("ITVLMarker_1", &p); handles come from
// ITVLOndraHub::GetMarkerList. The position is exactly as the hub sent it. 4 for a
// handle that is not a marker handle; 12 when the newest marker data has no such id.
#ifndef TAVELIN_ITVL_MARKER_H
#define TAVELIN_ITVL_MARKER_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

class ITVLMarker {
public:
    virtual ETVLError GetMarkerPosition(float* x, float* y, float* z, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_MARKER_H
