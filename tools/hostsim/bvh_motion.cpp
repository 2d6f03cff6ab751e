// Matching and playing a BVH clip.
#include "bvh_motion.h"

namespace hostsim {
namespace {

// "Hips" also matches "character:Hips", as files exported with a name prefix have it.
std::string withoutPrefix(const std::string& name)
{
    // rfind keeps only what follows the last colon: "a:b:Hips" gives "Hips", and a name without a
    // colon is returned whole.
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

} // namespace

BvhClip::BvhClip(BvhFile bvh, double scale_) : file(std::move(bvh)), scale(scale_)
{
    // -1 marks joints of ours that no file joint drives; pose() leaves them at rest.
    fileJoint.fill(-1);
    for (size_t j = 0; j < file.joints.size(); ++j) {
        const auto ours = jointByName(withoutPrefix(file.joints[j].name));
        // The first file joint with a given name wins. Later duplicates, like names jointByName
        // does not know, go to `unmatched`.
        if (ours && fileJoint[*ours] < 0)
            fileJoint[*ours] = static_cast<int>(j);
        else
            unmatched.push_back(file.joints[j].name);
    }
}

size_t BvhClip::matchedCount() const
{
    size_t count = 0;
    for (int j : fileJoint) count += j >= 0;
    return count;
}

// Example: a 100-frame clip with 4 avatars gives avatar 1 a shift of 25 and avatar 3 a shift of
// 75. With avatarCount 0 the shift is 0.
BvhMotion::BvhMotion(std::shared_ptr<const BvhClip> clip, uint32_t avatar, uint32_t avatarCount)
    : clip_(std::move(clip)), frameShift_(avatarCount ? clip_->file.frameCount * avatar / avatarCount : 0),
      placeX_(150.0 * avatar)
{
}

Pose BvhMotion::pose(uint64_t frame, double) const
{
    const BvhFile& file = clip_->file;
    // The shift is added before the modulo, so each avatar loops the clip from its own starting
    // point.
    const double* values = file.frame((frame + frameShift_) % file.frameCount);
    Pose pose = restPose();
    for (size_t k = 0; k < kJointCount; ++k) {
        if (clip_->fileJoint[k] < 0) continue;
        const BvhJoint& joint = file.joints[static_cast<size_t>(clip_->fileJoint[k])];
        // Starts from the joint's offset; position channels replace single components, so only
        // joints with position channels move away from their offset.
        Vec3 translation = joint.offset;
        Quat rotation;
        for (size_t c = 0; c < joint.channels.size(); ++c) {
            const double value = values[joint.firstChannel + c];
            switch (joint.channels[c]) {
            case BvhJoint::XPosition: translation.x = value; break;
            case BvhJoint::YPosition: translation.y = value; break;
            case BvhJoint::ZPosition: translation.z = value; break;
            // Rotation channels compose in file order, the first one outermost.
            case BvhJoint::XRotation: rotation = rotation * axisAngle(0, value); break;
            case BvhJoint::YRotation: rotation = rotation * axisAngle(1, value); break;
            case BvhJoint::ZRotation: rotation = rotation * axisAngle(2, value); break;
            }
        }
        pose.joints[k].rotation = rotation;
        pose.joints[k].translation = translation * clip_->scale;
    }
    // Added after scaling, so avatars stand 150 cm apart whatever the file's units; only the root
    // joint is moved.
    pose.joints[0].translation.x += placeX_;
    return pose;
}

// False when the shifted index wraps to 0: with a shift of 25 and 100 frames, that happens at
// frame 75.
bool BvhMotion::followsPrevious(uint64_t frame) const { return (frame + frameShift_) % clip_->file.frameCount != 0; }

} // namespace hostsim
