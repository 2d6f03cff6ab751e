/** @file
 * Result codes, the event record and the enumerations shared by every interface.
 * Valid C and C++: these types cross the library boundary unchanged, so their
 * values and layouts are part of the library's ABI.
 */
#ifndef TAVELIN_TVL_TYPES_H
#define TAVELIN_TVL_TYPES_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif
#include <stdint.h>

/** Enumerations travel as 32-bit signed integers. In C++ they get that fixed underlying
 * type, so any value a caller passes (including values outside the named ones, which
 * several setters store unchanged) is a valid value of the type. */
#ifdef __cplusplus
#define TVL_ENUM(name) enum name : int32_t
#else
#define TVL_ENUM(name) enum name
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Result of every operation. The gaps (9, 13, 14, 21) are never produced and stay
 * unassigned so that the numbering does not shift. */
typedef TVL_ENUM(ETVLError) {
    TVLError_None = 0,                /**< success */
    TVLError_MoreEvents = 1,          /**< more events are pending than the array can take */
    TVLError_BufferTooSmall = 2,      /**< the caller's array is smaller than the item count */
    TVLError_ObjectExpired = 3,       /**< the handle was issued but its object is gone */
    TVLError_UnknownHandle = 4,       /**< the handle was never issued by that kind's registry */
    TVLError_BadArgument = 5,         /**< an argument is invalid */
    TVLError_Unsupported = 6,         /**< not available, or the configuration cannot be served */
    TVLError_UdpSettingReplaced = 7,  /**< TCP was chosen where UDP had been; it took effect */
    TVLError_TcpSettingReplaced = 8,  /**< UDP was chosen where TCP had been; it took effect */
    TVLError_NoSuchJoint = 10,        /**< no joint of the avatar has the given name */
    TVLError_NoTransformation = 11,   /**< the frame carries no translation for this joint */
    TVLError_NoData = 12,             /**< nothing received yet, or the item is not in the latest data */
    TVLError_AddressInUse = 15,       /**< the local UDP port is already in use (error event) */
    TVLError_TcpNotConnected = 16,    /**< a TCP connection attempt failed / not connected */
    TVLError_NoDestination = 17,      /**< posted with neither a TCP connection nor a UDP server */
    TVLError_CommandIncomplete = 18,  /**< the command is not complete enough to be queued */
    TVLError_UdpSendFailed = 19,      /**< sending a datagram failed */
    TVLError_TcpWriteFailed = 20,     /**< writing to the TCP connection failed */
    TVLError_IncompatibleInterface = 22 /**< interface exists, but not in that version or generation */
} ETVLError;

/** Kinds of event written by PollApplicationNextEvent. */
typedef TVL_ENUM(ETVLEventType) {
    TVLEvent_AvatarUpdated = 0x100,        /**< offset 16: avatar handle */
    TVLEvent_Error = 0x300,                /**< offset 16: ETVLError; command failures: offset 24 command handle */
    TVLEvent_SensorModuleUpdated = 0x400,  /**< offset 16: sensor-module handle */
    TVLEvent_TrackerUpdated = 0x500,       /**< offset 16: tracker handle */
    TVLEvent_CommandReply = 0x600,         /**< offset 16: command handle; offset 24: 32-bit reply kind */
    TVLEvent_Notify = 0x700,               /**< offset 16: 32-bit notify kind; offset 24: notification handle */
    TVLEvent_OndraImuData = 0x1000,        /**< offset 16: hub data batch handle */
    TVLEvent_OndraRigidBodyData = 0x1001,
    TVLEvent_OndraPWRData = 0x1002,
    TVLEvent_OndraMarkerData = 0x1003
} ETVLEventType;

/** One event. Callers pass arrays of these; the library never reads or writes `size`,
 * and leaves the payload bytes that an event type does not use as the caller passed
 * them. `timestamp` is the process's processor time in seconds. */
typedef struct TVLEvent_t {
    uint32_t size;      /**< for the caller's use; the library never reads or writes it */
    uint32_t eventType; /**< an ETVLEventType */
    double timestamp;   /**< when the event was made: the process's processor time, seconds */
    union {
        uint8_t bytes[48]; /**< the payload as bytes */
        uint32_t u32[12]; /**< u32[0] is offset 16, u32[2] is offset 24 */
        uint64_t u64[6];  /**< u64[0] is offset 16, u64[1] is offset 24 */
    } eventData; /**< the payload at offset 16; its layout depends on eventType */
} TVLEvent_t;

/** An event callback. Registration is not supported (events come only from polling);
 * the type exists for the registration operations' signatures. */
typedef void (*TVLEventHandler_t)(const TVLEvent_t* event, void* context);

/** Skeleton-frame options of a settings object. ETVLBvhData combines a base form (1 or 2)
 * with the optional legacy-hierarchy flag (4): accepted values are 1, 2, 5 and 6. */
typedef TVL_ENUM(ETVLBvhData) {
    TVLBvhData_String = 1,
    TVLBvhData_Binary = 2,
    TVLBvhData_Mask_LegacyHierarchy = 4
} ETVLBvhData;

/** Order of the three Euler angles of each skeleton-frame joint. */
typedef TVL_ENUM(ETVLBvhRotation) {
    TVLBvhRotation_XYZ = 0,
    TVLBvhRotation_XZY = 1,
    TVLBvhRotation_YXZ = 2,
    TVLBvhRotation_YZX = 3,
    TVLBvhRotation_ZXY = 4,
    TVLBvhRotation_ZYX = 5
} ETVLBvhRotation;

/** Stored with the settings; the library does not act on it. */
typedef TVL_ENUM(ETVLBvhTransformation) {
    TVLBvhTransformation_Disable = 0,
    TVLBvhTransformation_Enable = 1
} ETVLBvhTransformation;

/** Whether a joint touched the ground in the latest frame that carried grounding data. */
typedef TVL_ENUM(ETVLGroundingState) {
    GroundingState_Grounded = 0,
    GroundingState_NotGrounded = 1
} ETVLGroundingState;

/** The caller's coordinate convention (render settings). The host's own convention is
 * Y up, front +Z, right-handed, counter-clockwise, centimetres. */
typedef TVL_ENUM(ETVLUpVector) {
    TVLUpVector_XAxis = 1, /**< no converter supports it */
    TVLUpVector_YAxis = 2,
    TVLUpVector_ZAxis = 3
} ETVLUpVector;

/** Which axis perpendicular to the up axis points to the front: with Y up, Primary is Z
 * (Secondary unsupported); with Z up, Primary is Y and Secondary is X. The sign travels
 * separately: > 0 positive direction, <= 0 negative. */
typedef TVL_ENUM(ETVLFrontVector) {
    TVLFrontVector_Primary = 1,
    TVLFrontVector_Secondary = 2
} ETVLFrontVector;

/** Handedness of the caller's coordinate convention. */
typedef TVL_ENUM(ETVLCoordSystem) {
    TVLCoordSystem_RightHanded = 0,
    TVLCoordSystem_LeftHanded = 1
} ETVLCoordSystem;

/** Sense in which positive rotation angles turn in the caller's convention. */
typedef TVL_ENUM(ETVLRotatingDirection) {
    TVLRotatingDirection_Clockwise = 0, /**< reverses the sense of every rotation angle */
    TVLRotatingDirection_CounterClockwise = 1
} ETVLRotatingDirection;

/** Length unit of positions in the caller's convention. */
typedef TVL_ENUM(ETVLUnit) {
    TVLUnit_Centimeter = 0, /**< host values unchanged */
    TVLUnit_Meter = 1       /**< positions multiplied by 0.01 */
} ETVLUnit;

/** The predefined render settings (ITVLRenderSettings::GetPreDefRenderSettings). */
typedef TVL_ENUM(ETVLPreDefinedRenderSettings) {
    TVLPreDefinedRenderSettings_Default = 0,
    TVLPreDefinedRenderSettings_Unreal4 = 1,
    TVLPreDefinedRenderSettings_Unity3D = 2
} ETVLPreDefinedRenderSettings;

/** Commands a caller can queue on the host (CreateCommand's tag). */
typedef TVL_ENUM(ETVLCommand) {
    TVLCommand_StartCapture = 0,
    TVLCommand_StopCapture = 1,
    TVLCommand_ZeroPosition = 2,
    TVLCommand_CalibrateMotion = 3,
    TVLCommand_StartRecored = 4,
    TVLCommand_StopRecored = 5,
    TVLCommand_ResumeOriginalPosture = 6,
    TVLCommand_ClearZeroMotionDrift = 7,
    TVLCommand_ResumeOriginalPostureHands = 8
} ETVLCommand;

/** What the host answered a command with: the reply kind of a command-reply event. */
typedef TVL_ENUM(ETVLReplay) {
    TVLReplay_Response = 0, /**< the host took the command */
    TVLReplay_Progress = 1, /**< calibration progress */
    TVLReplay_Result = 2    /**< the command is done; its result code and message are readable */
} ETVLReplay;

/** What a notification event reports (offset 16 of a TVLEvent_Notify event). */
typedef TVL_ENUM(ETVLNotify) {
    TVLNotify_RecordStarted = 0,  /**< offset 24: ITVLRecordNotify handle */
    TVLNotify_RecordStoped = 1,   /**< offset 24: ITVLRecordNotify handle */
    TVLNotify_RecordFinished = 2, /**< offset 24: ITVLRecordNotify handle */
    TVLNotify_SystemUpdated = 3   /**< offset 24: ITVLSystem handle */
} ETVLNotify;

/** The raw joint angles of a robot (ITVLRobot::GetRobotRawJointAngle), in radians. Values
 * 0 to 31 are body joints, 32 to 63 finger joints. */
typedef TVL_ENUM(ETVLRobotJointType) {
    /* body joints, 0 to 31 */
    RobotJoint_LeftShoulder1 = 0,       /**< shoulder: first, second angle, upper-arm twist */
    RobotJoint_LeftShoulder2 = 1,
    RobotJoint_LeftShoulder3 = 2,
    RobotJoint_LeftElbow1 = 3,          /**< elbow bend, forearm twist */
    RobotJoint_LeftElbow2 = 4,
    RobotJoint_LeftWrist1 = 5,          /**< wrist: first, second angle */
    RobotJoint_LeftWrist2 = 6,
    RobotJoint_RightShoulder1 = 7,
    RobotJoint_RightShoulder2 = 8,
    RobotJoint_RightShoulder3 = 9,
    RobotJoint_RightElbow1 = 10,
    RobotJoint_RightElbow2 = 11,
    RobotJoint_RightWrist1 = 12,
    RobotJoint_RightWrist2 = 13,
    RobotJoint_LeftHip1 = 14,           /**< hip: three angles */
    RobotJoint_LeftHip2 = 15,
    RobotJoint_LeftHip3 = 16,
    RobotJoint_LeftKnee = 17,           /**< knee */
    RobotJoint_LeftAnkle1 = 18,         /**< ankle: first, second angle */
    RobotJoint_LeftAnkle2 = 19,
    RobotJoint_RightHip1 = 20,
    RobotJoint_RightHip2 = 21,
    RobotJoint_RightHip3 = 22,
    RobotJoint_RightKnee = 23,
    RobotJoint_RightAnkle1 = 24,
    RobotJoint_RightAnkle2 = 25,
    RobotJoint_WaistZ = 26,             /**< waist: about the robot frame's Z, X, Y axes */
    RobotJoint_WaistX = 27,
    RobotJoint_WaistY = 28,
    RobotJoint_Head1 = 29,              /**< head: three angles */
    RobotJoint_Head2 = 30,
    RobotJoint_Head3 = 31,
    /* fingers, 32 to 63: the left hand, then the right hand in the same order */
    RobotJoint_LeftHandThumb1A = 32,    /**< thumb base: two angles; then the bends from base to tip */
    RobotJoint_LeftHandThumb1B = 33,
    RobotJoint_LeftHandThumb2 = 34,
    RobotJoint_LeftHandThumb3 = 35,
    RobotJoint_LeftHandIndex1 = 36,     /**< each finger from base to tip */
    RobotJoint_LeftHandIndex2 = 37,
    RobotJoint_LeftHandIndex3 = 38,
    RobotJoint_LeftHandMiddle1 = 39,
    RobotJoint_LeftHandMiddle2 = 40,
    RobotJoint_LeftHandMiddle3 = 41,
    RobotJoint_LeftHandRing1 = 42,
    RobotJoint_LeftHandRing2 = 43,
    RobotJoint_LeftHandRing3 = 44,
    RobotJoint_LeftHandPinky1 = 45,
    RobotJoint_LeftHandPinky2 = 46,
    RobotJoint_LeftHandPinky3 = 47,
    RobotJoint_RightHandThumb1A = 48,
    RobotJoint_RightHandThumb1B = 49,
    RobotJoint_RightHandThumb2 = 50,
    RobotJoint_RightHandThumb3 = 51,
    RobotJoint_RightHandIndex1 = 52,
    RobotJoint_RightHandIndex2 = 53,
    RobotJoint_RightHandIndex3 = 54,
    RobotJoint_RightHandMiddle1 = 55,
    RobotJoint_RightHandMiddle2 = 56,
    RobotJoint_RightHandMiddle3 = 57,
    RobotJoint_RightHandRing1 = 58,
    RobotJoint_RightHandRing2 = 59,
    RobotJoint_RightHandRing3 = 60,
    RobotJoint_RightHandPinky1 = 61,
    RobotJoint_RightHandPinky2 = 62,
    RobotJoint_RightHandPinky3 = 63
} ETVLRobotJointType;

/** Rows of a whole-skeleton read (ITVLAvatarPose): one per joint tag, JointTag_Hips (0)
 * to JointTag_Spine3 (59). */
#define TVL_AVATAR_POSE_ROWS 60

/** When and how the frame an avatar shows arrived (ITVLAvatarPose::GetAvatarFrameTiming).
 * 32 bytes; the caller sets `size` to its own `sizeof(TVLFrameTiming_t)` before the call,
 * so that a later, longer record can tell old callers apart. */
typedef struct TVLFrameTiming_t {
    uint32_t size;           /**< in: the caller's sizeof(TVLFrameTiming_t), at least 32 */
    uint32_t frameIndex;     /**< the frame's own running index; 0 for a frame without one */
    uint64_t arrivalNs;      /**< CLOCK_MONOTONIC nanoseconds when the receive call that
                                  completed the frame returned (or the time a feed gave) */
    uint64_t replacedUnread; /**< this avatar's frames that arrived and were replaced by a
                                  newer one before any poll applied them, since the avatar
                                  was made */
    double timestamp;        /**< the frame's processor-time stamp, as its event carried it */
} TVLFrameTiming_t;

/** What an application received since it was last opened (ITVLApplicationStatistics).
 * 80 bytes; the caller sets `size` to its own `sizeof(TVLApplicationStatistics_t)` before
 * the call, so that a later, longer record can tell old callers apart. Every count starts
 * at 0 when the application opens (for a socket or for feeding) and keeps its value once
 * it closes. */
typedef struct TVLApplicationStatistics_t {
    uint32_t size;                /**< in: the caller's sizeof(TVLApplicationStatistics_t), at least 80 */
    uint32_t reserved;            /**< written as 0 */
    uint64_t bytesReceived;       /**< bytes received (datagrams, TCP chunks, or fed bytes) */
    uint64_t skeletonFrames;      /**< skeleton frames stored for a poll */
    uint64_t calcFrames;          /**< calc frames stored for a poll */
    uint64_t trackerFrames;       /**< tracker frames stored for a poll */
    uint64_t hubFrames;           /**< hub frames read */
    uint64_t jsonMessages;        /**< JSON messages handled (replies, notifications, the device list) */
    uint64_t bytesSkipped;        /**< bytes passed over while searching for the start of a frame: not
                                       part of any frame of the kinds the data mode reads */
    uint64_t sourceLimitDrops;    /**< skeleton or calc frames dropped because the connection already
                                       keeps the most avatars it may */
    uint64_t malformedMessages;   /**< JSON messages logged and dropped: text that is not JSON, a
                                       "Type" that is not a string or that no handler takes, or a
                                       message its handler could not read */
} TVLApplicationStatistics_t;

/** Levels of the library's log lines (ITVLLog), lowest first. */
typedef TVL_ENUM(ETVLLogLevel) {
    TVLLogLevel_Trace = 0,
    TVLLogLevel_Debug = 1,
    TVLLogLevel_Info = 2,
    TVLLogLevel_Warn = 3,
    TVLLogLevel_Error = 4,
    TVLLogLevel_Critical = 5,
    TVLLogLevel_Off = 6 /**< nothing is logged */
} ETVLLogLevel;

/** Receives the library's log lines once set with ITVLLog::SetLogCallback: the line's
 * ETVLLogLevel, its text (one whole message, no trailing newline, valid only during the
 * call) and the context given with the callback. May be called on any thread, network
 * threads included, one call at a time. */
typedef void (*TVLLogCallback_t)(int32_t level, const char* message, void* context);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(ETVLError) == 4, "result codes are 32-bit");
static_assert(sizeof(TVLEvent_t) == 64, "TVLEvent_t is 64 bytes");
static_assert(alignof(TVLEvent_t) == 8, "TVLEvent_t is 8-byte aligned");
static_assert(offsetof(TVLEvent_t, size) == 0, "size at offset 0");
static_assert(offsetof(TVLEvent_t, eventType) == 4, "eventType at offset 4");
static_assert(offsetof(TVLEvent_t, timestamp) == 8, "timestamp at offset 8");
static_assert(offsetof(TVLEvent_t, eventData) == 16, "eventData at offset 16");
static_assert(sizeof(TVLFrameTiming_t) == 32, "TVLFrameTiming_t is 32 bytes");
static_assert(offsetof(TVLFrameTiming_t, timestamp) == 24, "timestamp at offset 24");
static_assert(sizeof(TVLApplicationStatistics_t) == 80, "TVLApplicationStatistics_t is 80 bytes");
static_assert(offsetof(TVLApplicationStatistics_t, bytesReceived) == 8, "bytesReceived at offset 8");
static_assert(offsetof(TVLApplicationStatistics_t, malformedMessages) == 72, "malformedMessages at offset 72");
#else
_Static_assert(sizeof(TVLEvent_t) == 64, "TVLEvent_t is 64 bytes");
_Static_assert(offsetof(TVLEvent_t, eventData) == 16, "eventData at offset 16");
_Static_assert(sizeof(TVLFrameTiming_t) == 32, "TVLFrameTiming_t is 32 bytes");
_Static_assert(sizeof(TVLApplicationStatistics_t) == 80, "TVLApplicationStatistics_t is 80 bytes");
#endif

#endif /* TAVELIN_TVL_TYPES_H */
