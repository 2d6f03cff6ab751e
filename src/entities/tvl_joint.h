// Joints: one node of an avatar's skeleton. A joint keeps no pose of its own; it reads
// the avatar's latest frame through that frame's posture cache and converts what it
// reads into the caller's convention. Polling/caller thread, no lock (read one avatar
// from one thread at a time). Owned by its avatar's joint list and its parent.
#pragma once

#include <Tavelin/ITVLJoint.h>

#include "common/handle_manager.h"
#include "formats/calc_package.h"
#include "formats/package_kinds.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tavelin {

class BvhEuler2Quat;
class CoordinateSystem;
class CTVLBodyPart;
class CTVLSensorModule;
class PostureCache;

class CTVLJoint : public reclaimed_object, public lazily_registered<CTVLJoint> {
public:
    class Manager;

    explicit CTVLJoint(ETVLJointTag tag);
    ~CTVLJoint();

    void setJointOffset(uint64_t offset) { offset_ = offset; }
    void addChild(std::shared_ptr<CTVLJoint> child) { children_.push_back(std::move(child)); }
    void setBvhEuler2Quat(std::shared_ptr<const BvhEuler2Quat> converter) { bvhEuler2Quat_ = std::move(converter); }
    void setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter)
    {
        coordinateSystem_ = std::move(converter);
    }
    // The avatar's posture cache, which follows its newest skeleton frame.
    void update(std::shared_ptr<PostureCache> posture) { postureCache_ = std::move(posture); }
    // The joint's block of the avatar's newest calc frame: made into the joint's body
    // part, and into its sensor module once a frame carries sensor items.
    void update(calc::Package::iterator block, const CalcPackagePtr& frame);
    void setGrounding(bool grounded) { grounded_ = grounded; }
    // The joint's groundable-point record in the newest frame; a negative index (or no
    // frame) clears it.
    void setContactPointData(int32_t index, bool frameGiven);
    void clearContactPoint() { contactIndex_.reset(); }

    uint64_t handle();
    ETVLJointTag tag() const { return tag_; }
    uint64_t offset() const { return offset_; }

    ETVLError getName(const char** name) const;
    ETVLError getLocalRotation(float* x, float* y, float* z, float* w) const;
    ETVLError getLocalRotationByEuler(float* e0, float* e1, float* e2) const;
    ETVLError getLocalTransformation(float* x, float* y, float* z) const;
    ETVLError getChildren(uint64_t* handles, uint32_t* count) const;
    ETVLError getBodyPart(uint64_t* bodyPart) const;
    ETVLError getSensorModule(uint64_t* sensorModule) const;
    ETVLError getGroundingState(ETVLGroundingState* state) const;
    ETVLError getGroundablePoints(float* points, uint32_t* count, uint32_t* info) const;
    ETVLError getGlobalRotation(float* x, float* y, float* z, float* w) const;
    ETVLError getGlobalPosition(float* x, float* y, float* z) const;

private:
    // Whether a skeleton frame has reached the joint.
    bool hasFrame() const;

    ETVLJointTag tag_;
    std::vector<std::shared_ptr<CTVLJoint>> children_;
    uint64_t offset_ = ~uint64_t{0};
    std::shared_ptr<const BvhEuler2Quat> bvhEuler2Quat_;
    std::shared_ptr<const CoordinateSystem> coordinateSystem_;
    std::optional<int32_t> contactIndex_;
    std::optional<bool> grounded_;
    std::shared_ptr<PostureCache> postureCache_;
    std::shared_ptr<CTVLBodyPart> bodyPart_;
    std::shared_ptr<CTVLSensorModule> sensorModule_;
};

class CTVLJoint::Manager final : public ITVLJoint, public handle_manager<CTVLJoint> {
public:
    static Manager* get();

    ETVLError GetJointName(const char** name, uint64_t handle) override;
    ETVLError GetJointLocalRotation(float* x, float* y, float* z, float* w, uint64_t handle) override;
    ETVLError GetJointLocalRotationByEuler(float* e0, float* e1, float* e2, uint64_t handle) override;
    ETVLError GetJointLocalPosition(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetJointDefaultLocalPosition(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetJointChild(uint64_t* handles, uint32_t* count, uint64_t handle) override;
    ETVLError GetJointBodyPart(uint64_t* bodyPart, uint64_t handle) override;
    ETVLError GetJointSensorModule(uint64_t* sensorModule, uint64_t handle) override;
    ETVLError GetJointTag(ETVLJointTag* tag, uint64_t handle) override;
    ETVLError GetJointNameByTag(const char** name, ETVLJointTag tag) override;
    ETVLError GetJointChildJointTag(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag) override;
    ETVLError GetJointParentJointTag(ETVLJointTag* parent, ETVLJointTag tag) override;
    ETVLError GetJointGroundingState(ETVLGroundingState* state, uint64_t handle) override;
    ETVLError GetJointGroundablePoints(float* points, uint32_t* count, uint32_t* info, uint64_t handle) override;
    ETVLError GetJointGlobalRotation(float* x, float* y, float* z, float* w, uint64_t handle) override;
    ETVLError GetJointGlobalPosition(float* x, float* y, float* z, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
