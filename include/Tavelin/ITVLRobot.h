/** @file
 * @brief Tavelin::ITVLRobot: retargeting a streamed avatar onto a humanoid robot.
 */
#ifndef TAVELIN_ITVL_ROBOT_H
#define TAVELIN_ITVL_ROBOT_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLRobotJointType;

/**
 * ITVLRobot: retargets one streamed avatar onto a humanoid robot. Obtain it with
 * TVLGetGenericInterface("ITVLRobot_1", &p), or its procedure table with
 * "PROC_TABLE:ITVLRobot_1".
 *
 * Create a robot from a JSON configuration text, call UpdateRobot with an avatar handle
 * once per frame (after the poll that reported the avatar), then read the robot's raw
 * joint angles (ETVLRobotJointType, radians), the retargeted angles of its named joints,
 * its root pose, or all of it as one JSON frame. No angle read from a robot is ever NaN
 * or infinite.
 *
 * The configuration is one JSON object; every key is optional:
 * @verbatim
 *   "shoulderAngle"      number, degrees: mounting angle of the robot's shoulders (0)
 *   "lowerBodyMode"      number: 1 squatting legs, 2 wheeled base, else legs follow (0)
 *   "useAngleLimit"      boolean: clamp retargeted body angles into [min, max] (true)
 *   "wristOrder", "hipOrder", "ankelOrder", "spineOrder", "headOrder"
 *                        {"axis1": a, "axis2": b, "axis3": c}, each 0 (X), 1 (Y) or 2 (Z);
 *                        a missing axis is 0. Defaults: wrist and ankle Y, X, Z; hip Z, Y,
 *                        X; spine and head Z, X, Y. The waist is computed only for spine
 *                        orders X, Z, Y; Y, X, Z and Z, X, Y, the hips only for hip
 *                        orders Z, Y, X; Y, Z, X and X, Z, Y
 *   "retargetJoints"     array of {"rawJoint": ETVLRobotJointType, "retargetJoint": name,
 *                        "offset": degrees (0), "sign": (1), "min": radians (-pi),
 *                        "max": radians (pi)}: the named angle is sign * raw + offset,
 *                        limited to +-179 degrees; body joints (0 to 31) also to [min, max]
 *                        and to 5.01 rad/s
 *   "urdfJointNames"     array of names: the joints of the JSON frame, in this order
 *   "lowerBodyHeight", "lowerLegLength", "upperLegLength", "ankelHeight",
 *   "useSpeedLimit", "shoulderOrder", and "maxSpeed" in an entry, are read but unused.
   @endverbatim
 * Where a number is expected a boolean counts as 0 or 1; a number is truncated into
 * integer keys.
 *
 * Every operation with a robot handle answers TVLError_UnknownHandle (4) for a handle
 * never issued by CreateRobot and TVLError_ObjectExpired (3) for a destroyed robot. The
 * caller owns every robot it creates: destroy it with DestroyRobot.
 *
 * Threads: a robot has no lock: call UpdateRobot and the readers of
 * one robot from one thread at a time. Different robots are independent.
 */
class ITVLRobot {
public:
    /// TVLError_None and a new robot configured by the JSON text `configuration`.
    /// TVLError_BadArgument, with *handle left as it was, for a null text, text that is not one
    /// JSON object (comments and a second value included), a key of the wrong type, a number out of
    /// its key's range or an axis outside 0 to 2.
    virtual ETVLError CreateRobot(const char* configuration, uint64_t* handle) = 0;
    /// Stores the frame rate (default 90); nothing computed depends on it. TVLError_None.
    virtual ETVLError SetRobotFPS(int32_t fps, uint64_t handle) = 0;
    /// Reads every joint of the avatar `avatar` (an ITVLAvatar handle) as the avatar interfaces
    /// deliver it, in its application's render convention (robots are tuned for the default one),
    /// and computes the robot's angles and root pose. TVLError_None on success;
    /// TVLError_UnknownHandle or TVLError_ObjectExpired (nothing changed) when the avatar handle
    /// was never issued or its avatar is gone; the code of a joint query that failed otherwise
    /// (TVLError_NoTransformation for frames without displacement, whose joints below the hips
    /// carry no positions): what that query would have read keeps its previous value, everything
    /// else is updated.
    virtual ETVLError UpdateRobot(uint64_t avatar, uint64_t handle) = 0;
    /// TVLError_None and the raw angle of `type`, in (-pi, pi]. TVLError_BadArgument for a
    /// type outside 0..63, a null
    /// pointer, or a type not computed since the robot was made (every type before the
    /// first update; the waist under an unsupported spine order).
    virtual ETVLError GetRobotRawJointAngle(ETVLRobotJointType type, float* angle, uint64_t handle) = 0;
    /// TVLError_None and the retargeted angle of the joint named exactly `name`, radians;
    /// TVLError_BadArgument for a null pointer or a name no retarget entry has computed yet.
    virtual ETVLError GetRobotRetargetJointAngle(const char* name, float* angle, uint64_t handle) = 0;
    /// TVLError_None and the robot's state as one JSON document: single-line when `compact`, else
    /// indented by four spaces. The text belongs to the robot and stays valid until the
    /// next GetRobotRosFrameJson on it or its destruction. TVLError_BadArgument for a null
    /// pointer.
    virtual ETVLError GetRobotRosFrameJson(const char** text, bool compact, uint64_t handle) = 0;
    /// The root orientation as a quaternion: the identity before the first update.
    /// TVLError_None; TVLError_BadArgument for a null pointer.
    virtual ETVLError GetRobotRootRotation(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    /// The root position in metres: the origin before the first update.
    /// TVLError_None; TVLError_BadArgument for a null pointer.
    virtual ETVLError GetRobotRootPosition(float* x, float* y, float* z, uint64_t handle) = 0;
    /// Drops the robot; TVLError_None.
    virtual ETVLError DestroyRobot(uint64_t handle) = 0;
    /// Does nothing beyond resolving the handle; TVLError_None.
    virtual ETVLError RunRobotStep(uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_ROBOT_H
