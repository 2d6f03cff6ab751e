// Avatars: one captured body per avatar index, with its joints and rigid bodies, fed
// the newest frames of its index when the application is polled. Polling/caller
// thread, no lock (read one avatar from one thread at a time, not during a poll of its
// application). Owned by its application's avatar map.
#pragma once

#include <Tavelin/ITVLAvatar.h>

#include "common/arrival_stamp.h"
#include "common/handle_manager.h"
#include "entities/package_handler.h"
#include "entities/posture_calc.h"
#include "formats/package_kinds.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tavelin {

class BvhEuler2Quat;
class CoordinateSystem;
class CTVLJoint;
class CTVLRigidBody;
namespace bvh { class Package_V2; }

class CTVLAvatar : public PackageHandler<bvh::PackageBase>,
                   public PackageHandler<calc::Package>,
                   public reclaimed_object,
                   public lazily_registered<CTVLAvatar> {
public:
    class Manager;

    // Builds the skeleton: the legacy hierarchy (with Spine3) when the settings' BVH data
    // carries the legacy flag, the current one otherwise.
    explicit CTVLAvatar(bool legacyHierarchy = false);
    ~CTVLAvatar() override;

    void operator()(const BvhPackagePtr& package) override;
    void operator()(const CalcPackagePtr& package) override;

    void setBvhEuler2Quat(std::shared_ptr<const BvhEuler2Quat> converter);
    void setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter);

    uint64_t handle();
    const std::vector<std::shared_ptr<CTVLJoint>>& joints() const { return joints_; }

    ETVLError getIndex(uint32_t* index) const;
    ETVLError getName(const char** name) const;
    ETVLError getRootJoint(uint64_t* joint) const;
    ETVLError getJoints(uint64_t* handles, uint32_t* count) const;
    ETVLError getJointByName(const char* name, uint64_t* joint) const;
    ETVLError getRigidBodies(uint64_t* handles, uint32_t* count) const;
    // Appends the handles of this avatar's rigid bodies.
    void appendRigidBodies(std::vector<uint64_t>& handles) const;
    ETVLError getPostureIndex(uint32_t* index) const;
    ETVLError getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                 uint32_t* rate) const;
    ETVLError getAvatarPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond) const;

    // ---- Whole poses and frame timing (ITVLAvatarPose)

    // Rows by joint tag (TVL_AVATAR_POSE_ROWS of them): 3 floats of each row to
    // `positions`, 4 to `rotations` (either may be null to skip it), each what the joint
    // of that tag answers to its global (local) position and rotation read, quiet NaN
    // where that read fails or the avatar has no joint of the tag. Parents come before
    // children, so each global row is one step from its parent's.
    void getGlobalPose(float* positions, float* rotations) const;
    void getLocalPose(float* positions, float* rotations) const;
    // A poll applied the packages that arrived at `arrival`, after `replacedUnread`
    // others of this avatar were replaced before any poll took them.
    void noteArrival(const ArrivalReading& arrival, uint64_t replacedUnread);
    // The timing of the frame the last poll applied; TVLError_NoData before any. The
    // caller has checked `timing->size`; the whole record is written but `size`.
    ETVLError getFrameTiming(TVLFrameTiming_t* timing) const;

private:
    void createJoint(ETVLJointTag tag, ETVLJointTag parent, uint32_t& counter, const bvh::JointHierarchy& hierarchy);
    void applyVersion2(const bvh::Package_V2& frame, const BvhPackagePtr& package);
    CTVLJoint* firstJointOf(ETVLJointTag tag) const;

    std::vector<std::shared_ptr<CTVLJoint>> joints_;
    // The joint of each tag, for the grounding sections that name joints by bone number.
    std::array<CTVLJoint*, kJointTagCount> jointByTag_{};
    // The tags the skeleton has no joint of: their pose rows are NaN.
    std::vector<ETVLJointTag> missingTags_;
    BvhPackagePtr bvhPackage_;
    CalcPackagePtr calcPackage_;
    std::unordered_map<int32_t, std::shared_ptr<CTVLRigidBody>> rigidBodies_;
    std::shared_ptr<const CoordinateSystem> coordinateSystem_;
    PostureCache::Builder postureBuilder_;
    // The arrival of the frames the last poll applied; set by the first.
    bool hasArrival_ = false;
    ArrivalReading arrival_;
    uint64_t replacedUnread_ = 0; // since the avatar was made
};

class CTVLAvatar::Manager final : public ITVLAvatar, public handle_manager<CTVLAvatar> {
public:
    static Manager* get();

    ETVLError GetAvatarIndex(uint32_t* index, uint64_t handle) override;
    ETVLError GetAvatarRootJoint(uint64_t* joint, uint64_t handle) override;
    ETVLError GetAvatarJoints(uint64_t* joints, uint32_t* count, uint64_t handle) override;
    ETVLError GetAvatarJointByName(const char* name, uint64_t* joint, uint64_t handle) override;
    ETVLError GetAvatarName(const char** name, uint64_t handle) override;
    ETVLError GetAvatarRigidBodies(uint64_t* rigidBodies, uint32_t* count, uint64_t handle) override;
    ETVLError GetAvatarJointHierarchy(const char** text) override;
    ETVLError GetAvatarPostureIndex(uint32_t* index, uint64_t handle) override;
    ETVLError GetAvatarPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                       uint32_t* rate, uint64_t handle) override;
    ETVLError GetAvatarPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond,
                                   uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
