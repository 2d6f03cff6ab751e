// Applications: the entities and events part, which the event pump does from the source
// store.
#include "application/tvl_application.h"

namespace Tavelin {

ETVLError CTVLApplication::getAvatars(uint64_t* handles, uint32_t* count) const
{
    return pump_.getAvatars(handles, count);
}

ETVLError CTVLApplication::getRigidBodies(uint64_t* handles, uint32_t* count) const
{
    return pump_.getRigidBodies(handles, count);
}

ETVLError CTVLApplication::getSensorModules(uint64_t* handles, uint32_t* count) const
{
    return pump_.getSensorModules(handles, count);
}

ETVLError CTVLApplication::pollNextEvent(TVLEvent_t* events, uint32_t* count)
{
    return pump_.pollNextEvent(events, count);
}

void CTVLApplication::addPoller(std::shared_ptr<AbstractEventPoller> poller) { pump_.addPoller(std::move(poller)); }

void CTVLApplication::reportError(ETVLError error) { store_.reportError(error); }

} // namespace Tavelin
