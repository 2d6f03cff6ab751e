// The hub's stores as the avatar objects' interfaces see them: none yet.
#include "entities/hub_fallback.h"

namespace Tavelin {

ITVLSensorModule* hubSensorModules() { return nullptr; }

ITVLRigidBody* hubRigidBodies() { return nullptr; }

} // namespace Tavelin
