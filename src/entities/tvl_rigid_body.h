// Rigid bodies of an avatar: one per id ever seen in its version-2 frames, pointing at
// its record in the latest frame that carried it. Polling/caller thread, no lock (read
// one avatar from one thread at a time). Owned by the avatar's rigid-body map.
#pragma once

#include "common/handle_manager.h"

#include <cstdint>
#include <memory>

namespace Tavelin {

class CoordinateSystem;
namespace bvh { class Package_V2; }

class CTVLRigidBody : public lazily_registered<CTVLRigidBody> {
public:
    // The registry of rigid-body handles (the avatar hands them out).
    class Manager : public handle_manager<CTVLRigidBody> {
    public:
        static Manager* get();
    };

    explicit CTVLRigidBody(int32_t id) : id_(id) {}

    // Points the body at record `index` of `frame`; nothing is copied out of the frame.
    void update(uint64_t index, std::shared_ptr<const bvh::Package_V2> frame);
    void setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter)
    {
        coordinateSystem_ = std::move(converter);
    }

    uint64_t handle() { return lazily_registered::handle(*Manager::get()); }
    int32_t id() const { return id_; }
    uint64_t index() const { return index_; }
    const std::shared_ptr<const bvh::Package_V2>& package() const { return package_; }
    const std::shared_ptr<const CoordinateSystem>& coordinateSystem() const { return coordinateSystem_; }

private:
    int32_t id_;
    uint64_t index_ = ~uint64_t{0};
    std::shared_ptr<const bvh::Package_V2> package_;
    std::shared_ptr<const CoordinateSystem> coordinateSystem_;
};

} // namespace Tavelin
