// Joints and the ITVLJoint operations.
#include "entities/tvl_joint.h"

#include "api/abi_guard.h"
#include "api/list_protocol.h"
#include "entities/joint_tables.h"
#include "entities/joint_tag_queries.h"
#include "entities/posture_calc.h"
#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"

#include <algorithm>

namespace Tavelin {

uint64_t CTVLJoint::handle() { return lazily_registered::handle(*Manager::get()); }

void CTVLJoint::setContactPointData(int32_t index, bool frameGiven)
{
    if (postureCache_ && frameGiven && index >= 0)
        contactIndex_ = index;
    else
        contactIndex_.reset();
}

ETVLError CTVLJoint::getName(const char** name) const { return joint_tags::GetJointNameByTag(name, tag_); }

ETVLError CTVLJoint::getLocalRotationByEuler(float* e0, float* e1, float* e2) const
{
    if (!postureCache_) return TVLError_NoData;
    float angles[3];
    if (ETVLError error = postureCache_->package()->eulerAngles(offset_, tag_, angles)) return error;
    *e0 = angles[0];
    *e1 = angles[1];
    *e2 = angles[2];
    return TVLError_None;
}

ETVLError CTVLJoint::getLocalRotation(float* x, float* y, float* z, float* w) const
{
    // The avatar's posture cache converts each joint once per frame for the global
    // rotations; when it reads this joint through this joint's converter, its answer is
    // this one's, so the conversion is not done twice.
    if (postureCache_ && bvhEuler2Quat_ && x && y && z && w &&
        postureCache_->convertsLike(tag_, offset_, bvhEuler2Quat_.get()))
        return postureCache_->getLocalRotation(x, y, z, w, tag_);
    float angles[3];
    if (ETVLError error = getLocalRotationByEuler(&angles[0], &angles[1], &angles[2])) return error;
    if (!bvhEuler2Quat_ || !(*bvhEuler2Quat_)(angles[0], angles[1], angles[2], x, y, z, w))
        return TVLError_Unsupported;
    return TVLError_None;
}

ETVLError CTVLJoint::getLocalTransformation(float* x, float* y, float* z) const
{
    if (!postureCache_) return TVLError_NoData;
    float xyz[3];
    if (ETVLError error = postureCache_->package()->translation(offset_, tag_, xyz)) return error;
    *x = xyz[0];
    *y = xyz[1];
    *z = xyz[2];
    if (!coordinateSystem_ || !(*coordinateSystem_)(*x, *y, *z)) return TVLError_Unsupported;
    return TVLError_None;
}

ETVLError CTVLJoint::getChildren(uint64_t* handles, uint32_t* count) const
{
    return listHandles(children_, handles, count, [](const auto& child) { return child->handle(); });
}

ETVLError CTVLJoint::getGroundingState(ETVLGroundingState* state) const
{
    if (!grounded_) return TVLError_NoData;
    if (!state) return TVLError_BadArgument;
    *state = *grounded_ ? GroundingState_Grounded : GroundingState_NotGrounded;
    return TVLError_None;
}

ETVLError CTVLJoint::getGroundablePoints(float* points, uint32_t* count, uint32_t* info) const
{
    constexpr uint32_t kFloats = bvh::GroundablePoint::kPointFloats;
    if (!contactIndex_ || !postureCache_) return TVLError_NoData;
    const bvh::Package_V2* frame = postureCache_->package()->asV2();
    std::optional<bvh::GroundablePoint> record;
    if (frame) record = frame->groundablePoints().at(static_cast<uint64_t>(*contactIndex_));
    if (!record) return TVLError_NoData;
    if (!count) return TVLError_BadArgument;
    if (points && *count < kFloats) return TVLError_BufferTooSmall;
    *count = kFloats;
    if (info) *info = record->pointInfo;
    if (points) std::copy(record->points.begin(), record->points.end(), points);
    return TVLError_None;
}

ETVLError CTVLJoint::getGlobalRotation(float* x, float* y, float* z, float* w) const
{
    if (!postureCache_) return TVLError_NoData;
    return postureCache_->getGlobalRotation(x, y, z, w, tag_);
}

ETVLError CTVLJoint::getGlobalPosition(float* x, float* y, float* z) const
{
    if (!postureCache_) return TVLError_NoData;
    return postureCache_->getGlobalPosition(x, y, z, tag_);
}

CTVLJoint::Manager* CTVLJoint::Manager::get()
{
    static Manager instance;
    return &instance;
}

namespace {

template <class F>
ETVLError onJoint(uint64_t handle, F&& op)
{
    return guarded(TVLError_Unsupported, [&] { return CTVLJoint::Manager::get()->invoke(handle, op); });
}

bool anyNull() { return false; }
template <class P, class... Rest>
bool anyNull(P* first, Rest*... rest)
{
    return first == nullptr || anyNull(rest...);
}

} // namespace

ETVLError CTVLJoint::Manager::GetJointName(const char** name, uint64_t handle)
{
    if (anyNull(name)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getName(name); });
}

ETVLError CTVLJoint::Manager::GetJointLocalRotation(float* x, float* y, float* z, float* w, uint64_t handle)
{
    if (anyNull(x, y, z, w)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getLocalRotation(x, y, z, w); });
}

ETVLError CTVLJoint::Manager::GetJointLocalRotationByEuler(float* e0, float* e1, float* e2, uint64_t handle)
{
    if (anyNull(e0, e1, e2)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getLocalRotationByEuler(e0, e1, e2); });
}

ETVLError CTVLJoint::Manager::GetJointLocalPosition(float* x, float* y, float* z, uint64_t handle)
{
    if (anyNull(x, y, z)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getLocalTransformation(x, y, z); });
}

ETVLError CTVLJoint::Manager::GetJointDefaultLocalPosition(float*, float*, float*, uint64_t handle)
{
    // The host streams no rest pose.
    return onJoint(handle, [](CTVLJoint&) { return TVLError_Unsupported; });
}

ETVLError CTVLJoint::Manager::GetJointChild(uint64_t* handles, uint32_t* count, uint64_t handle)
{
    if (anyNull(count)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getChildren(handles, count); });
}

ETVLError CTVLJoint::Manager::GetJointBodyPart(uint64_t* bodyPart, uint64_t handle)
{
    // Body parts come with calc frames; no joint has one before.
    if (anyNull(bodyPart)) return TVLError_BadArgument;
    return onJoint(handle, [](CTVLJoint&) { return TVLError_NoData; });
}

ETVLError CTVLJoint::Manager::GetJointSensorModule(uint64_t* sensorModule, uint64_t handle)
{
    if (anyNull(sensorModule)) return TVLError_BadArgument;
    return onJoint(handle, [](CTVLJoint&) { return TVLError_NoData; });
}

ETVLError CTVLJoint::Manager::GetJointTag(ETVLJointTag* tag, uint64_t handle)
{
    if (anyNull(tag)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) {
        *tag = joint.tag();
        return TVLError_None;
    });
}

ETVLError CTVLJoint::Manager::GetJointNameByTag(const char** name, ETVLJointTag tag)
{
    return guarded(TVLError_BadArgument, [&] { return joint_tags::GetJointNameByTag(name, tag); });
}

ETVLError CTVLJoint::Manager::GetJointChildJointTag(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag)
{
    return guarded(TVLError_BadArgument, [&] { return joint_tags::GetJointChildJointTag(tags, count, tag); });
}

ETVLError CTVLJoint::Manager::GetJointParentJointTag(ETVLJointTag* parent, ETVLJointTag tag)
{
    return guarded(TVLError_BadArgument, [&] { return joint_tags::GetJointParentJointTag(parent, tag); });
}

ETVLError CTVLJoint::Manager::GetJointGroundingState(ETVLGroundingState* state, uint64_t handle)
{
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getGroundingState(state); });
}

ETVLError CTVLJoint::Manager::GetJointGroundablePoints(float* points, uint32_t* count, uint32_t* info, uint64_t handle)
{
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getGroundablePoints(points, count, info); });
}

ETVLError CTVLJoint::Manager::GetJointGlobalRotation(float* x, float* y, float* z, float* w, uint64_t handle)
{
    if (anyNull(x, y, z, w)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getGlobalRotation(x, y, z, w); });
}

ETVLError CTVLJoint::Manager::GetJointGlobalPosition(float* x, float* y, float* z, uint64_t handle)
{
    if (anyNull(x, y, z)) return TVLError_BadArgument;
    return onJoint(handle, [&](CTVLJoint& joint) { return joint.getGlobalPosition(x, y, z); });
}

} // namespace Tavelin
