// The ITVLJoint operations: check the arguments, resolve the handle, then read the joint;
// the tag-level queries need no handle.
#include "entities/tvl_joint.h"

#include "common/abi_guard.h"
#include "entities/joint_tag_queries.h"

namespace Tavelin {

// As in the other managers, one function-local instance is built on the first call, and every call
// returns the same pointer.
CTVLJoint::Manager* CTVLJoint::Manager::get()
{
    static Manager instance;
    return &instance;
}

namespace {

// The handle-based joint reads all start from this, with TVLError_Unsupported. The handle-free tag
// queries further down build their Entry with TVLError_BadArgument instead.
Entry jointEntry() { return Entry(TVLError_Unsupported); }

} // namespace

ETVLError CTVLJoint::Manager::GetJointName(const char** name, uint64_t handle)
{
    return jointEntry().needs(name).on(*this, handle, [&](CTVLJoint& joint) { return joint.getName(name); });
}

ETVLError CTVLJoint::Manager::GetJointLocalRotation(float* x, float* y, float* z, float* w, uint64_t handle)
{
    return jointEntry().needs(x, y, z, w).on(*this, handle, [&](CTVLJoint& joint) {
        return joint.getLocalRotation(x, y, z, w);
    });
}

ETVLError CTVLJoint::Manager::GetJointLocalRotationByEuler(float* e0, float* e1, float* e2, uint64_t handle)
{
    // The three Euler angles are separate outputs, and each one goes to needs.
    return jointEntry().needs(e0, e1, e2).on(*this, handle, [&](CTVLJoint& joint) {
        return joint.getLocalRotationByEuler(e0, e1, e2);
    });
}

ETVLError CTVLJoint::Manager::GetJointLocalPosition(float* x, float* y, float* z, uint64_t handle)
{
    // The local position comes from getLocalTransformation, which fills the three components.
    return jointEntry().needs(x, y, z).on(*this, handle,
                                     [&](CTVLJoint& joint) { return joint.getLocalTransformation(x, y, z); });
}

// The lambda ignores the joint, but on still resolves the handle first. So an unknown handle goes
// through the same path as in every other joint read before the fixed TVLError_Unsupported answer.
ETVLError CTVLJoint::Manager::GetJointDefaultLocalPosition(float* x, float* y, float* z, uint64_t handle)
{
    // The host streams no rest pose.
    return jointEntry().needs(x, y, z).on(*this, handle, [](CTVLJoint&) { return TVLError_Unsupported; });
}

ETVLError CTVLJoint::Manager::GetJointChild(uint64_t* handles, uint32_t* count, uint64_t handle)
{
    // Child handles are read through list, with the array paired with its count as in every list
    // read here.
    return jointEntry().list(handles, count).on(*this, handle, [&](CTVLJoint& joint) {
        return joint.getChildren(handles, count);
    });
}

ETVLError CTVLJoint::Manager::GetJointBodyPart(uint64_t* bodyPart, uint64_t handle)
{
    // Body parts come with calc frames; no joint has one before.
    return jointEntry().needs(bodyPart).on(*this, handle, [&](CTVLJoint& joint) {
        return joint.getBodyPart(bodyPart);
    });
}

ETVLError CTVLJoint::Manager::GetJointSensorModule(uint64_t* sensorModule, uint64_t handle)
{
    return jointEntry().needs(sensorModule).on(*this, handle,
                                          [&](CTVLJoint& joint) { return joint.getSensorModule(sensorModule); });
}

ETVLError CTVLJoint::Manager::GetJointTag(ETVLJointTag* tag, uint64_t handle)
{
    // Once on has found the joint, reading its tag cannot fail, so the lambda always returns
    // TVLError_None.
    return jointEntry().needs(tag).on(*this, handle, [&](CTVLJoint& joint) {
        *tag = joint.tag();
        return TVLError_None;
    });
}

// Needs no joint, only a tag: run replaces on, and the name comes from the constant tag tables.
ETVLError CTVLJoint::Manager::GetJointNameByTag(const char** name, ETVLJointTag tag)
{
    return Entry(TVLError_BadArgument).needs(name).run([&] { return joint_tags::GetJointNameByTag(name, tag); });
}

ETVLError CTVLJoint::Manager::GetJointChildJointTag(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag)
{
    // The tag-level counterpart of GetJointChild. It takes the same list check on the array and
    // count, but the children come from the tag tables instead of a live joint.
    return Entry(TVLError_BadArgument).list(tags, count).run([&] {
        return joint_tags::GetJointChildJointTag(tags, count, tag);
    });
}

ETVLError CTVLJoint::Manager::GetJointParentJointTag(ETVLJointTag* parent, ETVLJointTag tag)
{
    // Looks up the parent tag for a tag. No handle is involved.
    return Entry(TVLError_BadArgument).needs(parent).run([&] {
        return joint_tags::GetJointParentJointTag(parent, tag);
    });
}

ETVLError CTVLJoint::Manager::GetJointGroundingState(ETVLGroundingState* state, uint64_t handle)
{
    // The grounding state is read from the resolved joint.
    return jointEntry().needs(state).on(*this, handle, [&](CTVLJoint& joint) {
        return joint.getGroundingState(state);
    });
}

// Only count goes to needs. points and info are left for getGroundablePoints to check, since
// either may be null.
ETVLError CTVLJoint::Manager::GetJointGroundablePoints(float* points, uint32_t* count, uint32_t* info, uint64_t handle)
{
    // A null array asks for the number of floats whatever the count holds, and the point
    // information is written only when asked for.
    return jointEntry().needs(count).on(*this, handle,
                                   [&](CTVLJoint& joint) { return joint.getGroundablePoints(points, count, info); });
}

ETVLError CTVLJoint::Manager::GetJointGlobalRotation(float* x, float* y, float* z, float* w, uint64_t handle)
{
    // Global rotation has the same four-output shape as the local one above.
    return jointEntry().needs(x, y, z, w).on(*this, handle, [&](CTVLJoint& joint) {
        return joint.getGlobalRotation(x, y, z, w);
    });
}

ETVLError CTVLJoint::Manager::GetJointGlobalPosition(float* x, float* y, float* z, uint64_t handle)
{
    // Global position takes three outputs. Unlike the local read, it has a getter of its own.
    return jointEntry().needs(x, y, z).on(*this, handle, [&](CTVLJoint& joint) {
        return joint.getGlobalPosition(x, y, z);
    });
}

} // namespace Tavelin
