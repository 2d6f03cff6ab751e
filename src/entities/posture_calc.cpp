// Forward kinematics over one skeleton frame.
#include "entities/posture_calc.h"

#include "formats/bvh.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"

namespace Tavelin {
namespace {

using Quat = std::array<float, 4>; // x, y, z, w
using Vec3 = std::array<float, 3>;

Quat multiply(const Quat& a, const Quat& b)
{
    const float ax = a[0], ay = a[1], az = a[2], aw = a[3];
    const float bx = b[0], by = b[1], bz = b[2], bw = b[3];
    return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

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

PostureCache::Builder::Builder() : shared_(std::make_shared<Shared>()) {}

void PostureCache::Builder::addJoint(ETVLJointTag tag, uint32_t offset, ETVLJointTag parent)
{
    if (isJointTag(tag)) shared_->decls[tag] = JointDecl{offset, parent};
}

void PostureCache::Builder::setBvhEuler2Quat(std::shared_ptr<const BvhEuler2Quat> converter)
{
    shared_->bvhEuler2Quat = std::move(converter);
}

void PostureCache::Builder::setCoordinateSystem(std::shared_ptr<const CoordinateSystem> converter)
{
    shared_->coordinateSystem = std::move(converter);
}

std::shared_ptr<PostureCache> PostureCache::Builder::operator()(std::shared_ptr<const bvh::PackageBase> frame) const
{
    return std::shared_ptr<PostureCache>(new PostureCache(shared_, std::move(frame)));
}

PostureCache::PostureCache(std::shared_ptr<const Shared> shared, std::shared_ptr<const bvh::PackageBase> package)
    : shared_(std::move(shared)), package_(std::move(package))
{
}

ETVLError PostureCache::localRotationOf(ETVLJointTag tag, const Quat** out)
{
    if (!isJointTag(tag) || !shared_->decls[tag]) return TVLError_BadArgument;
    Global& global = globals_[tag];
    if (!global.hasLocal) {
        const JointDecl& decl = *shared_->decls[tag];
        float angles[3];
        if (ETVLError error = package_->eulerAngles(decl.offset, tag, angles)) return error;
        Quat& local = global.local;
        if (!shared_->bvhEuler2Quat ||
            !(*shared_->bvhEuler2Quat)(angles[0], angles[1], angles[2], &local[0], &local[1], &local[2], &local[3]))
            return TVLError_Unsupported;
        global.hasLocal = true;
    }
    *out = &global.local;
    return TVLError_None;
}

ETVLError PostureCache::rotationOf(ETVLJointTag tag, const Quat** out)
{
    if (!isJointTag(tag) || !shared_->decls[tag]) return TVLError_BadArgument;
    Global& global = globals_[tag];
    if (!global.hasRotation) {
        const JointDecl& decl = *shared_->decls[tag];
        const Quat* local = nullptr;
        if (ETVLError error = localRotationOf(tag, &local)) return error;
        if (decl.parent == JointTag_Invalid) {
            global.rotation = *local;
        } else {
            const Quat* parent = nullptr;
            if (ETVLError error = rotationOf(decl.parent, &parent)) return error;
            global.rotation = multiply(*parent, *local);
        }
        global.hasRotation = true;
    }
    *out = &global.rotation;
    return TVLError_None;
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
    if (!global.hasPosition) {
        const JointDecl& decl = *shared_->decls[tag];
        Vec3 local;
        if (ETVLError error = package_->translation(decl.offset, tag, local.data())) return error;
        if (!shared_->coordinateSystem || !(*shared_->coordinateSystem)(local[0], local[1], local[2]))
            return TVLError_Unsupported;
        if (decl.parent == JointTag_Invalid) {
            global.position = local;
        } else {
            const Vec3* parentPosition = nullptr;
            const Quat* parentRotation = nullptr;
            if (ETVLError error = positionOf(decl.parent, &parentPosition)) return error;
            if (ETVLError error = rotationOf(decl.parent, &parentRotation)) return error;
            const Vec3 offset = rotate(*parentRotation, local);
            global.position = {(*parentPosition)[0] + offset[0], (*parentPosition)[1] + offset[1],
                               (*parentPosition)[2] + offset[2]};
        }
        global.hasPosition = true;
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
