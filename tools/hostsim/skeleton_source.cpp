// Skeleton frames from poses: motion channels in the chosen Euler order, rigid bodies
// held at the hands, head and hips, and foot contact worked out from the soles.
#include "skeleton_source.h"

#include "skeleton_frame.h"

namespace hostsim {
namespace {

// Where rigid body i sits: which joint carries it and where, in that joint's frame.
struct Mount {
    size_t joint;
    Vec3 offset;
};
constexpr Mount kMounts[] = {
    {16, {-9, -2, 0}}, // in the right palm
    {39, {9, -2, 0}},  // in the left palm
    {12, {0, 19, 2}},  // on top of the head
    {0, {0, 2, -14}},  // on the back of the belt
};

std::array<float, 3> floats(const Vec3& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

std::array<float, 4> floats(const Quat& q)
{
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

std::vector<float> motionChannels(const Pose& pose, const EulerOrder& order, bool withDisplacement)
{
    std::vector<float> motion;
    motion.reserve(6 * kJointCount);
    for (size_t k = 0; k < kJointCount; ++k) {
        if (k == 0 || withDisplacement) {
            const auto t = floats(pose.joints[k].translation);
            motion.insert(motion.end(), t.begin(), t.end());
        }
        for (double angle : toEuler(order, pose.joints[k].rotation)) motion.push_back(static_cast<float>(angle));
    }
    return motion;
}

void addRigidBodies(SkeletonFrame& frame, const GlobalPose& global, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const Mount& mount = kMounts[i % (sizeof kMounts / sizeof kMounts[0])];
        RigidBodyRecord body;
        body.id = static_cast<int32_t>(i + 1);
        body.hostBone = joints()[mount.joint].hostBone;
        body.status = 1; // tracked
        body.position = floats(global.position[mount.joint] + rotate(global.rotation[mount.joint], mount.offset));
        body.rotation = floats(global.rotation[mount.joint]);
        frame.rigidBodies.push_back(body);
    }
}

// Both feet report their sole outline; `pointInfo` has bit i set when point i touches
// the floor, and a foot with any point on the floor is listed as grounded.
void addGrounding(SkeletonFrame& frame, const GlobalPose& global)
{
    for (size_t foot : {kRightFoot, kLeftFoot}) {
        GroundablePointRecord record;
        record.hostBone = joints()[foot].hostBone;
        for (size_t i = 0; i < solePoints().size(); ++i) {
            const Vec3 point = solePoint(global, foot, i);
            record.points[3 * i] = static_cast<float>(point.x);
            record.points[3 * i + 1] = static_cast<float>(point.y);
            record.points[3 * i + 2] = static_cast<float>(point.z);
            if (point.y <= kContactHeight) record.pointInfo |= 1u << i;
        }
        if (record.pointInfo) frame.groundedBones.push_back(record.hostBone);
        frame.groundablePoints.push_back(record);
    }
    frame.flags |= SkeletonFrame::kFlagGrounding;
}

} // namespace

SkeletonSource::SkeletonSource(SkeletonStreamSettings settings, std::vector<AvatarFeed> avatars)
    : settings_(settings), avatars_(std::move(avatars))
{
}

void SkeletonSource::emit(const StreamTick& tick, FrameSink& sink)
{
    const bool rigidBodies = settings_.version >= kSkeletonRigidBodies;
    const bool grounding = settings_.grounding && settings_.version >= kSkeletonGrounding;
    for (const AvatarFeed& avatar : avatars_) {
        const Pose pose = avatar.motion->pose(tick.frame, tick.seconds);
        SkeletonFrame frame;
        frame.version = settings_.version;
        frame.avatarIndex = avatar.index;
        frame.avatarName = avatar.name;
        frame.withDisplacement = settings_.withDisplacement;
        frame.motion = motionChannels(pose, settings_.rotationOrder, settings_.withDisplacement);
        frame.frameIndex = static_cast<uint32_t>(tick.frame);
        if (settings_.time == TimeWord::TimeCode) frame.timeWord = tick.timeCode;
        if (settings_.time == TimeWord::PostureTime) {
            frame.timeWord = tick.postureTime;
            frame.flags |= SkeletonFrame::kFlagTimeValid;
        }
        if (rigidBodies || grounding) {
            const GlobalPose global = forwardKinematics(pose);
            if (rigidBodies) addRigidBodies(frame, global, settings_.rigidBodies);
            if (grounding) addGrounding(frame, global);
        }
        sink.send(encodeSkeletonFrame(frame));
    }
}

} // namespace hostsim
