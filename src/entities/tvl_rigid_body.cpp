// Rigid bodies kept by avatars.
#include "entities/tvl_rigid_body.h"

#include "formats/bvh.h"

namespace Tavelin {

CTVLRigidBody::Manager* CTVLRigidBody::Manager::get()
{
    static Manager instance;
    return &instance;
}

void CTVLRigidBody::update(uint64_t index, std::shared_ptr<const bvh::Package_V2> frame)
{
    index_ = index;
    package_ = std::move(frame);
}

} // namespace Tavelin
