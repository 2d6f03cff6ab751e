// Forward kinematics over one skeleton frame.
#include "entities/posture_calc.h"

#include "common/quaternion.h"
#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"

#include <algorithm>
#include <array>
#include <limits>

namespace Tavelin {
namespace {

using Quat = Quaternion<float>;
using Vec3 = std::array<float, 3>;

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v rotated by the unit quaternion q: t = 2 (qv x v); v' = v + qw t + qv x t.
Vec3 rotate(const Quat& q, const Vec3& v)
{
    const Vec3 qv{q[0], q[1], q[2]};
    Vec3 t = cross(qv, v);
    for (float& c : t) c *= 2.0f;
    const Vec3 u = cross(qv, t);
    return {v[0] + q[3] * t[0] + u[0], v[1] + q[3] * t[1] + u[1], v[2] + q[3] * t[2] + u[2]};
}

} // namespace

PostureCache::Builder::Builder()
    : shared_(std::make_shared<Shared>()), cache_(std::shared_ptr<PostureCache>(new PostureCache(shared_)))
{
}

void PostureCache::Builder::addJoint(ETVLJointTag tag, uint32_t offset, ETVLJointTag parent)
{
    if (!isJointTag(tag)) return;
    if (!shared_->decls[tag]) shared_->order.push_back(tag);
    shared_->decls[tag] = JointDecl{offset, parent};
}

void PostureCache::Builder::setBvhEuler2Quat(std::shared_ptr<const BvhEuler2Quat> converter)
{
    shared_->bvhEuler2Quat = std::move(converter);
}

void PostureCache::Builder::setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter)
{
    shared_->coordinateSystem = std::move(converter);
}

void PostureCache::Builder::apply(std::shared_ptr<const bvh::PackageBase> frame) const { cache_->reset(std::move(frame)); }

PostureCache::PostureCache(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}

void PostureCache::reset(std::shared_ptr<const bvh::PackageBase> frame)
{
    package_ = std::move(frame);
    motion_ = package_ ? package_->motion() : bvh::MotionBlock();
    if (++frame_ == 0) {
        // After four billion frames the numbers start again: nothing may look current.
        for (Global& global : globals_) global.localAt = global.rotationAt = global.positionAt = 0;
        frame_ = 1;
    }
}

ETVLError PostureCache::localRotationOf(ETVLJointTag tag, const Quat** out)
{
    if (!isJointTag(tag) || !shared_->decls[tag]) return TVLError_BadArgument;
    Global& global = globals_[tag];
    if (global.localAt != frame_) {
        const JointDecl& decl = *shared_->decls[tag];
        float angles[3];
        // Before the first frame the block is empty: there are no angles to read.
        if (ETVLError error = motion_.eulerAngles(decl.offset, tag, angles)) return error;
        Quat& local = global.local;
        if (!shared_->bvhEuler2Quat ||
            !(*shared_->bvhEuler2Quat)(angles[0], angles[1], angles[2], &local[0], &local[1], &local[2], &local[3]))
            return TVLError_Unsupported;
        global.localAt = frame_;
    }
    *out = &global.local;
    return TVLError_None;
}

ETVLError PostureCache::rotationOf(ETVLJointTag tag, const Quat** out)
{
    if (!isJointTag(tag) || !shared_->decls[tag]) return TVLError_BadArgument;
    Global& global = globals_[tag];
    if (global.rotationAt != frame_) {
        const JointDecl& decl = *shared_->decls[tag];
        const Quat* local = nullptr;
        if (ETVLError error = localRotationOf(tag, &local)) return error;
        const Global* parent = nullptr;
        if (decl.parent == JointTag_Invalid) {
            global.rotation = *local;
        } else {
            const Quat* parentRotation = nullptr;
            if (ETVLError error = rotationOf(decl.parent, &parentRotation)) return error;
            global.rotation = hamiltonProduct(*parentRotation, *local);
            parent = &globals_[decl.parent];
        }
        global.rotationAt = frame_;
        // The position needs nothing more than what is at hand now, and callers that
        // want one half of a pose mostly want the other: it is placed here, once, when
        // the frame lets it, and its own query finds it memoised.
        float x, y, z;
        if (global.positionAt != frame_ && (!parent || parent->positionAt == frame_) &&
            translationOf(tag, decl, x, y, z) == TVLError_None)
            place(global, parent, x, y, z);
    }
    *out = &global.rotation;
    return TVLError_None;
}

ETVLError PostureCache::translationOf(ETVLJointTag tag, const JointDecl& decl, float& x, float& y, float& z) const
{
    float xyz[3];
    // Before the first frame the block is empty and without displacement: the root's
    // translation is missing, the other joints carry none.
    if (ETVLError error = motion_.translation(decl.offset, tag, xyz)) return error;
    float converted[3] = {xyz[0], xyz[1], xyz[2]};
    if (!shared_->coordinateSystem || !(*shared_->coordinateSystem)(converted[0], converted[1], converted[2]))
        return TVLError_Unsupported;
    x = converted[0];
    y = converted[1];
    z = converted[2];
    return TVLError_None;
}

void PostureCache::place(Global& global, const Global* parent, float x, float y, float z)
{
    if (!parent) {
        global.position = {x, y, z};
    } else {
        const Vec3 offset = rotate(parent->rotation, Vec3{x, y, z});
        global.position = {parent->position[0] + offset[0], parent->position[1] + offset[1],
                           parent->position[2] + offset[2]};
    }
    global.positionAt = frame_;
}

bool PostureCache::convertsLike(ETVLJointTag tag, uint64_t offset, const BvhEuler2Quat* converter) const
{
    return isJointTag(tag) && shared_->decls[tag] && shared_->decls[tag]->offset == offset &&
           shared_->bvhEuler2Quat.get() == converter;
}

ETVLError PostureCache::getLocalRotation(float* x, float* y, float* z, float* w, ETVLJointTag tag)
{
    const Quat* rotation = nullptr;
    if (ETVLError error = localRotationOf(tag, &rotation)) return error;
    *x = (*rotation)[0];
    *y = (*rotation)[1];
    *z = (*rotation)[2];
    *w = (*rotation)[3];
    return TVLError_None;
}

ETVLError PostureCache::positionOf(ETVLJointTag tag, const Vec3** out)
{
    if (!isJointTag(tag) || !shared_->decls[tag]) return TVLError_BadArgument;
    Global& global = globals_[tag];
    if (global.positionAt != frame_) {
        const JointDecl& decl = *shared_->decls[tag];
        float x, y, z;
        if (ETVLError error = translationOf(tag, decl, x, y, z)) return error;
        const Global* parent = nullptr;
        if (decl.parent != JointTag_Invalid) {
            const Vec3* parentPosition = nullptr;
            const Quat* parentRotation = nullptr;
            if (ETVLError error = positionOf(decl.parent, &parentPosition)) return error;
            if (ETVLError error = rotationOf(decl.parent, &parentRotation)) return error;
            parent = &globals_[decl.parent];
        }
        place(global, parent, x, y, z);
    }
    *out = &global.position;
    return TVLError_None;
}

ETVLError PostureCache::getGlobalRotation(float* x, float* y, float* z, float* w, ETVLJointTag tag)
{
    const Quat* rotation = nullptr;
    if (ETVLError error = rotationOf(tag, &rotation)) return error;
    *x = (*rotation)[0];
    *y = (*rotation)[1];
    *z = (*rotation)[2];
    *w = (*rotation)[3];
    return TVLError_None;
}

ETVLError PostureCache::getGlobalPosition(float* x, float* y, float* z, ETVLJointTag tag)
{
    const Vec3* position = nullptr;
    if (ETVLError error = positionOf(tag, &position)) return error;
    *x = (*position)[0];
    *y = (*position)[1];
    *z = (*position)[2];
    return TVLError_None;
}

} // namespace Tavelin

namespace Tavelin {

void PostureCache::globalPose(float* positions, float* rotations)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    if (!package_) {
        // Before the first frame nothing is current, and no joint read answers.
        if (rotations) std::fill(rotations, rotations + 4 * kJointTagCount, kNaN);
        if (positions) std::fill(positions, positions + 3 * kJointTagCount, kNaN);
        return;
    }
    const Shared& shared = *shared_;
    // First every joint's own values, each independent of the others, so that the
    // processor overlaps one joint's trigonometry with the next one's; then the chain,
    // parent by parent. The operations are those of the queries, so are the results.
    std::array<std::array<float, 3>, kJointTagCount> translations;
    std::array<bool, kJointTagCount> translated{};
    for (ETVLJointTag tag : shared.order) {
        const Quat* local = nullptr;
        localRotationOf(tag, &local); // a failure leaves the joint's local not current
        auto& xyz = translations[static_cast<size_t>(tag)];
        translated[static_cast<size_t>(tag)] =
            translationOf(tag, *shared.decls[tag], xyz[0], xyz[1], xyz[2]) == TVLError_None;
    }
    for (ETVLJointTag tag : shared.order) {
        const size_t at = static_cast<size_t>(tag);
        Global& global = globals_[at];
        const JointDecl& decl = *shared.decls[tag];
        const Global* parent = decl.parent == JointTag_Invalid ? nullptr : &globals_[decl.parent];
        if (global.rotationAt != frame_ && global.localAt == frame_ && (!parent || parent->rotationAt == frame_)) {
            global.rotation = parent ? hamiltonProduct(parent->rotation, global.local) : global.local;
            global.rotationAt = frame_;
        }
        // A position needs the parent's whole pose, as its query does.
        if (global.positionAt != frame_ && translated[at] &&
            (!parent || (parent->positionAt == frame_ && parent->rotationAt == frame_)))
            place(global, parent, translations[at][0], translations[at][1], translations[at][2]);
    }

    for (size_t at = 0; at < kJointTagCount; ++at) {
        const Global& global = globals_[at];
        const bool declared = shared.decls[at].has_value();
        if (rotations) {
            const bool current = declared && global.rotationAt == frame_;
            for (size_t i = 0; i < 4; ++i) rotations[4 * at + i] = current ? global.rotation[i] : kNaN;
        }
        if (positions) {
            const bool current = declared && global.positionAt == frame_;
            for (size_t i = 0; i < 3; ++i) positions[3 * at + i] = current ? global.position[i] : kNaN;
        }
    }
}

} // namespace Tavelin
