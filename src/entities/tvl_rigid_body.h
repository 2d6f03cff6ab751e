// Rigid bodies of an avatar: one per id ever seen in its version-2 frames, pointing at
// its record in the latest frame that carried it. Polling/caller thread, no lock (read
// one avatar from one thread at a time). Owned by the avatar's rigid-body map.
#pragma once

#include <Tavelin/ITVLRigidBody.h>

#include "common/handle_manager.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Tavelin {

class CoordinateSystem;
namespace bvh { class Package_V2; struct RigidBodyData; }

class CTVLRigidBody : public reclaimed_object, public lazily_registered<CTVLRigidBody> {
public:
    class Manager;

    explicit CTVLRigidBody(int32_t id) : id_(id) {}

    // Points the body at record `index` of `frame`; nothing is copied out of the frame.
    void update(uint64_t index, std::shared_ptr<const bvh::Package_V2> frame);
    void setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter)
    {
        coordinateSystem_ = std::move(converter);
    }

    uint64_t handle();
    int32_t id() const { return id_; }
    uint64_t index() const { return index_; }
    const std::shared_ptr<const bvh::Package_V2>& package() const { return package_; }
    const std::shared_ptr<const CoordinateSystem>& coordinateSystem() const { return coordinateSystem_; }

    // Rotation and position in the caller's convention; status and joint as streamed.
    ETVLError getRigidBodyRotation(float* x, float* y, float* z, float* w) const;
    ETVLError getRigidBodyTransformation(float* x, float* y, float* z) const;
    ETVLError getRigidBodieStatus(int32_t* status) const;
    ETVLError getRigidBodyId(int32_t* id) const;
    ETVLError getRigidBodyJointTag(ETVLJointTag* tag) const;

private:
    // The body's record in the latest frame that carried it.
    std::optional<bvh::RigidBodyData> record() const;

    int32_t id_;
    uint64_t index_ = ~uint64_t{0};
    std::shared_ptr<const bvh::Package_V2> package_;
    std::shared_ptr<const CoordinateSystem> coordinateSystem_;
};

// The rigid bodies' handles. A handle this registry never issued is passed to the hub's
// rigid-body store, which answers for the hub's own items.
class CTVLRigidBody::Manager final : public ITVLRigidBody, public handle_manager<CTVLRigidBody> {
public:
    static Manager* get();

    ETVLError GetRigidBodyRotation(float* x, float* y, float* z, float* w, uint64_t handle) override;
    ETVLError GetRigidBodyPosition(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetRigidBodyStatus(int32_t* status, uint64_t handle) override;
    ETVLError GetRigidBodyId(int32_t* id, uint64_t handle) override;
    ETVLError GetRigidBodyJointTag(ETVLJointTag* tag, uint64_t handle) override;
    ETVLError GetRigidBodyAxisAngle(float* x, float* y, float* z, float* angle, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
