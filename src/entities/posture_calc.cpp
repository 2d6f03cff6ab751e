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

// A pose row's values, one by one: a copy from one of two sources is otherwise a call
// to memmove per row.
template <size_t N>
void copyRow(const float* from, float* to)
{
    for (size_t i = 0; i < N; ++i) to[i] = from[i];
}

} // namespace

PostureCache::Builder::Builder()
    : shared_(std::make_shared<Shared>()), cache_(std::shared_ptr<PostureCache>(new PostureCache(shared_)))
{
}

void PostureCache::Builder::addJoint(ETVLJointTag tag, uint32_t offset, ETVLJointTag parent)
{
    if (!isJointTag(tag)) return;
    auto& steps = shared_->steps;
    const auto known =
        std::find_if(steps.begin(), steps.end(), [&](const Shared::Step& step) { return step.tag == tag; });
    if (known == steps.end())
        steps.push_back({tag, offset, parent});
    else
        *known = {tag, offset, parent};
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
    const BvhEuler2Quat* const converter = shared.bvhEuler2Quat.get();
    const CoordinateSystem* const coordinates = shared.coordinateSystem.get();
    // First every joint's own values, each independent of the others, so that the
    // processor overlaps one joint's trigonometry with the next one's; then the chain,
    // parent by parent. The operations are those of the queries, so are the results.
    std::array<std::array<float, 3>, kJointTagCount> translations;
    std::array<bool, kJointTagCount> translated{};
    // The joints whose angles the frame carries, in walking order, and their angles.
    std::array<float, 3 * kJointTagCount> angles;
    std::array<uint8_t, kJointTagCount> converting;
    size_t count = 0;
    for (const Shared::Step& step : shared.steps) {
        const size_t at = static_cast<size_t>(step.tag);
        if (motion_.eulerAngles(step.offset, step.tag, &angles[3 * count]) == TVLError_None)
            converting[count++] = static_cast<uint8_t>(at);
        // As translationOf, with the converter at hand.
        auto& xyz = translations[at];
        translated[at] = motion_.translation(step.offset, step.tag, xyz.data()) == TVLError_None && coordinates &&
                         (*coordinates)(xyz[0], xyz[1], xyz[2]);
    }
    // As localRotationOf: a joint whose angles or conversion fail is not current.
    std::array<float, 4 * kJointTagCount> locals;
    if (converter && converter->convertAll(angles.data(), count, locals.data())) {
        for (size_t i = 0; i < count; ++i) {
            Global& global = globals_[converting[i]];
            copyRow<4>(&locals[4 * i], global.local.data());
            global.localAt = frame_;
        }
    }
    constexpr float kNaNs[4] = {kNaN, kNaN, kNaN, kNaN};
    for (const Shared::Step& step : shared.steps) {
        const size_t at = static_cast<size_t>(step.tag);
        Global& global = globals_[at];
        const Global* parent = step.parent == JointTag_Invalid ? nullptr : &globals_[step.parent];
        if (global.rotationAt != frame_ && global.localAt == frame_ && (!parent || parent->rotationAt == frame_)) {
            global.rotation = parent ? hamiltonProduct(parent->rotation, global.local) : global.local;
            global.rotationAt = frame_;
        }
        // A position needs the parent's whole pose, as its query does.
        if (global.positionAt != frame_ && translated[at] &&
            (!parent || (parent->positionAt == frame_ && parent->rotationAt == frame_))) {
            // As place, inline.
            const Vec3& offset = translations[at];
            if (!parent) {
                global.position = offset;
            } else {
                const Vec3 turned = rotate(parent->rotation, offset);
                global.position = {parent->position[0] + turned[0], parent->position[1] + turned[1],
                                   parent->position[2] + turned[2]};
            }
            global.positionAt = frame_;
        }
        if (rotations)
            copyRow<4>(global.rotationAt == frame_ ? global.rotation.data() : kNaNs, rotations + 4 * at);
        if (positions)
            copyRow<3>(global.positionAt == frame_ ? global.position.data() : kNaNs, positions + 3 * at);
    }
    // The tags the skeleton has no joint of.
    for (size_t at = 0; at < kJointTagCount; ++at) {
        if (shared.decls[at]) continue;
        if (rotations) std::copy_n(kNaNs, 4, rotations + 4 * at);
        if (positions) std::copy_n(kNaNs, 3, positions + 3 * at);
    }
}

} // namespace Tavelin
