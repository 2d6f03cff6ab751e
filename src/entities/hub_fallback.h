// Where handles that no avatar object owns go: the hub's data stores answer the
// sensor-module and rigid-body interfaces for the hub's own items (and call any other
// handle unknown). Declared apart from the hub so that the avatar objects' interfaces
// need not know it. Any thread.
#pragma once

#include <Tavelin/ITVLRigidBody.h>
#include <Tavelin/ITVLSensorModule.h>

namespace Tavelin {

// The hub's store of sensor modules and of rigid bodies; never null.
ITVLSensorModule* hubSensorModules();
ITVLRigidBody* hubRigidBodies();

} // namespace Tavelin
