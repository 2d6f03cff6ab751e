/* Procedure tables: the plain-C view of every interface. Each table lists the same
 * operations as the C++ interface of the same name, in the same slot order. Obtain one
 * with TVLGetGenericInterface("PROC_TABLE:ITVLSettings_1", (void**)&table). */
#ifndef TAVELIN_PROC_TABLES_H
#define TAVELIN_PROC_TABLES_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TVLApplication_ProcTable {
    ETVLError (*CreateApplication)(uint64_t* handle);
    ETVLError (*DestroyApplication)(uint64_t handle);
    ETVLError (*SetApplicationSettings)(uint64_t settings, uint64_t handle);
    ETVLError (*SetApplicationRenderSettings)(uint64_t renderSettings, uint64_t handle);
    ETVLError (*OpenApplication)(uint64_t handle);
    ETVLError (*EnableApplicationCacheEvents)(uint64_t handle);
    ETVLError (*DisableApplicationCacheEvents)(uint64_t handle);
    ETVLError (*ApplicationCacheEventsIsEnabled)(bool* enabled, uint64_t handle);
    ETVLError (*CloseApplication)(uint64_t handle);
    ETVLError (*GetApplicationRigidBodies)(uint64_t* handles, uint32_t* count, uint64_t handle);
    ETVLError (*GetApplicationAvatars)(uint64_t* handles, uint32_t* count, uint64_t handle);
    ETVLError (*PollApplicationNextEvent)(TVLEvent_t* events, uint32_t* count, uint64_t handle);
    ETVLError (*GetApplicationSensorModules)(uint64_t* handles, uint32_t* count, uint64_t handle);
    ETVLError (*GetApplicationTrackers)(uint64_t* handles, uint32_t* count, uint64_t handle);
    ETVLError (*QueuedServerCommand)(uint64_t command, uint64_t handle);
    ETVLError (*RegisterEventHandler)(TVLEventHandler_t callback, int64_t context, uint64_t handle);
    ETVLError (*UnregisterEventHandler)(TVLEventHandler_t callback, int64_t* context, uint64_t handle);
    ETVLError (*GetAppplicationSystem)(uint64_t* system, uint64_t handle);
} TVLApplication_ProcTable;

typedef struct TVLAvatar_ProcTable {
    ETVLError (*GetAvatarIndex)(uint32_t* index, uint64_t handle);
    ETVLError (*GetAvatarRootJoint)(uint64_t* joint, uint64_t handle);
    ETVLError (*GetAvatarJoints)(uint64_t* joints, uint32_t* count, uint64_t handle);
    ETVLError (*GetAvatarJointByName)(const char* name, uint64_t* joint, uint64_t handle);
    ETVLError (*GetAvatarName)(const char** name, uint64_t handle);
    ETVLError (*GetAvatarRigidBodies)(uint64_t* rigidBodies, uint32_t* count, uint64_t handle);
    ETVLError (*GetAvatarJointHierarchy)(const char** text);
    ETVLError (*GetAvatarPostureIndex)(uint32_t* index, uint64_t handle);
    ETVLError (*GetAvatarPostureTimeCode)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                          uint32_t* rate, uint64_t handle);
    ETVLError (*GetAvatarPostureTime)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond,
                                      uint64_t handle);
} TVLAvatar_ProcTable;

typedef struct TVLJoint_ProcTable {
    ETVLError (*GetJointName)(const char** name, uint64_t handle);
    ETVLError (*GetJointLocalRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    ETVLError (*GetJointLocalRotationByEuler)(float* e0, float* e1, float* e2, uint64_t handle);
    ETVLError (*GetJointLocalPosition)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetJointDefaultLocalPosition)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetJointChild)(uint64_t* handles, uint32_t* count, uint64_t handle);
    ETVLError (*GetJointBodyPart)(uint64_t* bodyPart, uint64_t handle);
    ETVLError (*GetJointSensorModule)(uint64_t* sensorModule, uint64_t handle);
    ETVLError (*GetJointTag)(ETVLJointTag* tag, uint64_t handle);
    ETVLError (*GetJointNameByTag)(const char** name, ETVLJointTag tag);
    ETVLError (*GetJointChildJointTag)(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag);
    ETVLError (*GetJointParentJointTag)(ETVLJointTag* parent, ETVLJointTag tag);
    ETVLError (*GetJointGroundingState)(ETVLGroundingState* state, uint64_t handle);
    ETVLError (*GetJointGroundablePoints)(float* points, uint32_t* count, uint32_t* info, uint64_t handle);
    ETVLError (*GetJointGlobalRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    ETVLError (*GetJointGlobalPosition)(float* x, float* y, float* z, uint64_t handle);
} TVLJoint_ProcTable;

typedef struct TVLSettings_ProcTable {
    ETVLError (*CreateSettings)(uint64_t* handle);
    ETVLError (*DestroySettings)(uint64_t handle);
    ETVLError (*SetSettingsUDP)(uint16_t port, uint64_t handle);
    ETVLError (*SetSettingsTCP)(const char* address, uint16_t port, uint64_t handle);
    ETVLError (*SetSettingsBvhRotation)(ETVLBvhRotation rotation, uint64_t handle);
    ETVLError (*SetSettingsBvhTransformation)(ETVLBvhTransformation transformation, uint64_t handle);
    ETVLError (*SetSettingsBvhData)(ETVLBvhData data, uint64_t handle);
    ETVLError (*SetSettingsCalcData)(uint64_t handle);
    ETVLError (*SetSettingsUDPServer)(const char* address, uint16_t port, uint64_t handle);
    ETVLError (*SetSettingsUDPEx)(const char* address, uint16_t port, uint64_t handle);
} TVLSettings_ProcTable;

typedef struct TVLRenderSettings_ProcTable {
    ETVLError (*CreateRenderSettings)(uint64_t* handle);
    ETVLError (*GetPreDefRenderSettings)(ETVLPreDefinedRenderSettings kind, uint64_t* handle);
    ETVLError (*SetUpVector)(ETVLUpVector up, int32_t sign, uint64_t handle);
    ETVLError (*GetUpVector)(ETVLUpVector* up, int32_t* sign, uint64_t handle);
    ETVLError (*SetFrontVector)(ETVLFrontVector front, int32_t sign, uint64_t handle);
    ETVLError (*GetFrontVector)(ETVLFrontVector* front, int32_t* sign, uint64_t handle);
    ETVLError (*SetCoordSystem)(ETVLCoordSystem system, uint64_t handle);
    ETVLError (*GetCoordSystem)(ETVLCoordSystem* system, uint64_t handle);
    ETVLError (*SetRotatingDirection)(ETVLRotatingDirection direction, uint64_t handle);
    ETVLError (*GetRotatingDirection)(ETVLRotatingDirection* direction, uint64_t handle);
    ETVLError (*SetUnit)(ETVLUnit unit, uint64_t handle);
    ETVLError (*GetUnit)(ETVLUnit* unit, uint64_t handle);
    ETVLError (*DestroyRenderSettings)(uint64_t handle);
} TVLRenderSettings_ProcTable;

typedef struct TVLCommand_ProcTable {
    ETVLError (*CreateCommand)(uint32_t tag, uint64_t* handle);
    ETVLError (*SetCommandExtraFlags)(uint32_t flags, uint64_t handle);
    ETVLError (*SetCommandExtraLong)(uint32_t index, int64_t value, uint64_t handle);
    ETVLError (*GetCommandResultMessage)(const char** text, uint64_t handle);
    ETVLError (*GetCommandResultCode)(uint32_t* code, uint64_t handle);
    ETVLError (*GetCommandProgress)(uint32_t kind, int64_t out, uint64_t handle);
    ETVLError (*DestroyCommand)(uint64_t handle);
    ETVLError (*DuplicateCommand)(uint64_t* duplicate, uint64_t handle);
    ETVLError (*AddCommandExtraLong)(uint32_t index, int64_t value, uint64_t handle);
    ETVLError (*GetCommandExtraLong)(uint32_t index, int64_t* value, uint64_t handle);
    ETVLError (*RemoveCommandExtraLong)(uint32_t index, uint64_t handle);
    ETVLError (*GetCommandTag)(uint32_t* tag, uint64_t handle);
} TVLCommand_ProcTable;

typedef struct TVLCalibrateMotionProgress_ProcTable {
    ETVLError (*GetCalibrateMotionProgressCountOfSupportPoses)(uint32_t* count, uint64_t handle);
    ETVLError (*GetCalibrateMotionProgressNameOfSupportPose)(char* name, uint32_t* length, uint32_t index,
                                                             uint64_t handle);
    ETVLError (*GetCalibrateMotionProgressStepOfPose)(uint32_t* step, const char* pose, uint64_t handle);
    ETVLError (*GetCalibrateMotionProgressCountdownOfPose)(uint32_t* countdown, const char* pose, uint64_t handle);
    ETVLError (*GetCalibrateMotionProgressProgressOfPose)(uint32_t* progress, const char* pose, uint64_t handle);
    ETVLError (*GetCalibrateMotionProgressStepOfCurrentPose)(uint32_t* step, char* name, uint32_t* length,
                                                             uint64_t handle);
    ETVLError (*GetCalibrateMotionProgressCountdownOfCurrentPose)(uint32_t* countdown, char* name,
                                                                  uint32_t* length, uint64_t handle);
    ETVLError (*GetCalibrateMotionProgressProgressOfCurrentPose)(uint32_t* progress, char* name,
                                                                 uint32_t* length, uint64_t handle);
} TVLCalibrateMotionProgress_ProcTable;

typedef struct TVLRecordNotify_ProcTable {
    ETVLError (*DuplicateRecordNotify)(uint64_t* duplicate, uint64_t handle);
    ETVLError (*RecordNotifyGetTakeName)(const char** text, uint64_t handle);
    ETVLError (*RecordNotifyGetTakePath)(const char** text, uint64_t handle);
    ETVLError (*RecordNotifyGetTakeSaveDir)(const char** text, uint64_t handle);
    ETVLError (*RecordNotifyGetTakeFileSuffix)(const char** text, uint64_t handle);
    ETVLError (*DestroyRecordNotify)(uint64_t handle);
} TVLRecordNotify_ProcTable;

typedef struct TVLSystem_ProcTable {
    ETVLError (*GetMasterVersion)(const char** text, uint64_t handle);
    ETVLError (*GetMasterSerialNumber)(const char** text, uint64_t handle);
    ETVLError (*GetSensorModules)(uint64_t* handles, uint32_t* count, uint64_t handle);
} TVLSystem_ProcTable;

typedef struct TVLSensorModule_ProcTable {
    ETVLError (*GetSensorModulePosture)(float* x, float* y, float* z, float* w, uint64_t handle);
    ETVLError (*GetSensorModuleAngularVelocity)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetSensorModuleAcceleratedVelocity)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetSensorModuleId)(uint32_t* id, uint64_t handle);
    ETVLError (*GetSensorModuleCompassValue)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetSensorModuleTemperature)(float* temperature, uint64_t handle);
    ETVLError (*GetSensorModulePostureTimeCode)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                                uint32_t* rate, uint64_t handle);
    ETVLError (*GetSensorModulePostureTime)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond,
                                            uint64_t handle);
    ETVLError (*GetSensorModuleMagEnvValue)(int32_t* value, uint64_t handle);
    ETVLError (*GetSesnorModulePacketRate)(float* rate, uint64_t handle);
    ETVLError (*GetSensorModuleSerialNumber)(const char** text, uint64_t handle);
    ETVLError (*GetSensorModuleFirmwareVersionString)(const char** text, uint64_t handle);
    ETVLError (*GetSensorModuleFirmwareVersion)(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build,
                                                uint64_t handle);
} TVLSensorModule_ProcTable;

typedef struct TVLBodyPart_ProcTable {
    ETVLError (*GetJointPosition)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetJointDisplacementSpeed)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetBodyPartPosture)(float* x, float* y, float* z, float* w, uint64_t handle);
} TVLBodyPart_ProcTable;

typedef struct TVLRigidBody_ProcTable {
    ETVLError (*GetRigidBodyRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    ETVLError (*GetRigidBodyPosition)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetRigidBodyStatus)(int32_t* status, uint64_t handle);
    ETVLError (*GetRigidBodyId)(int32_t* id, uint64_t handle);
    ETVLError (*GetRigidBodyJointTag)(ETVLJointTag* tag, uint64_t handle);
    ETVLError (*GetRigidBodyAxisAngle)(float* x, float* y, float* z, float* angle, uint64_t handle);
} TVLRigidBody_ProcTable;

typedef struct TVLTracker_ProcTable {
    ETVLError (*SendMessageData)(const uint8_t* bytes, int32_t length, uint64_t handle);
    ETVLError (*GetTrackerRotation)(float* x, float* y, float* z, float* w, const char* device, uint64_t handle);
    ETVLError (*GetTrackerPosition)(float* x, float* y, float* z, const char* device, uint64_t handle);
    ETVLError (*GetTrackerEulerAng)(float* e0, float* e1, float* e2, const char* device, uint64_t handle);
    ETVLError (*GetDeviceCount)(int32_t* count, uint64_t handle);
    ETVLError (*GetDeviceName)(int32_t index, const char** name, uint64_t handle);
} TVLTracker_ProcTable;

typedef struct TVLOndraHub_ProcTable {
    ETVLError (*GetSensorModuleList)(uint64_t* handles, uint32_t* count);
    ETVLError (*GetSensorModuleTimestamp)(uint64_t* timestamp);
    ETVLError (*GetMarkerList)(uint64_t* handles, uint32_t* count);
    ETVLError (*GetMarkerTimestamp)(uint64_t* timestamp);
    ETVLError (*GetRigidBodyList)(uint64_t* handles, uint32_t* count);
    ETVLError (*GetRigidBodyTimestamp)(uint64_t* timestamp);
    ETVLError (*GetPWRList)(uint64_t* handles, uint32_t* count);
    ETVLError (*GetPWRTimestamp)(uint64_t* timestamp);
} TVLOndraHub_ProcTable;

typedef struct TVLMarker_ProcTable {
    ETVLError (*GetMarkerPosition)(float* x, float* y, float* z, uint64_t handle);
} TVLMarker_ProcTable;

typedef struct TVLPWR_ProcTable {
    ETVLError (*GetPWRId)(uint32_t* id, uint64_t handle);
    ETVLError (*GetPWRStatus)(int32_t* status, uint64_t handle);
    ETVLError (*GetPWRPosition)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*GetPWRQuaternion)(float* x, float* y, float* z, float* w, uint64_t handle);
} TVLPWR_ProcTable;

typedef struct TVLRobot_ProcTable {
    ETVLError (*CreateRobot)(const char* configuration, uint64_t* handle);
    ETVLError (*SetRobotFPS)(int32_t fps, uint64_t handle);
    ETVLError (*UpdateRobot)(uint64_t avatar, uint64_t handle);
    ETVLError (*GetRobotRawJointAngle)(ETVLRobotJointType type, float* angle, uint64_t handle);
    ETVLError (*GetRobotRetargetJointAngle)(const char* name, float* angle, uint64_t handle);
    ETVLError (*GetRobotRosFrameJson)(const char** text, bool compact, uint64_t handle);
    ETVLError (*GetRobotRootRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    ETVLError (*GetRobotRootPosition)(float* x, float* y, float* z, uint64_t handle);
    ETVLError (*DestroyRobot)(uint64_t handle);
    ETVLError (*RunRobotStep)(uint64_t handle);
} TVLRobot_ProcTable;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TAVELIN_PROC_TABLES_H */
