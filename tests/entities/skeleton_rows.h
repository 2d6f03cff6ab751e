// The skeleton table written out by hand, row by row, so tests compare the library's
// tables and texts against values that do not come from the code under test.
#pragma once

#include <array>
#include <cstdint>

namespace skeleton_rows {

// Used as the parent only by Hips, in both hierarchies; it is kept apart from kAbsent so a test
// can tell a root joint from a joint that the hierarchy lacks.
inline constexpr int32_t kRoot = -1;   // parent of Hips
// Neck1 gets this in the legacy columns and Spine3 in the current ones, each with offset -1, so
// each hierarchy holds 59 of the 60 rows.
inline constexpr int32_t kAbsent = -2; // joint not part of that hierarchy

// One joint: its tag, which equals its index in kRows, then its parent tag and depth-first offset
// in the current and the legacy hierarchy. The two hierarchies agree up to offset 9. After that
// the current order is Neck 10, Neck1 11, Head 12, while the legacy order is Spine3 10, Neck 11,
// Head 12. From RightShoulder at 13 onward they agree again.
struct Row {
    int32_t tag;
    const char* name;
    // A tag of another row, kRoot or kAbsent; in every row the parent's offset in this hierarchy
    // is smaller than the joint's own.
    int32_t currentParent;
    int32_t currentOffset; // -1 when absent
    // In this column Neck, RightShoulder and LeftShoulder hang from Spine3 (59) instead of Spine2
    // (9), and Head hangs from Neck directly, because Neck1 is missing.
    int32_t legacyParent;
    int32_t legacyOffset;
    // A per-joint number that does not follow the tag (Spine 20, Spine1 19, Neck1 145), so tests
    // must take it from the row rather than derive it.
    uint32_t host;
};

// clang-format off
inline constexpr std::array<Row, 60> kRows{{
    {0, "Hips", kRoot, 0, kRoot, 0, 0},
    {1, "RightUpLeg", 0, 1, 0, 1, 1},
    {2, "RightLeg", 1, 2, 1, 2, 2},
    {3, "RightFoot", 2, 3, 2, 3, 3},
    {4, "LeftUpLeg", 0, 4, 0, 4, 4},
    {5, "LeftLeg", 4, 5, 4, 5, 5},
    {6, "LeftFoot", 5, 6, 5, 6, 6},
    {7, "Spine", 0, 7, 0, 7, 20},
    {8, "Spine1", 7, 8, 7, 8, 19},
    {9, "Spine2", 8, 9, 8, 9, 18},
    {10, "Neck", 9, 10, 59, 11, 16},
    {11, "Neck1", 10, 11, kAbsent, -1, 145},
    {12, "Head", 11, 12, 10, 12, 15},
    {13, "RightShoulder", 9, 13, 59, 13, 7},
    {14, "RightArm", 13, 14, 13, 14, 8},
    {15, "RightForeArm", 14, 15, 14, 15, 9},
    {16, "RightHand", 15, 16, 15, 16, 10},
    {17, "RightHandThumb1", 16, 17, 16, 17, 25},
    {18, "RightHandThumb2", 17, 18, 17, 18, 26},
    {19, "RightHandThumb3", 18, 19, 18, 19, 27},
    {20, "RightInHandIndex", 16, 20, 16, 20, 29},
    {21, "RightHandIndex1", 20, 21, 20, 21, 30},
    {22, "RightHandIndex2", 21, 22, 21, 22, 31},
    {23, "RightHandIndex3", 22, 23, 22, 23, 32},
    {24, "RightInHandMiddle", 16, 24, 16, 24, 34},
    {25, "RightHandMiddle1", 24, 25, 24, 25, 35},
    {26, "RightHandMiddle2", 25, 26, 25, 26, 36},
    {27, "RightHandMiddle3", 26, 27, 26, 27, 37},
    {28, "RightInHandRing", 16, 28, 16, 28, 39},
    {29, "RightHandRing1", 28, 29, 28, 29, 40},
    {30, "RightHandRing2", 29, 30, 29, 30, 41},
    {31, "RightHandRing3", 30, 31, 30, 31, 42},
    {32, "RightInHandPinky", 16, 32, 16, 32, 44},
    {33, "RightHandPinky1", 32, 33, 32, 33, 45},
    {34, "RightHandPinky2", 33, 34, 33, 34, 46},
    {35, "RightHandPinky3", 34, 35, 34, 35, 47},
    {36, "LeftShoulder", 9, 36, 59, 36, 11},
    {37, "LeftArm", 36, 37, 36, 37, 12},
    {38, "LeftForeArm", 37, 38, 37, 38, 13},
    {39, "LeftHand", 38, 39, 38, 39, 14},
    {40, "LeftHandThumb1", 39, 40, 39, 40, 56},
    {41, "LeftHandThumb2", 40, 41, 40, 41, 57},
    {42, "LeftHandThumb3", 41, 42, 41, 42, 58},
    {43, "LeftInHandIndex", 39, 43, 39, 43, 60},
    {44, "LeftHandIndex1", 43, 44, 43, 44, 61},
    {45, "LeftHandIndex2", 44, 45, 44, 45, 62},
    {46, "LeftHandIndex3", 45, 46, 45, 46, 63},
    {47, "LeftInHandMiddle", 39, 47, 39, 47, 65},
    {48, "LeftHandMiddle1", 47, 48, 47, 48, 66},
    {49, "LeftHandMiddle2", 48, 49, 48, 49, 67},
    {50, "LeftHandMiddle3", 49, 50, 49, 50, 68},
    {51, "LeftInHandRing", 39, 51, 39, 51, 70},
    {52, "LeftHandRing1", 51, 52, 51, 52, 71},
    {53, "LeftHandRing2", 52, 53, 52, 53, 72},
    {54, "LeftHandRing3", 53, 54, 53, 54, 73},
    {55, "LeftInHandPinky", 39, 55, 39, 55, 75},
    {56, "LeftHandPinky1", 55, 56, 55, 56, 76},
    {57, "LeftHandPinky2", 56, 57, 56, 57, 77},
    {58, "LeftHandPinky3", 57, 58, 57, 58, 78},
    {59, "Spine3", kAbsent, -1, 9, 10, 17},
}};
// clang-format on

} // namespace skeleton_rows
