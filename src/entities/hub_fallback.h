// Where handles that no avatar object owns go. The hub's data stores answer the
// sensor-module and rigid-body interfaces for the hub's own items; until a hub exists
// in this library nothing does, and such handles are unknown (TVLError_UnknownHandle).
// Any thread.
#pragma once

#include <Tavelin/ITVLRigidBody.h>
#include <Tavelin/ITVLSensorModule.h>

namespace Tavelin {

// The hub's store of sensor modules and of rigid bodies, or null while there is none.
ITVLSensorModule* hubSensorModules();
ITVLRigidBody* hubRigidBodies();

} // namespace Tavelin
