// The ITVLRigidBody operations: check the arguments, resolve the handle (one this
// library's avatars never had goes to the hub's store), then read the body.
#include "entities/tvl_rigid_body.h"

#include "common/abi_guard.h"
#include "entities/hub_fallback.h"

namespace Tavelin {
namespace {

// Each body operation below starts its argument checks from a fresh Entry built with
// TVLError_Unsupported, then chains the out-pointers it needs onto it.
Entry bodyEntry() { return Entry(TVLError_Unsupported); }

// Op reads a CTVLRigidBody of this library; Hub takes the hub's ITVLRigidBody store and repeats
// the same call with the caller's original handle.
template <class Op, class Hub>
ETVLError onBody(const Entry& checked, uint64_t handle, Op&& op, Hub&& hub)
{
    // hubRigidBodies() is called only inside the lambda, so the hub's store is reached only when
    // onOr invokes that fallback.
    return checked.onOr(*CTVLRigidBody::Manager::get(), handle, op, [&] { return hub(*hubRigidBodies()); });
}

} // namespace

CTVLRigidBody::Manager* CTVLRigidBody::Manager::get()
{
    // A function-local static: built on the first call, with initialisation that C++ makes
    // thread-safe, and the same address returned on every call after.
    static Manager instance;
    return &instance;
}

ETVLError CTVLRigidBody::Manager::GetRigidBodyRotation(float* x, float* y, float* z, float* w, uint64_t handle)
{
    return onBody(
        bodyEntry().needs(x, y, z, w), handle,
        [&](const CTVLRigidBody& body) { return body.getRigidBodyRotation(x, y, z, w); },
        [&](ITVLRigidBody& hub) { return hub.GetRigidBodyRotation(x, y, z, w, handle); });
}

// The position is answered from the body's transformation reading, while the hub is asked for its
// position directly.
ETVLError CTVLRigidBody::Manager::GetRigidBodyPosition(float* x, float* y, float* z, uint64_t handle)
{
    return onBody(
        bodyEntry().needs(x, y, z), handle,
        [&](const CTVLRigidBody& body) { return body.getRigidBodyTransformation(x, y, z); },
        [&](ITVLRigidBody& hub) { return hub.GetRigidBodyPosition(x, y, z, handle); });
}

// needs(status) is evaluated as an argument before onBody runs, so the pointer check is set up
// ahead of any handle lookup.
ETVLError CTVLRigidBody::Manager::GetRigidBodyStatus(int32_t* status, uint64_t handle)
{
    return onBody(
        bodyEntry().needs(status), handle, [&](const CTVLRigidBody& body) { return body.getRigidBodieStatus(status); },
        [&](ITVLRigidBody& hub) { return hub.GetRigidBodyStatus(status, handle); });
}

ETVLError CTVLRigidBody::Manager::GetRigidBodyId(int32_t* id, uint64_t handle)
{
    return onBody(
        bodyEntry().needs(id), handle, [&](const CTVLRigidBody& body) { return body.getRigidBodyId(id); },
        [&](ITVLRigidBody& hub) { return hub.GetRigidBodyId(id, handle); });
}

ETVLError CTVLRigidBody::Manager::GetRigidBodyJointTag(ETVLJointTag* tag, uint64_t handle)
{
    return onBody(
        bodyEntry().needs(tag), handle, [&](const CTVLRigidBody& body) { return body.getRigidBodyJointTag(tag); },
        [&](ITVLRigidBody& hub) { return hub.GetRigidBodyJointTag(tag, handle); });
}

ETVLError CTVLRigidBody::Manager::GetRigidBodyAxisAngle(float* x, float* y, float* z, float* angle, uint64_t handle)
{
    // Only the hub's items carry an axis and angle, so every handle goes to its store.
    return bodyEntry().needs(x, y, z, angle).run(
        [&] { return hubRigidBodies()->GetRigidBodyAxisAngle(x, y, z, angle, handle); });
}

} // namespace Tavelin
