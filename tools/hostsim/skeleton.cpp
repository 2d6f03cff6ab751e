// The joint table of the stand-in host's body: one adult of about 175 cm.
#include "skeleton.h"

#include <cstring>

namespace hostsim {
namespace {

// Right-hand values; the left side mirrors X. Offsets in centimetres.
const std::array<JointInfo, kJointCount> kJoints{{
    {"Hips", -1, {0, 0, 0}, 0},
    {"RightUpLeg", 0, {-9, 0, 0}, 1},
    {"RightLeg", 1, {0, -44, 0}, 2},
    {"RightFoot", 2, {0, -43, 0}, 3},
    {"LeftUpLeg", 0, {9, 0, 0}, 4},
    {"LeftLeg", 4, {0, -44, 0}, 5},
    {"LeftFoot", 5, {0, -43, 0}, 6},
    {"Spine", 0, {0, 10, 0}, 20},
    {"Spine1", 7, {0, 12, 0}, 19},
    {"Spine2", 8, {0, 12, 0}, 18},
    {"Neck", 9, {0, 15, -1}, 16},
    {"Neck1", 10, {0, 5, 0.5}, 145},
    {"Head", 11, {0, 6, 0.5}, 15},
    {"RightShoulder", 9, {-3, 12, -1}, 7},
    {"RightArm", 13, {-14, 0, 0}, 8},
    {"RightForeArm", 14, {-28, 0, 0}, 9},
    {"RightHand", 15, {-25, 0, 0}, 10},
    {"RightHandThumb1", 16, {-3, -1, 3}, 25},
    {"RightHandThumb2", 17, {-3.5, 0, 2}, 26},
    {"RightHandThumb3", 18, {-3, 0, 1.5}, 27},
    {"RightInHandIndex", 16, {-3, 0.5, 2.5}, 29},
    {"RightHandIndex1", 20, {-6, 0, 0.5}, 30},
    {"RightHandIndex2", 21, {-3.5, 0, 0}, 31},
    {"RightHandIndex3", 22, {-2.5, 0, 0}, 32},
    {"RightInHandMiddle", 16, {-3, 0.5, 0.8}, 34},
    {"RightHandMiddle1", 24, {-6.3, 0, 0}, 35},
    {"RightHandMiddle2", 25, {-4, 0, 0}, 36},
    {"RightHandMiddle3", 26, {-2.7, 0, 0}, 37},
    {"RightInHandRing", 16, {-3, 0.3, -0.8}, 39},
    {"RightHandRing1", 28, {-5.8, 0, -0.3}, 40},
    {"RightHandRing2", 29, {-3.6, 0, 0}, 41},
    {"RightHandRing3", 30, {-2.5, 0, 0}, 42},
    {"RightInHandPinky", 16, {-2.8, 0, -2.3}, 44},
    {"RightHandPinky1", 32, {-5.2, 0, -0.5}, 45},
    {"RightHandPinky2", 33, {-2.8, 0, 0}, 46},
    {"RightHandPinky3", 34, {-2, 0, 0}, 47},
    {"LeftShoulder", 9, {3, 12, -1}, 11},
    {"LeftArm", 36, {14, 0, 0}, 12},
    {"LeftForeArm", 37, {28, 0, 0}, 13},
    {"LeftHand", 38, {25, 0, 0}, 14},
    {"LeftHandThumb1", 39, {3, -1, 3}, 56},
    {"LeftHandThumb2", 40, {3.5, 0, 2}, 57},
    {"LeftHandThumb3", 41, {3, 0, 1.5}, 58},
    {"LeftInHandIndex", 39, {3, 0.5, 2.5}, 60},
    {"LeftHandIndex1", 43, {6, 0, 0.5}, 61},
    {"LeftHandIndex2", 44, {3.5, 0, 0}, 62},
    {"LeftHandIndex3", 45, {2.5, 0, 0}, 63},
    {"LeftInHandMiddle", 39, {3, 0.5, 0.8}, 65},
    {"LeftHandMiddle1", 47, {6.3, 0, 0}, 66},
    {"LeftHandMiddle2", 48, {4, 0, 0}, 67},
    {"LeftHandMiddle3", 49, {2.7, 0, 0}, 68},
    {"LeftInHandRing", 39, {3, 0.3, -0.8}, 70},
    {"LeftHandRing1", 51, {5.8, 0, -0.3}, 71},
    {"LeftHandRing2", 52, {3.6, 0, 0}, 72},
    {"LeftHandRing3", 53, {2.5, 0, 0}, 73},
    {"LeftInHandPinky", 39, {2.8, 0, -2.3}, 75},
    {"LeftHandPinky1", 55, {5.2, 0, -0.5}, 76},
    {"LeftHandPinky2", 56, {2.8, 0, 0}, 77},
    {"LeftHandPinky3", 57, {2, 0, 0}, 78},
}};

// The ankle is 8 cm above the floor: 95 - 44 - 43.
const std::array<Vec3, 10> kSole{{
    {-4, -8, -6},
    {0, -8, -7},
    {4, -8, -6},
    {4.5, -8, 2},
    {5, -8, 10},
    {2, -8, 15},
    {-1, -8, 15},
    {-4, -8, 11},
    {-4.5, -8, 4},
    {0, -8, 4},
}};

} // namespace

// Each parent sits at an earlier position than its child, so the table can be walked from the
// front with every parent already placed. The rest offsets stack up exactly: Hips at
// kRestHipsHeight 95, then RightLeg -44 and RightFoot -43, puts the ankle at 8 cm. The left side
// repeats the right with X negated (RightArm -14, LeftArm +14). The host bone numbers are not
// consecutive, so they cannot be used as positions.
const std::array<JointInfo, kJointCount>& joints() { return kJoints; }

// All ten points lie 8 cm below the ankle (95 - 44 - 43 - 8 = 0), so at rest they sit on the
// floor. Z runs from -7 at the heel to 15 at the toe, since the foot faces +Z. Point i is bit i of
// a grounding record's pointInfo, so reordering the points changes which bits are reported.
const std::array<Vec3, 10>& solePoints() { return kSole; }

// This is a linear scan over the 59 joints with an exact, case-sensitive comparison, so "hips"
// finds nothing.
std::optional<size_t> jointByName(const std::string& name)
{
    for (size_t k = 0; k < kJoints.size(); ++k)
        if (name == kJoints[k].name) return k;
    // No two names in the table are the same, so at most one position can match; any other string
    // ends the loop here.
    return std::nullopt;
}

} // namespace hostsim
