/** @file
 * Joint tags: the small integers that name the joints of a captured skeleton.
 * Valid C and C++; the values are part of the library's ABI.
 */
#ifndef TAVELIN_TVL_JOINT_TAG_H
#define TAVELIN_TVL_JOINT_TAG_H

#include <stdint.h>

/** Values 0 to 59 name joints; JointTag_Invalid (-1) means "no joint" and is the parent of
 * the root. Operations taking a tag accept any 32-bit value and answer out-of-range ones
 * with TVLError_BadArgument. In C++ the underlying type is fixed to int32_t so that such a
 * value, passed in from C, is still a valid value of the type and can be range-checked;
 * the C layout is the same. */
typedef enum ETVLJointTag
#ifdef __cplusplus
    : int32_t
#endif
{
    JointTag_Invalid = -1,
    JointTag_Hips = 0,
    JointTag_RightUpLeg = 1,
    JointTag_RightLeg = 2,
    JointTag_RightFoot = 3,
    JointTag_LeftUpLeg = 4,
    JointTag_LeftLeg = 5,
    JointTag_LeftFoot = 6,
    JointTag_Spine = 7,
    JointTag_Spine1 = 8,
    JointTag_Spine2 = 9,
    JointTag_Neck = 10,
    JointTag_Neck1 = 11,
    JointTag_Head = 12,
    JointTag_RightShoulder = 13,
    JointTag_RightArm = 14,
    JointTag_RightForeArm = 15,
    JointTag_RightHand = 16,
    JointTag_RightHandThumb1 = 17,
    JointTag_RightHandThumb2 = 18,
    JointTag_RightHandThumb3 = 19,
    JointTag_RightInHandIndex = 20,
    JointTag_RightHandIndex1 = 21,
    JointTag_RightHandIndex2 = 22,
    JointTag_RightHandIndex3 = 23,
    JointTag_RightInHandMiddle = 24,
    JointTag_RightHandMiddle1 = 25,
    JointTag_RightHandMiddle2 = 26,
    JointTag_RightHandMiddle3 = 27,
    JointTag_RightInHandRing = 28,
    JointTag_RightHandRing1 = 29,
    JointTag_RightHandRing2 = 30,
    JointTag_RightHandRing3 = 31,
    JointTag_RightInHandPinky = 32,
    JointTag_RightHandPinky1 = 33,
    JointTag_RightHandPinky2 = 34,
    JointTag_RightHandPinky3 = 35,
    JointTag_LeftShoulder = 36,
    JointTag_LeftArm = 37,
    JointTag_LeftForeArm = 38,
    JointTag_LeftHand = 39,
    JointTag_LeftHandThumb1 = 40,
    JointTag_LeftHandThumb2 = 41,
    JointTag_LeftHandThumb3 = 42,
    JointTag_LeftInHandIndex = 43,
    JointTag_LeftHandIndex1 = 44,
    JointTag_LeftHandIndex2 = 45,
    JointTag_LeftHandIndex3 = 46,
    JointTag_LeftInHandMiddle = 47,
    JointTag_LeftHandMiddle1 = 48,
    JointTag_LeftHandMiddle2 = 49,
    JointTag_LeftHandMiddle3 = 50,
    JointTag_LeftInHandRing = 51,
    JointTag_LeftHandRing1 = 52,
    JointTag_LeftHandRing2 = 53,
    JointTag_LeftHandRing3 = 54,
    JointTag_LeftInHandPinky = 55,
    JointTag_LeftHandPinky1 = 56,
    JointTag_LeftHandPinky2 = 57,
    JointTag_LeftHandPinky3 = 58,
    JointTag_Spine3 = 59
} ETVLJointTag;

#ifdef __cplusplus
static_assert(sizeof(ETVLJointTag) == 4, "joint tags are 32-bit");
#else
_Static_assert(sizeof(ETVLJointTag) == 4, "joint tags are 32-bit");
#endif

#endif /* TAVELIN_TVL_JOINT_TAG_H */
