// The one list of registered interfaces, from which the object-interface map, the
// procedure tables and their map are all made: no interface is named twice.
//
// TVL_INTERFACES(X) calls X(Noun, Version) once per interface. Noun names the whole
// family: the interface ITVL<Noun>, its implementation CTVL<Noun>::Manager, its table
// type TVL<Noun>_ProcTable and the table kTVL<Noun>_ProcTable. Version is the highest
// version the library implements; every interface is of generation 0.
//
// TVL_<Noun>_OPERATIONS(X) calls X(Noun, Operation) once per operation, in slot order;
// the procedure table holds a forwarder _<Operation> in each slot.
//
// Only tokens live here, so that tests can walk every registered operation too.
// The interface headers (include/Tavelin/ITVL*.h) decide the names and order; the
// procedure tables check their slots against this list as they are compiled, and
// tests/api/check_interface_lists.py holds this list to the headers.
#pragma once

// Twenty-two entries, so each X is called 22 times. X(Avatar, 4) stands for ITVLAvatar,
// CTVLAvatar::Manager, TVLAvatar_ProcTable and kTVLAvatar_ProcTable at version 4, generation 0.
// Application, Avatar and Joint are at version 4, Command and SensorModule at 2, and every other
// entry at 1. A Noun added here also needs its own TVL_<Noun>_OPERATIONS list below, whose name is
// built from the same token.
#define TVL_INTERFACES(X) \
    X(Application, 4)     \
    X(Settings, 1)        \
    X(Avatar, 4)          \
    X(Joint, 4)           \
    X(RenderSettings, 1)  \
    X(Command, 2)         \
    X(CalibrateMotionProgress, 1) \
    X(RecordNotify, 1)    \
    X(System, 1)          \
    X(SensorModule, 2)    \
    X(BodyPart, 1)        \
    X(RigidBody, 1)       \
    X(Tracker, 1)         \
    X(OndraHub, 1)        \
    X(Marker, 1)          \
    X(PWR, 1)             \
    X(Robot, 1)           \
    X(AvatarPose, 1)      \
    X(Log, 1)             \
    X(ApplicationWait, 1) \
    X(ApplicationFeed, 1) \
    X(ApplicationStatistics, 1)

// Eighteen slots: CreateApplication fills the first and GetAppplicationSystem the eighteenth.
// Operation tokens are spelled exactly as the interface header spells them, because each forwarder
// _<Operation> is checked against that header's slot. Each forwarder returns the singleton's
// result unchanged, and returns TVLError_Unsupported only when the singleton cannot be made.
#define TVL_Application_OPERATIONS(X)               \
    X(Application, CreateApplication)               \
    X(Application, DestroyApplication)              \
    X(Application, SetApplicationSettings)          \
    X(Application, SetApplicationRenderSettings)    \
    X(Application, OpenApplication)                 \
    X(Application, EnableApplicationCacheEvents)    \
    X(Application, DisableApplicationCacheEvents)   \
    X(Application, ApplicationCacheEventsIsEnabled) \
    X(Application, CloseApplication)                \
    X(Application, GetApplicationRigidBodies)       \
    X(Application, GetApplicationAvatars)           \
    X(Application, PollApplicationNextEvent)        \
    X(Application, GetApplicationSensorModules)     \
    X(Application, GetApplicationTrackers)          \
    X(Application, QueuedServerCommand)             \
    X(Application, RegisterEventHandler)            \
    X(Application, UnregisterEventHandler)          \
    X(Application, GetAppplicationSystem)

// Ten slots, with CreateSettings and DestroySettings first. Moving a line moves its forwarder to
// another slot, which fails the slot check made at compile time.
#define TVL_Settings_OPERATIONS(X)              \
    X(Settings, CreateSettings)                 \
    X(Settings, DestroySettings)                \
    X(Settings, SetSettingsUDP)                 \
    X(Settings, SetSettingsTCP)                 \
    X(Settings, SetSettingsBvhRotation)         \
    X(Settings, SetSettingsBvhTransformation)   \
    X(Settings, SetSettingsBvhData)             \
    X(Settings, SetSettingsCalcData)            \
    X(Settings, SetSettingsUDPServer)           \
    X(Settings, SetSettingsUDPEx)

// Ten slots. The three GetAvatarPosture operations take the last three, slots 8, 9 and 10 counting
// from 1.
#define TVL_Avatar_OPERATIONS(X)            \
    X(Avatar, GetAvatarIndex)               \
    X(Avatar, GetAvatarRootJoint)           \
    X(Avatar, GetAvatarJoints)              \
    X(Avatar, GetAvatarJointByName)         \
    X(Avatar, GetAvatarName)                \
    X(Avatar, GetAvatarRigidBodies)         \
    X(Avatar, GetAvatarJointHierarchy)      \
    X(Avatar, GetAvatarPostureIndex)        \
    X(Avatar, GetAvatarPostureTimeCode)     \
    X(Avatar, GetAvatarPostureTime)

// Sixteen slots, the most after Application. GetJointGlobalRotation and GetJointGlobalPosition
// come after the tag and grounding operations, so they are the last two slots of the table.
#define TVL_Joint_OPERATIONS(X)              \
    X(Joint, GetJointName)                   \
    X(Joint, GetJointLocalRotation)          \
    X(Joint, GetJointLocalRotationByEuler)   \
    X(Joint, GetJointLocalPosition)          \
    X(Joint, GetJointDefaultLocalPosition)   \
    X(Joint, GetJointChild)                  \
    X(Joint, GetJointBodyPart)               \
    X(Joint, GetJointSensorModule)           \
    X(Joint, GetJointTag)                    \
    X(Joint, GetJointNameByTag)              \
    X(Joint, GetJointChildJointTag)          \
    X(Joint, GetJointParentJointTag)         \
    X(Joint, GetJointGroundingState)         \
    X(Joint, GetJointGroundablePoints)       \
    X(Joint, GetJointGlobalRotation)         \
    X(Joint, GetJointGlobalPosition)

// Thirteen slots. Each setter sits directly before its getter, and DestroyRenderSettings is last
// rather than beside CreateRenderSettings, in the order the header gives.
#define TVL_RenderSettings_OPERATIONS(X)       \
    X(RenderSettings, CreateRenderSettings)    \
    X(RenderSettings, GetPreDefRenderSettings) \
    X(RenderSettings, SetUpVector)             \
    X(RenderSettings, GetUpVector)             \
    X(RenderSettings, SetFrontVector)          \
    X(RenderSettings, GetFrontVector)          \
    X(RenderSettings, SetCoordSystem)          \
    X(RenderSettings, GetCoordSystem)          \
    X(RenderSettings, SetRotatingDirection)    \
    X(RenderSettings, GetRotatingDirection)    \
    X(RenderSettings, SetUnit)                 \
    X(RenderSettings, GetUnit)                 \
    X(RenderSettings, DestroyRenderSettings)

// Twelve slots for interface version 2. DuplicateCommand is slot 8, the ExtraLong add, get and
// remove operations follow it, and GetCommandTag is slot 12.
#define TVL_Command_OPERATIONS(X)        \
    X(Command, CreateCommand)            \
    X(Command, SetCommandExtraFlags)     \
    X(Command, SetCommandExtraLong)      \
    X(Command, GetCommandResultMessage)  \
    X(Command, GetCommandResultCode)     \
    X(Command, GetCommandProgress)       \
    X(Command, DestroyCommand)           \
    X(Command, DuplicateCommand)         \
    X(Command, AddCommandExtraLong)      \
    X(Command, GetCommandExtraLong)      \
    X(Command, RemoveCommandExtraLong)   \
    X(Command, GetCommandTag)

// Eight slots. The five operations about support poses or a given pose come first, so none of the
// three OfCurrentPose forwarders falls within the first five slots.
#define TVL_CalibrateMotionProgress_OPERATIONS(X)                                  \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressCountOfSupportPoses)      \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressNameOfSupportPose)        \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressStepOfPose)               \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressCountdownOfPose)          \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressProgressOfPose)           \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressStepOfCurrentPose)        \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressCountdownOfCurrentPose)   \
    X(CalibrateMotionProgress, GetCalibrateMotionProgressProgressOfCurrentPose)

// Six slots: DuplicateRecordNotify first, DestroyRecordNotify last, and the four
// RecordNotifyGetTake operations between them.
#define TVL_RecordNotify_OPERATIONS(X)           \
    X(RecordNotify, DuplicateRecordNotify)       \
    X(RecordNotify, RecordNotifyGetTakeName)     \
    X(RecordNotify, RecordNotifyGetTakePath)     \
    X(RecordNotify, RecordNotifyGetTakeSaveDir)  \
    X(RecordNotify, RecordNotifyGetTakeFileSuffix) \
    X(RecordNotify, DestroyRecordNotify)

// Three slots. GetSensorModules here is a different token from GetSensorModuleList in OndraHub and
// from GetApplicationSensorModules in Application, so each one lands only in its own family's
// table.
#define TVL_System_OPERATIONS(X)      \
    X(System, GetMasterVersion)       \
    X(System, GetMasterSerialNumber)  \
    X(System, GetSensorModules)

// Thirteen slots at version 2. GetSensorModuleFirmwareVersionString comes before
// GetSensorModuleFirmwareVersion; swapping the two lines would put each forwarder in the other's
// slot.
#define TVL_SensorModule_OPERATIONS(X)                  \
    X(SensorModule, GetSensorModulePosture)             \
    X(SensorModule, GetSensorModuleAngularVelocity)     \
    X(SensorModule, GetSensorModuleAcceleratedVelocity) \
    X(SensorModule, GetSensorModuleId)                  \
    X(SensorModule, GetSensorModuleCompassValue)        \
    X(SensorModule, GetSensorModuleTemperature)         \
    X(SensorModule, GetSensorModulePostureTimeCode)     \
    X(SensorModule, GetSensorModulePostureTime)         \
    X(SensorModule, GetSensorModuleMagEnvValue)         \
    X(SensorModule, GetSesnorModulePacketRate)          \
    X(SensorModule, GetSensorModuleSerialNumber)        \
    X(SensorModule, GetSensorModuleFirmwareVersionString) \
    X(SensorModule, GetSensorModuleFirmwareVersion)

// Three slots whose operation names start with GetJoint, though they belong to BodyPart. The first
// argument, not the operation name, decides the family, so these go into TVLBodyPart_ProcTable and
// not the Joint table.
#define TVL_BodyPart_OPERATIONS(X)          \
    X(BodyPart, GetJointPosition)           \
    X(BodyPart, GetJointDisplacementSpeed)  \
    X(BodyPart, GetBodyPartPosture)

// Six slots, with GetRigidBodyAxisAngle last, after the id and joint tag getters.
#define TVL_RigidBody_OPERATIONS(X)       \
    X(RigidBody, GetRigidBodyRotation)    \
    X(RigidBody, GetRigidBodyPosition)    \
    X(RigidBody, GetRigidBodyStatus)      \
    X(RigidBody, GetRigidBodyId)          \
    X(RigidBody, GetRigidBodyJointTag)    \
    X(RigidBody, GetRigidBodyAxisAngle)

// Six slots. SendMessageData, GetDeviceCount and GetDeviceName do not carry Tracker in their
// names, yet they still fill kTVLTracker_ProcTable because their first argument is Tracker.
#define TVL_Tracker_OPERATIONS(X)     \
    X(Tracker, SendMessageData)       \
    X(Tracker, GetTrackerRotation)    \
    X(Tracker, GetTrackerPosition)    \
    X(Tracker, GetTrackerEulerAng)    \
    X(Tracker, GetDeviceCount)        \
    X(Tracker, GetDeviceName)

// Eight slots in List and Timestamp pairs for sensor modules, markers, rigid bodies and PWR, with
// each List directly before its Timestamp.
#define TVL_OndraHub_OPERATIONS(X)        \
    X(OndraHub, GetSensorModuleList)      \
    X(OndraHub, GetSensorModuleTimestamp) \
    X(OndraHub, GetMarkerList)            \
    X(OndraHub, GetMarkerTimestamp)       \
    X(OndraHub, GetRigidBodyList)         \
    X(OndraHub, GetRigidBodyTimestamp)    \
    X(OndraHub, GetPWRList)               \
    X(OndraHub, GetPWRTimestamp)

// A single slot, so kTVLMarker_ProcTable holds one forwarder, _GetMarkerPosition.
#define TVL_Marker_OPERATIONS(X) \
    X(Marker, GetMarkerPosition)

// Four slots, with id and status before position and quaternion. The PWR token is used as it
// stands in every pasted name, such as ITVLPWR and kTVLPWR_ProcTable.
#define TVL_PWR_OPERATIONS(X)  \
    X(PWR, GetPWRId)           \
    X(PWR, GetPWRStatus)       \
    X(PWR, GetPWRPosition)     \
    X(PWR, GetPWRQuaternion)

// Ten slots. DestroyRobot is slot 9 and RunRobotStep is slot 10, so a list that grouped
// CreateRobot and DestroyRobot together would fail the slot check.
#define TVL_Robot_OPERATIONS(X)           \
    X(Robot, CreateRobot)                 \
    X(Robot, SetRobotFPS)                 \
    X(Robot, UpdateRobot)                 \
    X(Robot, GetRobotRawJointAngle)       \
    X(Robot, GetRobotRetargetJointAngle)  \
    X(Robot, GetRobotRosFrameJson)        \
    X(Robot, GetRobotRootRotation)        \
    X(Robot, GetRobotRootPosition)        \
    X(Robot, DestroyRobot)                \
    X(Robot, RunRobotStep)

// Three slots: global pose, then local pose, then frame timing.
#define TVL_AvatarPose_OPERATIONS(X)      \
    X(AvatarPose, GetAvatarGlobalPose)    \
    X(AvatarPose, GetAvatarLocalPose)     \
    X(AvatarPose, GetAvatarFrameTiming)

// Three slots. GetLogLevel comes after SetLogCallback rather than beside SetLogLevel, matching the
// header's order.
#define TVL_Log_OPERATIONS(X) \
    X(Log, SetLogLevel)       \
    X(Log, SetLogCallback)    \
    X(Log, GetLogLevel)

// Two slots. As a separate interface it has its own table and its own version, 1, and leaves
// Application's eighteen slots untouched.
#define TVL_ApplicationWait_OPERATIONS(X)            \
    X(ApplicationWait, WaitApplicationEvent)         \
    X(ApplicationWait, InterruptApplicationWait)

// Two slots, with OpenApplicationFeed before FeedApplicationBytes in the table.
#define TVL_ApplicationFeed_OPERATIONS(X)     \
    X(ApplicationFeed, OpenApplicationFeed)   \
    X(ApplicationFeed, FeedApplicationBytes)

// One slot. ApplicationStatistics also closes TVL_INTERFACES, so it is the last family that every
// X expansion visits.
#define TVL_ApplicationStatistics_OPERATIONS(X) \
    X(ApplicationStatistics, GetApplicationStatistics)
