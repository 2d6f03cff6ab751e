// Applications: the tracker, which the event pump makes when tracker data first arrives.
#include "application/tvl_application.h"

namespace Tavelin {

ETVLError CTVLApplication::getTrackers(uint64_t* handles, uint32_t* count) const
{
    return pump_.getTrackers(handles, count);
}

} // namespace Tavelin
