// Plays a BVH file on the 59-joint body: file joints are matched to ours by name, our
// joints without a match stay at rest, and the clip loops.
#pragma once

#include "bvh_file.h"
#include "motion_source.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace hostsim {

// The file with its joints matched to ours; shared by the avatars that play it.
struct BvhClip {
    BvhFile file;
    double scale = 1;                         // file units to centimetres
    std::array<int, kJointCount> fileJoint{}; // per joint of ours: the file joint, or -1
    std::vector<std::string> unmatched;       // file joints that are not ours

    BvhClip(BvhFile file, double scale);
    size_t matchedCount() const;
};

class BvhMotion : public MotionSource {
public:
    // Avatar i starts i / count of the way into the clip and stands 150 cm further along
    // +X than avatar i - 1.
    BvhMotion(std::shared_ptr<const BvhClip> clip, uint32_t avatar, uint32_t avatarCount);
    Pose pose(uint64_t frame, double seconds) const override;
    // False where the loop starts again: the file's last frame rarely leads into its first.
    bool followsPrevious(uint64_t frame) const override;

private:
    std::shared_ptr<const BvhClip> clip_;
    uint64_t frameShift_;
    double placeX_;
};

} // namespace hostsim
