// Joints: reading the avatar's newest frame in the caller's convention.
#include "entities/tvl_joint.h"

#include "common/list_protocol.h"
#include "entities/joint_tables.h"
#include "entities/joint_tag_queries.h"
#include "entities/posture_calc.h"
#include "entities/tvl_body_part.h"
#include "entities/tvl_sensor_module.h"
#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"

#include <algorithm>

namespace Tavelin {

// offset_ stays all-ones until the avatar assigns the joint its depth-first offset.
CTVLJoint::CTVLJoint(ETVLJointTag tag) : tag_(tag) {}

CTVLJoint::~CTVLJoint() = default;

uint64_t CTVLJoint::handle() { return lazily_registered::handle(*Manager::get()); }

// A joint has a frame only once its cache is set and the cache holds a package.
bool CTVLJoint::hasFrame() const { return postureCache_ && postureCache_->package(); }

void CTVLJoint::update(calc::Package::iterator block, const CalcPackagePtr& frame)
{
    // The body part is created on the first calc block and then reused.
    if (!bodyPart_) bodyPart_ = makeReclaimed<CTVLBodyPart>();
    bodyPart_->update(block, frame);
    const bool carriesSensor = frame->test(calc::Package::TestFlag_SensorPosture) ||
                               frame->test(calc::Package::TestFlag_SensorAngularVelocity) ||
                               frame->test(calc::Package::TestFlag_SensorAcceleration);
    // The sensor module is created only by a frame that tests any of the three sensor flags.
    if (!sensorModule_ && carriesSensor) sensorModule_ = makeReclaimed<CTVLSensorModule>();
    // A module keeps following the joint's blocks even when later frames lack its items;
    // its queries then answer no data.
    if (sensorModule_) sensorModule_->update(block, frame);
}

ETVLError CTVLJoint::getBodyPart(uint64_t* bodyPart) const
{
    if (!bodyPart_) return TVLError_NoData;
    *bodyPart = bodyPart_->handle();
    return TVLError_None;
}

ETVLError CTVLJoint::getSensorModule(uint64_t* sensorModule) const
{
    if (!sensorModule_) return TVLError_NoData;
    *sensorModule = sensorModule_->handle();
    return TVLError_None;
}

void CTVLJoint::setContactPointData(int32_t index, bool frameGiven)
{
    // The index is kept only with a skeleton frame, a given frame and a non-negative index;
    // otherwise it is cleared.
    if (hasFrame() && frameGiven && index >= 0)
        contactIndex_ = index;
    else
        contactIndex_.reset();
}

ETVLError CTVLJoint::getName(const char** name) const { return joint_tags::GetJointNameByTag(name, tag_); }

ETVLError CTVLJoint::getLocalRotationByEuler(float* e0, float* e1, float* e2) const
{
    if (!hasFrame()) return TVLError_NoData;
    float angles[3];
    // A failed read returns its error and leaves the outputs untouched.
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
    if (hasFrame() && bvhEuler2Quat_ && x && y && z && w &&
        postureCache_->convertsLike(tag_, offset_, bvhEuler2Quat_.get()))
        return postureCache_->getLocalRotation(x, y, z, w, tag_);
    float angles[3];
    if (ETVLError error = getLocalRotationByEuler(&angles[0], &angles[1], &angles[2])) return error;
    // A missing converter, or one that rejects the angles, gives Unsupported.
    if (!bvhEuler2Quat_ || !(*bvhEuler2Quat_)(angles[0], angles[1], angles[2], x, y, z, w))
        return TVLError_Unsupported;
    return TVLError_None;
}

ETVLError CTVLJoint::getLocalTransformation(float* x, float* y, float* z) const
{
    if (!hasFrame()) return TVLError_NoData;
    float xyz[3];
    if (ETVLError error = postureCache_->package()->translation(offset_, tag_, xyz)) return error;
    *x = xyz[0];
    *y = xyz[1];
    *z = xyz[2];
    // The outputs already hold the unconverted translation before the conversion runs in place, so
    // on Unsupported they keep those values.
    if (!coordinateSystem_ || !(*coordinateSystem_)(*x, *y, *z)) return TVLError_Unsupported;
    return TVLError_None;
}

ETVLError CTVLJoint::getChildren(uint64_t* handles, uint32_t* count) const
{
    return listHandles(children_, handles, count, [](const auto& child) { return child->handle(); });
}

ETVLError CTVLJoint::getGroundingState(ETVLGroundingState* state) const
{
    // Before the avatar sets grounding, the answer is NoData, checked ahead of the null `state`
    // check.
    if (!grounded_) return TVLError_NoData;
    if (!state) return TVLError_BadArgument;
    *state = *grounded_ ? GroundingState_Grounded : GroundingState_NotGrounded;
    return TVLError_None;
}

ETVLError CTVLJoint::getGroundablePoints(float* points, uint32_t* count, uint32_t* info) const
{
    constexpr uint32_t kFloats = bvh::GroundablePoint::kPointFloats;
    // The checks run in order: no data first, then a null count, then buffer size. A null `points`
    // makes the call a size query that sets *count to kFloats.
    if (!contactIndex_ || !hasFrame()) return TVLError_NoData;
    const bvh::Package_V2* frame = postureCache_->package()->asV2();
    std::optional<bvh::GroundablePoint> record;
    // A non-V2 frame leaves the record empty, which answers NoData.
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
    if (!hasFrame()) return TVLError_NoData;
    // Global reads go to the shared cache by tag, not by offset.
    return postureCache_->getGlobalRotation(x, y, z, w, tag_);
}

ETVLError CTVLJoint::getGlobalPosition(float* x, float* y, float* z) const
{
    if (!hasFrame()) return TVLError_NoData;
    return postureCache_->getGlobalPosition(x, y, z, tag_);
}

} // namespace Tavelin
