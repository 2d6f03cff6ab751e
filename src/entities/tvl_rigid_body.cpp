// Rigid bodies kept by avatars: their records, converted where the caller's convention
// applies.
#include "entities/tvl_rigid_body.h"

#include "entities/joint_tables.h"
#include "formats/bvh.h"
#include "render/coordinate_system.h"

namespace Tavelin {

void CTVLRigidBody::update(uint64_t index, std::shared_ptr<const bvh::Package_V2> frame)
{
    // Only the position and frame are stored; each query rereads record `index_` from that frame.
    index_ = index;
    package_ = std::move(frame);
}

uint64_t CTVLRigidBody::handle() { return lazily_registered::handle(*Manager::get()); }

std::optional<bvh::RigidBodyData> CTVLRigidBody::record() const
{
    // Before the first update there is no frame, and a record position the frame cannot read also
    // yields nothing.
    if (!package_) return std::nullopt;
    return package_->getRigidBodyDatas().at(index_);
}

ETVLError CTVLRigidBody::getRigidBodyRotation(float* x, float* y, float* z, float* w) const
{
    const std::optional<bvh::RigidBodyData> body = record();
    if (!body) return TVLError_NoData;
    float q[4] = {body->rotation[0], body->rotation[1], body->rotation[2], body->rotation[3]};
    // Converted on a copy, so the outputs are written only when conversion succeeds.
    if (!coordinateSystem_ || !(*coordinateSystem_)(q[0], q[1], q[2], q[3])) return TVLError_Unsupported;
    *x = q[0];
    *y = q[1];
    *z = q[2];
    *w = q[3];
    return TVLError_None;
}

ETVLError CTVLRigidBody::getRigidBodyTransformation(float* x, float* y, float* z) const
{
    const std::optional<bvh::RigidBodyData> body = record();
    if (!body) return TVLError_NoData;
    float p[3] = {body->position[0], body->position[1], body->position[2]};
    if (!coordinateSystem_ || !(*coordinateSystem_)(p[0], p[1], p[2])) return TVLError_Unsupported;
    *x = p[0];
    *y = p[1];
    *z = p[2];
    return TVLError_None;
}

ETVLError CTVLRigidBody::getRigidBodieStatus(int32_t* status) const
{
    const std::optional<bvh::RigidBodyData> body = record();
    if (!body) return TVLError_NoData;
    *status = body->status;
    return TVLError_None;
}

ETVLError CTVLRigidBody::getRigidBodyId(int32_t* id) const
{
    *id = id_;
    return TVLError_None;
}

ETVLError CTVLRigidBody::getRigidBodyJointTag(ETVLJointTag* tag) const
{
    const std::optional<bvh::RigidBodyData> body = record();
    if (!body) return TVLError_NoData;
    // A joint index with no entry in the map answers Unsupported.
    const std::optional<ETVLJointTag> found = bvh::kVeltraneMap.find(body->jointIndex);
    if (!found) return TVLError_Unsupported;
    *tag = *found;
    return TVLError_None;
}

} // namespace Tavelin
