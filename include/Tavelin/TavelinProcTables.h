/** @file
 * Procedure tables: the plain-C view of every interface. Each table lists the same
 * operations as the C++ interface of the same name, in the same slot order. Obtain one
 * with TVLGetGenericInterface("PROC_TABLE:ITVLSettings_1", (void**)&table).
 */
#ifndef TAVELIN_PROC_TABLES_H
#define TAVELIN_PROC_TABLES_H

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Procedure table of Tavelin::ITVLApplication: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLApplication_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLApplication_ProcTable {
    /** @copydoc Tavelin::ITVLApplication::CreateApplication */
    ETVLError (*CreateApplication)(uint64_t* handle);
    /** @copydoc Tavelin::ITVLApplication::DestroyApplication */
    ETVLError (*DestroyApplication)(uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::SetApplicationSettings */
    ETVLError (*SetApplicationSettings)(uint64_t settings, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::SetApplicationRenderSettings */
    ETVLError (*SetApplicationRenderSettings)(uint64_t renderSettings, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::OpenApplication */
    ETVLError (*OpenApplication)(uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::EnableApplicationCacheEvents */
    ETVLError (*EnableApplicationCacheEvents)(uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::DisableApplicationCacheEvents */
    ETVLError (*DisableApplicationCacheEvents)(uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::ApplicationCacheEventsIsEnabled */
    ETVLError (*ApplicationCacheEventsIsEnabled)(bool* enabled, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::CloseApplication */
    ETVLError (*CloseApplication)(uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::GetApplicationRigidBodies */
    ETVLError (*GetApplicationRigidBodies)(uint64_t* handles, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::GetApplicationAvatars */
    ETVLError (*GetApplicationAvatars)(uint64_t* handles, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::PollApplicationNextEvent */
    ETVLError (*PollApplicationNextEvent)(TVLEvent_t* events, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::GetApplicationSensorModules */
    ETVLError (*GetApplicationSensorModules)(uint64_t* handles, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::GetApplicationTrackers */
    ETVLError (*GetApplicationTrackers)(uint64_t* handles, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::QueuedServerCommand */
    ETVLError (*QueuedServerCommand)(uint64_t command, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::RegisterEventHandler */
    ETVLError (*RegisterEventHandler)(TVLEventHandler_t callback, int64_t context, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::UnregisterEventHandler */
    ETVLError (*UnregisterEventHandler)(TVLEventHandler_t callback, int64_t* context, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplication::GetAppplicationSystem */
    ETVLError (*GetAppplicationSystem)(uint64_t* system, uint64_t handle);
} TVLApplication_ProcTable;

/** Procedure table of Tavelin::ITVLAvatar: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLAvatar_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLAvatar_ProcTable {
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarIndex */
    ETVLError (*GetAvatarIndex)(uint32_t* index, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarRootJoint */
    ETVLError (*GetAvatarRootJoint)(uint64_t* joint, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarJoints */
    ETVLError (*GetAvatarJoints)(uint64_t* joints, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarJointByName */
    ETVLError (*GetAvatarJointByName)(const char* name, uint64_t* joint, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarName */
    ETVLError (*GetAvatarName)(const char** name, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarRigidBodies */
    ETVLError (*GetAvatarRigidBodies)(uint64_t* rigidBodies, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarJointHierarchy */
    ETVLError (*GetAvatarJointHierarchy)(const char** text);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarPostureIndex */
    ETVLError (*GetAvatarPostureIndex)(uint32_t* index, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarPostureTimeCode */
    ETVLError (*GetAvatarPostureTimeCode)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                          uint32_t* rate, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatar::GetAvatarPostureTime */
    ETVLError (*GetAvatarPostureTime)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond,
                                      uint64_t handle);
} TVLAvatar_ProcTable;

/** Procedure table of Tavelin::ITVLJoint: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLJoint_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLJoint_ProcTable {
    /** @copydoc Tavelin::ITVLJoint::GetJointName */
    ETVLError (*GetJointName)(const char** name, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointLocalRotation */
    ETVLError (*GetJointLocalRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointLocalRotationByEuler */
    ETVLError (*GetJointLocalRotationByEuler)(float* e0, float* e1, float* e2, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointLocalPosition */
    ETVLError (*GetJointLocalPosition)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointDefaultLocalPosition */
    ETVLError (*GetJointDefaultLocalPosition)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointChild */
    ETVLError (*GetJointChild)(uint64_t* handles, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointBodyPart */
    ETVLError (*GetJointBodyPart)(uint64_t* bodyPart, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointSensorModule */
    ETVLError (*GetJointSensorModule)(uint64_t* sensorModule, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointTag */
    ETVLError (*GetJointTag)(ETVLJointTag* tag, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointNameByTag */
    ETVLError (*GetJointNameByTag)(const char** name, ETVLJointTag tag);
    /** @copydoc Tavelin::ITVLJoint::GetJointChildJointTag */
    ETVLError (*GetJointChildJointTag)(ETVLJointTag* tags, uint32_t* count, ETVLJointTag tag);
    /** @copydoc Tavelin::ITVLJoint::GetJointParentJointTag */
    ETVLError (*GetJointParentJointTag)(ETVLJointTag* parent, ETVLJointTag tag);
    /** @copydoc Tavelin::ITVLJoint::GetJointGroundingState */
    ETVLError (*GetJointGroundingState)(ETVLGroundingState* state, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointGroundablePoints */
    ETVLError (*GetJointGroundablePoints)(float* points, uint32_t* count, uint32_t* info, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointGlobalRotation */
    ETVLError (*GetJointGlobalRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    /** @copydoc Tavelin::ITVLJoint::GetJointGlobalPosition */
    ETVLError (*GetJointGlobalPosition)(float* x, float* y, float* z, uint64_t handle);
} TVLJoint_ProcTable;

/** Procedure table of Tavelin::ITVLSettings: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLSettings_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLSettings_ProcTable {
    /** @copydoc Tavelin::ITVLSettings::CreateSettings */
    ETVLError (*CreateSettings)(uint64_t* handle);
    /** @copydoc Tavelin::ITVLSettings::DestroySettings */
    ETVLError (*DestroySettings)(uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsUDP */
    ETVLError (*SetSettingsUDP)(uint16_t port, uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsTCP */
    ETVLError (*SetSettingsTCP)(const char* address, uint16_t port, uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsBvhRotation */
    ETVLError (*SetSettingsBvhRotation)(ETVLBvhRotation rotation, uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsBvhTransformation */
    ETVLError (*SetSettingsBvhTransformation)(ETVLBvhTransformation transformation, uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsBvhData */
    ETVLError (*SetSettingsBvhData)(ETVLBvhData data, uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsCalcData */
    ETVLError (*SetSettingsCalcData)(uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsUDPServer */
    ETVLError (*SetSettingsUDPServer)(const char* address, uint16_t port, uint64_t handle);
    /** @copydoc Tavelin::ITVLSettings::SetSettingsUDPEx */
    ETVLError (*SetSettingsUDPEx)(const char* address, uint16_t port, uint64_t handle);
} TVLSettings_ProcTable;

/** Procedure table of Tavelin::ITVLRenderSettings: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLRenderSettings_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLRenderSettings_ProcTable {
    /** @copydoc Tavelin::ITVLRenderSettings::CreateRenderSettings */
    ETVLError (*CreateRenderSettings)(uint64_t* handle);
    /** @copydoc Tavelin::ITVLRenderSettings::GetPreDefRenderSettings */
    ETVLError (*GetPreDefRenderSettings)(ETVLPreDefinedRenderSettings kind, uint64_t* handle);
    /** @copydoc Tavelin::ITVLRenderSettings::SetUpVector */
    ETVLError (*SetUpVector)(ETVLUpVector up, int32_t sign, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::GetUpVector */
    ETVLError (*GetUpVector)(ETVLUpVector* up, int32_t* sign, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::SetFrontVector */
    ETVLError (*SetFrontVector)(ETVLFrontVector front, int32_t sign, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::GetFrontVector */
    ETVLError (*GetFrontVector)(ETVLFrontVector* front, int32_t* sign, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::SetCoordSystem */
    ETVLError (*SetCoordSystem)(ETVLCoordSystem system, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::GetCoordSystem */
    ETVLError (*GetCoordSystem)(ETVLCoordSystem* system, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::SetRotatingDirection */
    ETVLError (*SetRotatingDirection)(ETVLRotatingDirection direction, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::GetRotatingDirection */
    ETVLError (*GetRotatingDirection)(ETVLRotatingDirection* direction, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::SetUnit */
    ETVLError (*SetUnit)(ETVLUnit unit, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::GetUnit */
    ETVLError (*GetUnit)(ETVLUnit* unit, uint64_t handle);
    /** @copydoc Tavelin::ITVLRenderSettings::DestroyRenderSettings */
    ETVLError (*DestroyRenderSettings)(uint64_t handle);
} TVLRenderSettings_ProcTable;

/** Procedure table of Tavelin::ITVLCommand: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLCommand_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLCommand_ProcTable {
    /** @copydoc Tavelin::ITVLCommand::CreateCommand */
    ETVLError (*CreateCommand)(uint32_t tag, uint64_t* handle);
    /** @copydoc Tavelin::ITVLCommand::SetCommandExtraFlags */
    ETVLError (*SetCommandExtraFlags)(uint32_t flags, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::SetCommandExtraLong */
    ETVLError (*SetCommandExtraLong)(uint32_t index, int64_t value, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::GetCommandResultMessage */
    ETVLError (*GetCommandResultMessage)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::GetCommandResultCode */
    ETVLError (*GetCommandResultCode)(uint32_t* code, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::GetCommandProgress */
    ETVLError (*GetCommandProgress)(uint32_t kind, int64_t out, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::DestroyCommand */
    ETVLError (*DestroyCommand)(uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::DuplicateCommand */
    ETVLError (*DuplicateCommand)(uint64_t* duplicate, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::AddCommandExtraLong */
    ETVLError (*AddCommandExtraLong)(uint32_t index, int64_t value, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::GetCommandExtraLong */
    ETVLError (*GetCommandExtraLong)(uint32_t index, int64_t* value, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::RemoveCommandExtraLong */
    ETVLError (*RemoveCommandExtraLong)(uint32_t index, uint64_t handle);
    /** @copydoc Tavelin::ITVLCommand::GetCommandTag */
    ETVLError (*GetCommandTag)(uint32_t* tag, uint64_t handle);
} TVLCommand_ProcTable;

/** Procedure table of Tavelin::ITVLCalibrateMotionProgress: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLCalibrateMotionProgress_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLCalibrateMotionProgress_ProcTable {
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressCountOfSupportPoses */
    ETVLError (*GetCalibrateMotionProgressCountOfSupportPoses)(uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressNameOfSupportPose */
    ETVLError (*GetCalibrateMotionProgressNameOfSupportPose)(char* name, uint32_t* length, uint32_t index,
                                                             uint64_t handle);
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressStepOfPose */
    ETVLError (*GetCalibrateMotionProgressStepOfPose)(uint32_t* step, const char* pose, uint64_t handle);
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressCountdownOfPose */
    ETVLError (*GetCalibrateMotionProgressCountdownOfPose)(uint32_t* countdown, const char* pose, uint64_t handle);
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressProgressOfPose */
    ETVLError (*GetCalibrateMotionProgressProgressOfPose)(uint32_t* progress, const char* pose, uint64_t handle);
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressStepOfCurrentPose */
    ETVLError (*GetCalibrateMotionProgressStepOfCurrentPose)(uint32_t* step, char* name, uint32_t* length,
                                                             uint64_t handle);
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressCountdownOfCurrentPose */
    ETVLError (*GetCalibrateMotionProgressCountdownOfCurrentPose)(uint32_t* countdown, char* name,
                                                                  uint32_t* length, uint64_t handle);
    /** @copydoc Tavelin::ITVLCalibrateMotionProgress::GetCalibrateMotionProgressProgressOfCurrentPose */
    ETVLError (*GetCalibrateMotionProgressProgressOfCurrentPose)(uint32_t* progress, char* name,
                                                                 uint32_t* length, uint64_t handle);
} TVLCalibrateMotionProgress_ProcTable;

/** Procedure table of Tavelin::ITVLRecordNotify: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLRecordNotify_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLRecordNotify_ProcTable {
    /** @copydoc Tavelin::ITVLRecordNotify::DuplicateRecordNotify */
    ETVLError (*DuplicateRecordNotify)(uint64_t* duplicate, uint64_t handle);
    /** @copydoc Tavelin::ITVLRecordNotify::RecordNotifyGetTakeName */
    ETVLError (*RecordNotifyGetTakeName)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLRecordNotify::RecordNotifyGetTakePath */
    ETVLError (*RecordNotifyGetTakePath)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLRecordNotify::RecordNotifyGetTakeSaveDir */
    ETVLError (*RecordNotifyGetTakeSaveDir)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLRecordNotify::RecordNotifyGetTakeFileSuffix */
    ETVLError (*RecordNotifyGetTakeFileSuffix)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLRecordNotify::DestroyRecordNotify */
    ETVLError (*DestroyRecordNotify)(uint64_t handle);
} TVLRecordNotify_ProcTable;

/** Procedure table of Tavelin::ITVLSystem: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLSystem_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLSystem_ProcTable {
    /** @copydoc Tavelin::ITVLSystem::GetMasterVersion */
    ETVLError (*GetMasterVersion)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLSystem::GetMasterSerialNumber */
    ETVLError (*GetMasterSerialNumber)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLSystem::GetSensorModules */
    ETVLError (*GetSensorModules)(uint64_t* handles, uint32_t* count, uint64_t handle);
} TVLSystem_ProcTable;

/** Procedure table of Tavelin::ITVLSensorModule: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLSensorModule_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLSensorModule_ProcTable {
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModulePosture */
    ETVLError (*GetSensorModulePosture)(float* x, float* y, float* z, float* w, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleAngularVelocity */
    ETVLError (*GetSensorModuleAngularVelocity)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleAcceleratedVelocity */
    ETVLError (*GetSensorModuleAcceleratedVelocity)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleId */
    ETVLError (*GetSensorModuleId)(uint32_t* id, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleCompassValue */
    ETVLError (*GetSensorModuleCompassValue)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleTemperature */
    ETVLError (*GetSensorModuleTemperature)(float* temperature, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModulePostureTimeCode */
    ETVLError (*GetSensorModulePostureTimeCode)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                                uint32_t* rate, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModulePostureTime */
    ETVLError (*GetSensorModulePostureTime)(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond,
                                            uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleMagEnvValue */
    ETVLError (*GetSensorModuleMagEnvValue)(int32_t* value, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSesnorModulePacketRate */
    ETVLError (*GetSesnorModulePacketRate)(float* rate, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleSerialNumber */
    ETVLError (*GetSensorModuleSerialNumber)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleFirmwareVersionString */
    ETVLError (*GetSensorModuleFirmwareVersionString)(const char** text, uint64_t handle);
    /** @copydoc Tavelin::ITVLSensorModule::GetSensorModuleFirmwareVersion */
    ETVLError (*GetSensorModuleFirmwareVersion)(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build,
                                                uint64_t handle);
} TVLSensorModule_ProcTable;

/** Procedure table of Tavelin::ITVLBodyPart: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLBodyPart_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLBodyPart_ProcTable {
    /** @copydoc Tavelin::ITVLBodyPart::GetJointPosition */
    ETVLError (*GetJointPosition)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLBodyPart::GetJointDisplacementSpeed */
    ETVLError (*GetJointDisplacementSpeed)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLBodyPart::GetBodyPartPosture */
    ETVLError (*GetBodyPartPosture)(float* x, float* y, float* z, float* w, uint64_t handle);
} TVLBodyPart_ProcTable;

/** Procedure table of Tavelin::ITVLRigidBody: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLRigidBody_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLRigidBody_ProcTable {
    /** @copydoc Tavelin::ITVLRigidBody::GetRigidBodyRotation */
    ETVLError (*GetRigidBodyRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    /** @copydoc Tavelin::ITVLRigidBody::GetRigidBodyPosition */
    ETVLError (*GetRigidBodyPosition)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLRigidBody::GetRigidBodyStatus */
    ETVLError (*GetRigidBodyStatus)(int32_t* status, uint64_t handle);
    /** @copydoc Tavelin::ITVLRigidBody::GetRigidBodyId */
    ETVLError (*GetRigidBodyId)(int32_t* id, uint64_t handle);
    /** @copydoc Tavelin::ITVLRigidBody::GetRigidBodyJointTag */
    ETVLError (*GetRigidBodyJointTag)(ETVLJointTag* tag, uint64_t handle);
    /** @copydoc Tavelin::ITVLRigidBody::GetRigidBodyAxisAngle */
    ETVLError (*GetRigidBodyAxisAngle)(float* x, float* y, float* z, float* angle, uint64_t handle);
} TVLRigidBody_ProcTable;

/** Procedure table of Tavelin::ITVLTracker: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLTracker_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLTracker_ProcTable {
    /** @copydoc Tavelin::ITVLTracker::SendMessageData */
    ETVLError (*SendMessageData)(const uint8_t* bytes, int32_t length, uint64_t handle);
    /** @copydoc Tavelin::ITVLTracker::GetTrackerRotation */
    ETVLError (*GetTrackerRotation)(float* x, float* y, float* z, float* w, const char* device, uint64_t handle);
    /** @copydoc Tavelin::ITVLTracker::GetTrackerPosition */
    ETVLError (*GetTrackerPosition)(float* x, float* y, float* z, const char* device, uint64_t handle);
    /** @copydoc Tavelin::ITVLTracker::GetTrackerEulerAng */
    ETVLError (*GetTrackerEulerAng)(float* e0, float* e1, float* e2, const char* device, uint64_t handle);
    /** @copydoc Tavelin::ITVLTracker::GetDeviceCount */
    ETVLError (*GetDeviceCount)(int32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLTracker::GetDeviceName */
    ETVLError (*GetDeviceName)(int32_t index, const char** name, uint64_t handle);
} TVLTracker_ProcTable;

/** Procedure table of Tavelin::ITVLOndraHub: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLOndraHub_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLOndraHub_ProcTable {
    /** @copydoc Tavelin::ITVLOndraHub::GetSensorModuleList */
    ETVLError (*GetSensorModuleList)(uint64_t* handles, uint32_t* count);
    /** @copydoc Tavelin::ITVLOndraHub::GetSensorModuleTimestamp */
    ETVLError (*GetSensorModuleTimestamp)(uint64_t* timestamp);
    /** @copydoc Tavelin::ITVLOndraHub::GetMarkerList */
    ETVLError (*GetMarkerList)(uint64_t* handles, uint32_t* count);
    /** @copydoc Tavelin::ITVLOndraHub::GetMarkerTimestamp */
    ETVLError (*GetMarkerTimestamp)(uint64_t* timestamp);
    /** @copydoc Tavelin::ITVLOndraHub::GetRigidBodyList */
    ETVLError (*GetRigidBodyList)(uint64_t* handles, uint32_t* count);
    /** @copydoc Tavelin::ITVLOndraHub::GetRigidBodyTimestamp */
    ETVLError (*GetRigidBodyTimestamp)(uint64_t* timestamp);
    /** @copydoc Tavelin::ITVLOndraHub::GetPWRList */
    ETVLError (*GetPWRList)(uint64_t* handles, uint32_t* count);
    /** @copydoc Tavelin::ITVLOndraHub::GetPWRTimestamp */
    ETVLError (*GetPWRTimestamp)(uint64_t* timestamp);
} TVLOndraHub_ProcTable;

/** Procedure table of Tavelin::ITVLMarker: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLMarker_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLMarker_ProcTable {
    /** @copydoc Tavelin::ITVLMarker::GetMarkerPosition */
    ETVLError (*GetMarkerPosition)(float* x, float* y, float* z, uint64_t handle);
} TVLMarker_ProcTable;

/** Procedure table of Tavelin::ITVLPWR: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLPWR_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLPWR_ProcTable {
    /** @copydoc Tavelin::ITVLPWR::GetPWRId */
    ETVLError (*GetPWRId)(uint32_t* id, uint64_t handle);
    /** @copydoc Tavelin::ITVLPWR::GetPWRStatus */
    ETVLError (*GetPWRStatus)(int32_t* status, uint64_t handle);
    /** @copydoc Tavelin::ITVLPWR::GetPWRPosition */
    ETVLError (*GetPWRPosition)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLPWR::GetPWRQuaternion */
    ETVLError (*GetPWRQuaternion)(float* x, float* y, float* z, float* w, uint64_t handle);
} TVLPWR_ProcTable;

/** Procedure table of Tavelin::ITVLRobot: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLRobot_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLRobot_ProcTable {
    /** @copydoc Tavelin::ITVLRobot::CreateRobot */
    ETVLError (*CreateRobot)(const char* configuration, uint64_t* handle);
    /** @copydoc Tavelin::ITVLRobot::SetRobotFPS */
    ETVLError (*SetRobotFPS)(int32_t fps, uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::UpdateRobot */
    ETVLError (*UpdateRobot)(uint64_t avatar, uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::GetRobotRawJointAngle */
    ETVLError (*GetRobotRawJointAngle)(ETVLRobotJointType type, float* angle, uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::GetRobotRetargetJointAngle */
    ETVLError (*GetRobotRetargetJointAngle)(const char* name, float* angle, uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::GetRobotRosFrameJson */
    ETVLError (*GetRobotRosFrameJson)(const char** text, bool compact, uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::GetRobotRootRotation */
    ETVLError (*GetRobotRootRotation)(float* x, float* y, float* z, float* w, uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::GetRobotRootPosition */
    ETVLError (*GetRobotRootPosition)(float* x, float* y, float* z, uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::DestroyRobot */
    ETVLError (*DestroyRobot)(uint64_t handle);
    /** @copydoc Tavelin::ITVLRobot::RunRobotStep */
    ETVLError (*RunRobotStep)(uint64_t handle);
} TVLRobot_ProcTable;

/** Procedure table of Tavelin::ITVLAvatarPose: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLAvatarPose_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLAvatarPose_ProcTable {
    /** @copydoc Tavelin::ITVLAvatarPose::GetAvatarGlobalPose */
    ETVLError (*GetAvatarGlobalPose)(float* positions, float* rotations, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatarPose::GetAvatarLocalPose */
    ETVLError (*GetAvatarLocalPose)(float* positions, float* rotations, uint32_t* count, uint64_t handle);
    /** @copydoc Tavelin::ITVLAvatarPose::GetAvatarFrameTiming */
    ETVLError (*GetAvatarFrameTiming)(TVLFrameTiming_t* timing, uint64_t handle);
} TVLAvatarPose_ProcTable;

/** Procedure table of Tavelin::ITVLLog: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLLog_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLLog_ProcTable {
    /** @copydoc Tavelin::ITVLLog::SetLogLevel */
    ETVLError (*SetLogLevel)(int32_t level);
    /** @copydoc Tavelin::ITVLLog::SetLogCallback */
    ETVLError (*SetLogCallback)(TVLLogCallback_t callback, void* context);
    /** @copydoc Tavelin::ITVLLog::GetLogLevel */
    ETVLError (*GetLogLevel)(int32_t* level);
} TVLLog_ProcTable;

/** Procedure table of Tavelin::ITVLApplicationWait: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLApplicationWait_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLApplicationWait_ProcTable {
    /** @copydoc Tavelin::ITVLApplicationWait::WaitApplicationEvent */
    ETVLError (*WaitApplicationEvent)(bool* pending, uint32_t timeoutMs, uint64_t handle);
    /** @copydoc Tavelin::ITVLApplicationWait::InterruptApplicationWait */
    ETVLError (*InterruptApplicationWait)(uint64_t handle);
} TVLApplicationWait_ProcTable;

/** Procedure table of Tavelin::ITVLApplicationFeed: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLApplicationFeed_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLApplicationFeed_ProcTable {
    /** @copydoc Tavelin::ITVLApplicationFeed::OpenApplicationFeed */
    ETVLError (*OpenApplicationFeed)(uint64_t handle);
    /** @copydoc Tavelin::ITVLApplicationFeed::FeedApplicationBytes */
    ETVLError (*FeedApplicationBytes)(const uint8_t* bytes, uint32_t size, uint64_t arrivalNs, uint64_t handle);
} TVLApplicationFeed_ProcTable;

/** Procedure table of Tavelin::ITVLApplicationStatistics: the same operations, in the same order, as plain C
 * function pointers. Obtain it with TVLGetGenericInterface("PROC_TABLE:ITVLApplicationStatistics_<version>", ...);
 * the table is static and stays valid while the library is loaded. */
typedef struct TVLApplicationStatistics_ProcTable {
    /** @copydoc Tavelin::ITVLApplicationStatistics::GetApplicationStatistics */
    ETVLError (*GetApplicationStatistics)(TVLApplicationStatistics_t* statistics, uint64_t handle);
} TVLApplicationStatistics_ProcTable;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TAVELIN_PROC_TABLES_H */
