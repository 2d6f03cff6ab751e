// The contents of the constant skeleton tables.
#include "entities/joint_tables.h"

namespace Tavelin {
namespace bvh {

namespace {

using Entry = JointHierarchy::Entry;

// Parents whose child lists both hierarchies share. Only the part between Spine2 and the
// neck and shoulders differs; each hierarchy adds its own below.
constexpr std::array<Entry, 43> kLimbEntries{{
    Entry{JointTag_Hips, {JointTag_RightUpLeg, JointTag_LeftUpLeg, JointTag_Spine}},
    Entry{JointTag_RightUpLeg, {JointTag_RightLeg}},
    Entry{JointTag_RightLeg, {JointTag_RightFoot}},
    Entry{JointTag_LeftUpLeg, {JointTag_LeftLeg}},
    Entry{JointTag_LeftLeg, {JointTag_LeftFoot}},
    Entry{JointTag_Spine, {JointTag_Spine1}},
    Entry{JointTag_Spine1, {JointTag_Spine2}},
    Entry{JointTag_RightShoulder, {JointTag_RightArm}},
    Entry{JointTag_RightArm, {JointTag_RightForeArm}},
    Entry{JointTag_RightForeArm, {JointTag_RightHand}},
    Entry{JointTag_RightHand,
          {JointTag_RightHandThumb1, JointTag_RightInHandIndex, JointTag_RightInHandMiddle,
           JointTag_RightInHandRing, JointTag_RightInHandPinky}},
    Entry{JointTag_RightHandThumb1, {JointTag_RightHandThumb2}},
    Entry{JointTag_RightHandThumb2, {JointTag_RightHandThumb3}},
    Entry{JointTag_RightInHandIndex, {JointTag_RightHandIndex1}},
    Entry{JointTag_RightHandIndex1, {JointTag_RightHandIndex2}},
    Entry{JointTag_RightHandIndex2, {JointTag_RightHandIndex3}},
    Entry{JointTag_RightInHandMiddle, {JointTag_RightHandMiddle1}},
    Entry{JointTag_RightHandMiddle1, {JointTag_RightHandMiddle2}},
    Entry{JointTag_RightHandMiddle2, {JointTag_RightHandMiddle3}},
    Entry{JointTag_RightInHandRing, {JointTag_RightHandRing1}},
    Entry{JointTag_RightHandRing1, {JointTag_RightHandRing2}},
    Entry{JointTag_RightHandRing2, {JointTag_RightHandRing3}},
    Entry{JointTag_RightInHandPinky, {JointTag_RightHandPinky1}},
    Entry{JointTag_RightHandPinky1, {JointTag_RightHandPinky2}},
    Entry{JointTag_RightHandPinky2, {JointTag_RightHandPinky3}},
    Entry{JointTag_LeftShoulder, {JointTag_LeftArm}},
    Entry{JointTag_LeftArm, {JointTag_LeftForeArm}},
    Entry{JointTag_LeftForeArm, {JointTag_LeftHand}},
    Entry{JointTag_LeftHand,
          {JointTag_LeftHandThumb1, JointTag_LeftInHandIndex, JointTag_LeftInHandMiddle,
           JointTag_LeftInHandRing, JointTag_LeftInHandPinky}},
    Entry{JointTag_LeftHandThumb1, {JointTag_LeftHandThumb2}},
    Entry{JointTag_LeftHandThumb2, {JointTag_LeftHandThumb3}},
    Entry{JointTag_LeftInHandIndex, {JointTag_LeftHandIndex1}},
    Entry{JointTag_LeftHandIndex1, {JointTag_LeftHandIndex2}},
    Entry{JointTag_LeftHandIndex2, {JointTag_LeftHandIndex3}},
    Entry{JointTag_LeftInHandMiddle, {JointTag_LeftHandMiddle1}},
    Entry{JointTag_LeftHandMiddle1, {JointTag_LeftHandMiddle2}},
    Entry{JointTag_LeftHandMiddle2, {JointTag_LeftHandMiddle3}},
    Entry{JointTag_LeftInHandRing, {JointTag_LeftHandRing1}},
    Entry{JointTag_LeftHandRing1, {JointTag_LeftHandRing2}},
    Entry{JointTag_LeftHandRing2, {JointTag_LeftHandRing3}},
    Entry{JointTag_LeftInHandPinky, {JointTag_LeftHandPinky1}},
    Entry{JointTag_LeftHandPinky1, {JointTag_LeftHandPinky2}},
    Entry{JointTag_LeftHandPinky2, {JointTag_LeftHandPinky3}},
}};

// The current skeleton's upper torso. Spine2 branches straight to the neck and both shoulders, and
// the neck reaches the head through Neck1. These three entries plus the 43 limb entries give the
// 46 parents checked below.
constexpr std::array<Entry, 3> kCurrentTorsoEntries{{
    Entry{JointTag_Spine2, {JointTag_Neck, JointTag_RightShoulder, JointTag_LeftShoulder}},
    Entry{JointTag_Neck, {JointTag_Neck1}},
    Entry{JointTag_Neck1, {JointTag_Head}},
}};

// The legacy torso puts Spine3 between Spine2 and the branch to neck and shoulders, and has no
// Neck1: Neck leads straight to Head. It also has three entries, so both hierarchies keep the same
// parent count.
constexpr std::array<Entry, 3> kLegacyTorsoEntries{{
    Entry{JointTag_Spine2, {JointTag_Spine3}},
    Entry{JointTag_Spine3, {JointTag_Neck, JointTag_RightShoulder, JointTag_LeftShoulder}},
    Entry{JointTag_Neck, {JointTag_Head}},
}};

// Concatenates two entry arrays in constant evaluation. For example, joining the 43 limb entries
// with 3 torso entries gives 46, with the torso at indices 43 to 45. The array is
// value-initialised and then assigned element by element, which a constexpr function allows.
template <std::size_t N, std::size_t M>
constexpr std::array<Entry, N + M> join(const std::array<Entry, N>& first,
                                        const std::array<Entry, M>& second)
{
    std::array<Entry, N + M> joined{};
    for (std::size_t i = 0; i < N; ++i) joined[i] = first[i];
    for (std::size_t i = 0; i < M; ++i) joined[N + i] = second[i];
    return joined;
}

// The host's bone number of each joint, indexed by tag.
constexpr std::array<uint32_t, kJointTagCount> kHostBoneByTag{
    0,  1,  2,  3,  4,  5,  6,  20, 19, 18, 16, 145, 15, 7,  8,  9,  10, 25, 26, 27,
    29, 30, 31, 32, 34, 35, 36, 37, 39, 40, 41, 42,  44, 45, 46, 47, 11, 12, 13, 14,
    56, 57, 58, 60, 61, 62, 63, 65, 66, 67, 68, 70,  71, 72, 73, 75, 76, 77, 78, 17,
};

} // namespace

// Tag names indexed by tag, as kHostBoneByTag is, so a name's position is its tag's numeric value.
// Spine3 comes last; only the legacy hierarchy contains it. extern gives these constexpr tables
// external linkage for use from other files.
extern constexpr std::array<const char*, kJointTagCount> kJoints{
    "Hips",
    "RightUpLeg",
    "RightLeg",
    "RightFoot",
    "LeftUpLeg",
    "LeftLeg",
    "LeftFoot",
    "Spine",
    "Spine1",
    "Spine2",
    "Neck",
    "Neck1",
    "Head",
    "RightShoulder",
    "RightArm",
    "RightForeArm",
    "RightHand",
    "RightHandThumb1",
    "RightHandThumb2",
    "RightHandThumb3",
    "RightInHandIndex",
    "RightHandIndex1",
    "RightHandIndex2",
    "RightHandIndex3",
    "RightInHandMiddle",
    "RightHandMiddle1",
    "RightHandMiddle2",
    "RightHandMiddle3",
    "RightInHandRing",
    "RightHandRing1",
    "RightHandRing2",
    "RightHandRing3",
    "RightInHandPinky",
    "RightHandPinky1",
    "RightHandPinky2",
    "RightHandPinky3",
    "LeftShoulder",
    "LeftArm",
    "LeftForeArm",
    "LeftHand",
    "LeftHandThumb1",
    "LeftHandThumb2",
    "LeftHandThumb3",
    "LeftInHandIndex",
    "LeftHandIndex1",
    "LeftHandIndex2",
    "LeftHandIndex3",
    "LeftInHandMiddle",
    "LeftHandMiddle1",
    "LeftHandMiddle2",
    "LeftHandMiddle3",
    "LeftInHandRing",
    "LeftHandRing1",
    "LeftHandRing2",
    "LeftHandRing3",
    "LeftInHandPinky",
    "LeftHandPinky1",
    "LeftHandPinky2",
    "LeftHandPinky3",
    "Spine3",
};

// Both hierarchies share the same limb entries, so a change to kLimbEntries changes both. Only the
// three torso entries at the end tell them apart.
extern constexpr JointHierarchy kHierarchy{join(kLimbEntries, kCurrentTorsoEntries)};
// The legacy hierarchy uses the identical limb part, followed by the Spine3 torso.
extern constexpr JointHierarchy kLegacyHierarchy{join(kLimbEntries, kLegacyTorsoEntries)};

namespace {

// Inverts a hierarchy into a child-to-parent table over every tag from 0 to kJointTagCount - 1,
// asking the hierarchy for each parent. For example, RightLeg gets RightUpLeg, since RightUpLeg's
// entry lists it. A tag the hierarchy lacks gets whatever parent answers for it.
constexpr std::array<ETVLJointTag, kJointTagCount> parentsOf(const JointHierarchy& hierarchy)
{
    std::array<ETVLJointTag, kJointTagCount> parent_by_child{};
    for (uint32_t tag = 0; tag < kJointTagCount; ++tag)
        parent_by_child[tag] = hierarchy.parent(static_cast<int32_t>(tag));
    return parent_by_child;
}

} // namespace

// Both lookups are computed by the compiler, so concurrent first calls need no one-time
// initialisation and nothing is ever built at run time.
extern constexpr std::array<ETVLJointTag, kJointTagCount> kFlipHierarchy = parentsOf(kHierarchy);
// The host map is built at compile time from kHostBoneByTag. kFlipHierarchy above is derived from
// the current hierarchy only, not from the legacy one.
extern constexpr VeltraneMap kVeltraneMap{kHostBoneByTag};

// Compile-time checks: 43 limb entries plus 3 torso entries give 46 parents, and each hierarchy
// has 59 joints. Adding or removing an entry without updating these counts fails the build.
static_assert(kHierarchy.parentCount() == 46 && kHierarchy.jointCount() == 59);
static_assert(kLegacyHierarchy.parentCount() == 46 && kLegacyHierarchy.jointCount() == 59);
// Each hierarchy leaves out the joint that only the other's torso has: the current one has no
// Spine3, and the legacy one has no Neck1.
static_assert(!kHierarchy.contains(JointTag_Spine3) && !kLegacyHierarchy.contains(JointTag_Neck1));

} // namespace bvh
} // namespace Tavelin
