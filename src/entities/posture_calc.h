// Global (avatar-space) joint rotations and positions of an avatar's newest skeleton
// frame, computed on demand by forward kinematics and memoised, each joint at most once
// per frame. One cache per avatar, reset in place by every frame the avatar applies.
// Polling/caller thread: one avatar is read from one thread at a time, so the memo takes
// no lock. Shared by the avatar's builder and its joints.
#pragma once

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

#include "entities/joint_tables.h"
#include "formats/bvh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tavelin {

class BvhEuler2Quat;
class CoordinateSystem;

class PostureCache {
public:
    class Builder;

    // A joint as its avatar declared it.
    struct JointDecl {
        uint32_t offset = 0;                     // depth-first position in the motion block
        ETVLJointTag parent = JointTag_Invalid;  // JointTag_Invalid for the root
    };

    // The newest frame; null before the first.
    const std::shared_ptr<const bvh::PackageBase>& package() const { return package_; }

    // The joint's local rotation (x, y, z, w) in the caller's convention, converted once
    // per frame and shared with the global rotations of the joint's descendants. The same
    // failures as getGlobalRotation, for this joint alone.
    ETVLError getLocalRotation(float* x, float* y, float* z, float* w, ETVLJointTag tag);

    // Whether this cache reads the joint `tag` at `offset` through `converter`, so that
    // its local rotation equals what that converter makes of the joint's angles.
    bool convertsLike(ETVLJointTag tag, uint64_t offset, const BvhEuler2Quat* converter) const;

    // The joint's global rotation (x, y, z, w) in the caller's convention.
    // TVLError_BadArgument for a tag the avatar lacks, TVLError_NoData when the frame's
    // motion block does not reach a joint on the chain, TVLError_Unsupported when the
    // caller's convention cannot be expressed. Nothing is written on failure.
    ETVLError getGlobalRotation(float* x, float* y, float* z, float* w, ETVLJointTag tag);

    // The joint's global position in the caller's convention and unit. Besides the
    // failures above, TVLError_NoTransformation when the joint or one on its chain
    // carries no translation (frames without displacement carry it for the root only).
    ETVLError getGlobalPosition(float* x, float* y, float* z, ETVLJointTag tag);

    // Every joint's global pose at once, as rows by tag (3 floats per row to
    // `positions`, 4 to `rotations`, either may be null): what the two queries above
    // answer for each tag, and quiet NaN where they fail or the skeleton has no joint of
    // the tag. Computed in one pass, parents before children, and memoised as the
    // queries would memoise it.
    void globalPose(float* positions, float* rotations);

private:
    struct Shared;
    // A joint's memo: each value is current when its number is the cache's frame number.
    struct Global {
        std::array<float, 4> local;    // x, y, z, w
        std::array<float, 4> rotation; // x, y, z, w
        std::array<float, 3> position;
        uint32_t localAt = 0;
        uint32_t rotationAt = 0;
        uint32_t positionAt = 0;
    };

    explicit PostureCache(std::shared_ptr<const Shared> shared);
    void reset(std::shared_ptr<const bvh::PackageBase> frame);

    ETVLError localRotationOf(ETVLJointTag tag, const std::array<float, 4>** out);
    ETVLError rotationOf(ETVLJointTag tag, const std::array<float, 4>** out);
    ETVLError positionOf(ETVLJointTag tag, const std::array<float, 3>** out);
    // The joint's own translation in the caller's convention and unit. Passed as single
    // values here and below: each is stored on its own, and reading two back as one
    // would stall on both stores.
    ETVLError translationOf(ETVLJointTag tag, const JointDecl& decl, float& x, float& y, float& z) const;
    // Stores the position the translation (x, y, z) puts the joint at from its parent's
    // current pose (null for the root).
    void place(Global& global, const Global* parent, float x, float y, float z);

    std::shared_ptr<const Shared> shared_;
    std::shared_ptr<const bvh::PackageBase> package_;
    bvh::MotionBlock motion_; // package_'s, read once per frame
    uint32_t frame_ = 0;     // numbers the frames applied; 0 before the first
    std::array<Global, kJointTagCount> globals_{};
};

// Knows the avatar's skeleton and converters, and makes one posture cache per frame.
// Caches share its record, so converters installed later apply to earlier caches too.
class PostureCache::Builder {
public:
    Builder();

    void addJoint(ETVLJointTag tag, uint32_t offset, ETVLJointTag parent);
    void setBvhEuler2Quat(std::shared_ptr<const BvhEuler2Quat> converter);
    void setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter);

    // The avatar's cache, which its joints read; empty until the first frame.
    const std::shared_ptr<PostureCache>& cache() const { return cache_; }
    // Makes `frame` the one the cache answers for, forgetting what it knew of the last.
    void apply(std::shared_ptr<const bvh::PackageBase> frame) const;

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<PostureCache> cache_;
};

struct PostureCache::Shared {
    std::array<std::optional<JointDecl>, kJointTagCount> decls;
    // The declared joints, parents before children, as a whole-pose pass walks them.
    struct Step {
        ETVLJointTag tag;
        uint32_t offset;
        ETVLJointTag parent;
    };
    std::vector<Step> steps;
    std::shared_ptr<const BvhEuler2Quat> bvhEuler2Quat;
    std::shared_ptr<const CoordinateSystem> coordinateSystem;
};

} // namespace Tavelin
