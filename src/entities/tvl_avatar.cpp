// Avatars: building the skeleton, applying frames, and reading them back.
#include "entities/tvl_avatar.h"

#include "common/list_protocol.h"
#include "entities/joint_tables.h"
#include "entities/joint_tag_queries.h"
#include "entities/tvl_joint.h"
#include "entities/tvl_rigid_body.h"
#include "formats/bvh.h"
#include "formats/bvh_time_code.h"
#include "formats/calc_package.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tavelin {

// Builds the skeleton depth-first from Hips, then lists every tag the chosen hierarchy never
// reached. Each joint's offset is its position in that walk: Hips gets 0, its first child 1, that
// child's first child 2, and so on.
CTVLAvatar::CTVLAvatar(bool legacyHierarchy)
{
    // Reserving keeps push_back from reallocating while the tree is built, as long as the
    // hierarchy yields no more than kJointTagCount joints.
    joints_.reserve(kJointTagCount);
    const bvh::JointHierarchy& hierarchy = legacyHierarchy ? bvh::kLegacyHierarchy : bvh::kHierarchy;
    uint32_t counter = 0;
    // Hips is built first with no parent, so joints_.front() is always the root that getRootJoint
    // hands out.
    createJoint(JointTag_Hips, JointTag_Invalid, counter, hierarchy);
    // A tag still null in jointByTag_ after the build has no joint; getLocalPose fills its rows
    // with NaN from this list.
    for (int32_t tag = 0; tag < static_cast<int32_t>(kJointTagCount); ++tag)
        if (!jointByTag_[static_cast<size_t>(tag)]) missingTags_.push_back(static_cast<ETVLJointTag>(tag));
}

CTVLAvatar::~CTVLAvatar() = default;

// Pre-order recursion. `counter` is shared by reference across all calls, so offsets stay unique
// and consecutive, and joints_ ends up in the same order as the offsets.
void CTVLAvatar::createJoint(ETVLJointTag tag, ETVLJointTag parent, uint32_t& counter,
                             const bvh::JointHierarchy& hierarchy)
{
    auto joint = makeReclaimed<CTVLJoint>(tag);
    joint->setJointOffset(counter);
    joints_.push_back(joint);
    // Only the first joint of a tag is recorded, so firstJointOf finds that one. Tags outside the
    // valid range are never indexed.
    if (isJointTag(tag) && !jointByTag_[tag]) jointByTag_[tag] = joint.get();
    // The builder learns each joint's offset and parent tag before its children, so a parent is
    // always registered ahead of them. The joint is then handed the builder's cache to read its
    // poses from.
    postureBuilder_.addJoint(tag, counter, parent);
    joint->update(postureBuilder_.cache());
    for (ETVLJointTag child : hierarchy.children(tag)) {
        ++counter;
        // The index is captured before recursing because the child pushes itself before any of its
        // descendants. An index is used rather than a reference because push_back may reallocate.
        const size_t position = joints_.size();
        createJoint(child, tag, counter, hierarchy);
        joint->addChild(joints_[position]);
    }
}

uint64_t CTVLAvatar::handle() { return lazily_registered::handle(*Manager::get()); }

// Joints only receive a converter when this is called, so it reaches just the joints built by the
// constructor.
void CTVLAvatar::setBvhEuler2Quat(std::shared_ptr<const BvhEuler2Quat> converter)
{
    postureBuilder_.setBvhEuler2Quat(converter);
    for (const auto& joint : joints_) joint->setBvhEuler2Quat(converter);
}

void CTVLAvatar::setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter)
{
    // Kept so rigid bodies first seen in later frames can be given the same converter when
    // applyVersion2 creates them.
    coordinateSystem_ = converter;
    postureBuilder_.setCoordinateSystem(converter);
    for (const auto& joint : joints_) joint->setCoordinateSystem(converter);
    for (const auto& entry : rigidBodies_) entry.second->setCoordinateSystem(converter);
}

void CTVLAvatar::operator()(const BvhPackagePtr& package)
{
    // The joints share the avatar's posture cache: one reset serves them all.
    postureBuilder_.apply(package);
    bvhPackage_ = package;
    // Only V2 frames touch rigid bodies and grounding. Other frames leave both as the last V2
    // frame set them.
    if (const bvh::Package_V2* v2 = package->asV2()) applyVersion2(*v2, package);
}

void CTVLAvatar::applyVersion2(const bvh::Package_V2& frame, const BvhPackagePtr& package)
{
    // The rigid bodies keep the frame alive through an aliasing pointer to its V2 face.
    const std::shared_ptr<const bvh::Package_V2> v2(package, &frame);
    const auto bodies = frame.getRigidBodyDatas();
    for (uint32_t i = 0; i < bodies.count(); ++i) {
        const std::optional<bvh::RigidBodyData> record = bodies.at(i);
        if (!record) continue;
        // operator[] inserts an empty slot the first time an id appears, and the body is created
        // in it. A body whose id is absent from this frame is not touched, so it keeps reading the
        // older frame it last stored.
        std::shared_ptr<CTVLRigidBody>& body = rigidBodies_[record->id];
        if (!body) {
            body = makeReclaimed<CTVLRigidBody>(record->id);
            body->setCoordinateSystem(coordinateSystem_);
        }
        // The body stores the record's position `i` and rereads record `i` from this frame on each
        // query.
        body->update(i, v2);
    }

    // Without grounding info, contact points and grounding flags stay as an earlier frame left
    // them.
    if (!frame.hasGroundingInfo()) return;
    // Cleared first so a joint not named in this frame's groundable points ends up with none.
    for (const auto& joint : joints_) joint->clearContactPoint();
    const auto points = frame.groundablePoints();
    for (uint32_t j = 0; j < points.count(); ++j) {
        const std::optional<bvh::GroundablePoint> record = points.at(j);
        if (!record) continue;
        // A bone number that maps to no valid tag, or to a tag the skeleton lacks, yields null and
        // the record is dropped. The joint keeps index `j` only if it already has a skeleton
        // frame.
        if (CTVLJoint* joint = firstJointOf(joint_tags::fromVeltrane(record->boneIndex)))
            joint->setContactPointData(static_cast<int32_t>(j), true);
    }
    // Reset to false rather than cleared, so after the first grounded frame every unnamed joint
    // answers NotGrounded, not NoData.
    for (const auto& joint : joints_) joint->setGrounding(false);
    const auto bones = frame.groundingBones();
    for (uint32_t b = 0; b < bones.count(); ++b) {
        const std::optional<bvh::GroundingBone> entry = bones.at(b);
        if (!entry) continue;
        if (CTVLJoint* joint = firstJointOf(joint_tags::fromVeltrane(entry->boneIndex))) joint->setGrounding(true);
    }
}

CTVLJoint* CTVLAvatar::firstJointOf(ETVLJointTag tag) const
{
    return isJointTag(tag) ? jointByTag_[tag] : nullptr;
}

void CTVLAvatar::operator()(const CalcPackagePtr& package)
{
    // The frame answers index, name, posture index and time until a skeleton frame
    // arrives; block i belongs to joint i, in the skeleton's depth-first order. A frame
    // with more blocks than joints has its extra blocks ignored.
    calcPackage_ = package;
    auto block = package->begin();
    // Joints past the last block are not updated and keep pointing at the blocks of an older calc
    // frame.
    for (size_t i = 0; i < joints_.size() && block != package->end(); ++i, ++block) joints_[i]->update(block, package);
}

ETVLError CTVLAvatar::getIndex(uint32_t* index) const
{
    // A skeleton frame wins whenever one has arrived, since bvhPackage_ is never cleared. NoData
    // is returned only before any frame has arrived.
    if (bvhPackage_)
        *index = bvhPackage_->avatarIndex();
    else if (calcPackage_)
        *index = calcPackage_->avatarIndex();
    else
        return TVLError_NoData;
    return TVLError_None;
}

ETVLError CTVLAvatar::getName(const char** name) const
{
    if (bvhPackage_)
        *name = bvhPackage_->avatarName();
    else if (calcPackage_)
        *name = calcPackage_->avatarName();
    else
        return TVLError_NoData;
    return TVLError_None;
}

ETVLError CTVLAvatar::getRootJoint(uint64_t* joint) const
{
    *joint = joints_.front()->handle();
    return TVLError_None;
}

ETVLError CTVLAvatar::getJoints(uint64_t* handles, uint32_t* count) const
{
    return listHandles(joints_, handles, count, [](const auto& joint) { return joint->handle(); });
}

ETVLError CTVLAvatar::getJointByName(const char* name, uint64_t* joint) const
{
    // Linear scan in depth-first order. The first matching name wins, and joints whose name lookup
    // fails are skipped.
    for (const auto& candidate : joints_) {
        const char* candidateName = nullptr;
        if (candidate->getName(&candidateName) == TVLError_None && std::strcmp(candidateName, name) == 0) {
            *joint = candidate->handle();
            return TVLError_None;
        }
    }
    return TVLError_NoSuchJoint;
}

ETVLError CTVLAvatar::getRigidBodies(uint64_t* handles, uint32_t* count) const
{
    // An array too small is a bad argument here, not a small buffer.
    return listHandles(
        rigidBodies_, handles, count, [](const auto& entry) { return entry.second->handle(); },
        TVLError_BadArgument);
}

void CTVLAvatar::appendRigidBodies(std::vector<uint64_t>& handles) const
{
    for (const auto& entry : rigidBodies_) handles.push_back(entry.second->handle());
}

ETVLError CTVLAvatar::getPostureIndex(uint32_t* index) const
{
    if (bvhPackage_) {
        const bvh::BVH_PIPE_DATA_FRAME_EX* header = bvhPackage_->extendedHeader();
        // A legacy skeleton frame answers Unsupported even if a calc frame is also held, because
        // the skeleton branch returns first.
        if (!header) return TVLError_Unsupported; // legacy frames carry no frame index
        *index = header->frameIndex;
        return TVLError_None;
    }
    if (calcPackage_) {
        *index = calcPackage_->frameIndex();
        return TVLError_None;
    }
    return TVLError_NoData;
}

ETVLError CTVLAvatar::getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                         uint32_t* rate) const
{
    if (bvhPackage_) {
        const bvh::BVH_PIPE_DATA_FRAME_EX* header = bvhPackage_->extendedHeader();
        if (!header) return TVLError_Unsupported;
        return bvh::decode_time_code(hour, minute, second, frame, rate, header->timeCode);
    }
    if (calcPackage_) {
        // Calc frames from kV2_0_1_0 on use the current reader, and those from kV2_0_0_1 the
        // compat reader. Older versions fall through to NoData.
        if (calcPackage_->version() >= calc::kV2_0_1_0)
            return calcPackage_->getPostureTimeCode(hour, minute, second, frame, rate);
        if (calcPackage_->version() >= calc::kV2_0_0_1)
            return calcPackage_->getPostureTimeCodeCompat(hour, minute, second, frame, rate);
    }
    return TVLError_NoData;
}

ETVLError CTVLAvatar::getAvatarPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                           uint32_t* millisecond) const
{
    if (bvhPackage_) {
        // Only frames reporting a posture time reach the header read below; the rest answer
        // NoData.
        if (!bvhPackage_->hasPostureTime()) return TVLError_NoData;
        return bvh::decode_time_code(hour, minute, second, millisecond, bvhPackage_->extendedHeader()->timeCode);
    }
    if (calcPackage_) {
        if (calcPackage_->version() >= calc::kV2_0_1_0)
            return calcPackage_->getPostureTime(hour, minute, second, millisecond);
        if (calcPackage_->version() >= calc::kV2_0_0_1)
            return calcPackage_->getPostureTimeCompat(hour, minute, second, millisecond);
    }
    return TVLError_NoData;
}

namespace {

void fillNaN(float* values, size_t count)
{
    std::fill(values, values + count, std::numeric_limits<float>::quiet_NaN());
}

} // namespace

void CTVLAvatar::getGlobalPose(float* positions, float* rotations) const
{
    // Global rows come straight from the shared cache, one per tag, so the output arrays must hold
    // TVL_AVATAR_POSE_ROWS rows.
    static_assert(TVL_AVATAR_POSE_ROWS == kJointTagCount, "one pose row per joint tag");
    // The joints read their global poses from this cache: its rows are their answers.
    postureBuilder_.cache()->globalPose(positions, rotations);
}

void CTVLAvatar::getLocalPose(float* positions, float* rotations) const
{
    // Rows are placed by tag, not by list position: tag 2 writes rotations[8..11] and
    // positions[6..8]. A null array skips that half, and a failed read turns the row into quiet
    // NaN.
    for (const auto& joint : joints_) {
        const size_t tag = static_cast<size_t>(joint->tag());
        if (float* r = rotations ? rotations + 4 * tag : nullptr)
            if (joint->getLocalRotation(r, r + 1, r + 2, r + 3) != TVLError_None) fillNaN(r, 4);
        if (float* p = positions ? positions + 3 * tag : nullptr)
            if (joint->getLocalTransformation(p, p + 1, p + 2) != TVLError_None) fillNaN(p, 3);
    }
    for (ETVLJointTag tag : missingTags_) {
        if (rotations) fillNaN(rotations + 4 * static_cast<size_t>(tag), 4);
        if (positions) fillNaN(positions + 3 * static_cast<size_t>(tag), 3);
    }
}

void CTVLAvatar::noteArrival(const ArrivalReading& arrival, uint64_t replacedUnread)
{
    hasArrival_ = true;
    arrival_ = arrival;
    // Accumulates across polls, whereas arrival_ keeps only the newest reading.
    replacedUnread_ += replacedUnread;
}

ETVLError CTVLAvatar::getFrameTiming(TVLFrameTiming_t* timing) const
{
    if (!hasArrival_) return TVLError_NoData;
    uint32_t index = 0;
    // Legacy frames carry no index of their own.
    if (getPostureIndex(&index) != TVLError_None) index = 0;
    timing->frameIndex = index;
    timing->arrivalNs = arrival_.monotonicNs;
    timing->replacedUnread = replacedUnread_;
    timing->timestamp = arrival_.seconds;
    return TVLError_None;
}

} // namespace Tavelin
