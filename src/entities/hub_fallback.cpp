// The hub's stores as the avatar objects' interfaces see them.
#include "entities/hub_fallback.h"

#include "entities/ondra_hub.h"

namespace Tavelin {

ITVLSensorModule* hubSensorModules() { return &ondra::Manager::get()->imuStore; }

ITVLRigidBody* hubRigidBodies() { return &ondra::Manager::get()->rigidbodyStore; }

} // namespace Tavelin
