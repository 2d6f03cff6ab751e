// The procedure tables: for each interface, one forwarding function per operation, in
// slot order, and the map through which "PROC_TABLE:" names find them.
#include <Tavelin/TavelinProcTables.h>

#include "api/forwarder.h"
#include "api/interface_registry.h"
#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "render/tvl_render_settings.h"

namespace Tavelin {
namespace {

ITVLApplication* applicationInterface() { return CTVLApplication::Manager::get(); }
ITVLSettings* settingsInterface() { return CTVLSettings::Manager::get(); }
ITVLAvatar* avatarInterface() { return CTVLAvatar::Manager::get(); }
ITVLJoint* jointInterface() { return CTVLJoint::Manager::get(); }
ITVLRenderSettings* renderSettingsInterface() { return CTVLRenderSettings::Manager::get(); }

#define TVL_FORWARDER(Interface, Getter, Op) \
    constexpr auto _##Op = &Forwarder<&Interface::Op, &Getter>::call

TVL_FORWARDER(ITVLApplication, applicationInterface, CreateApplication);
TVL_FORWARDER(ITVLApplication, applicationInterface, DestroyApplication);
TVL_FORWARDER(ITVLApplication, applicationInterface, SetApplicationSettings);
TVL_FORWARDER(ITVLApplication, applicationInterface, SetApplicationRenderSettings);
TVL_FORWARDER(ITVLApplication, applicationInterface, OpenApplication);
TVL_FORWARDER(ITVLApplication, applicationInterface, EnableApplicationCacheEvents);
TVL_FORWARDER(ITVLApplication, applicationInterface, DisableApplicationCacheEvents);
TVL_FORWARDER(ITVLApplication, applicationInterface, ApplicationCacheEventsIsEnabled);
TVL_FORWARDER(ITVLApplication, applicationInterface, CloseApplication);
TVL_FORWARDER(ITVLApplication, applicationInterface, GetApplicationRigidBodies);
TVL_FORWARDER(ITVLApplication, applicationInterface, GetApplicationAvatars);
TVL_FORWARDER(ITVLApplication, applicationInterface, PollApplicationNextEvent);
TVL_FORWARDER(ITVLApplication, applicationInterface, GetApplicationSensorModules);
TVL_FORWARDER(ITVLApplication, applicationInterface, GetApplicationTrackers);
TVL_FORWARDER(ITVLApplication, applicationInterface, QueuedServerCommand);
TVL_FORWARDER(ITVLApplication, applicationInterface, RegisterEventHandler);
TVL_FORWARDER(ITVLApplication, applicationInterface, UnregisterEventHandler);
TVL_FORWARDER(ITVLApplication, applicationInterface, GetAppplicationSystem);

const TVLApplication_ProcTable kTVLApplication_ProcTable = {
    _CreateApplication,
    _DestroyApplication,
    _SetApplicationSettings,
    _SetApplicationRenderSettings,
    _OpenApplication,
    _EnableApplicationCacheEvents,
    _DisableApplicationCacheEvents,
    _ApplicationCacheEventsIsEnabled,
    _CloseApplication,
    _GetApplicationRigidBodies,
    _GetApplicationAvatars,
    _PollApplicationNextEvent,
    _GetApplicationSensorModules,
    _GetApplicationTrackers,
    _QueuedServerCommand,
    _RegisterEventHandler,
    _UnregisterEventHandler,
    _GetAppplicationSystem,
};

TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarIndex);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarRootJoint);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarJoints);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarJointByName);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarName);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarRigidBodies);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarJointHierarchy);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarPostureIndex);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarPostureTimeCode);
TVL_FORWARDER(ITVLAvatar, avatarInterface, GetAvatarPostureTime);

const TVLAvatar_ProcTable kTVLAvatar_ProcTable = {
    _GetAvatarIndex,
    _GetAvatarRootJoint,
    _GetAvatarJoints,
    _GetAvatarJointByName,
    _GetAvatarName,
    _GetAvatarRigidBodies,
    _GetAvatarJointHierarchy,
    _GetAvatarPostureIndex,
    _GetAvatarPostureTimeCode,
    _GetAvatarPostureTime,
};

TVL_FORWARDER(ITVLJoint, jointInterface, GetJointName);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointLocalRotation);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointLocalRotationByEuler);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointLocalPosition);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointDefaultLocalPosition);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointChild);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointBodyPart);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointSensorModule);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointTag);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointNameByTag);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointChildJointTag);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointParentJointTag);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointGroundingState);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointGroundablePoints);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointGlobalRotation);
TVL_FORWARDER(ITVLJoint, jointInterface, GetJointGlobalPosition);

const TVLJoint_ProcTable kTVLJoint_ProcTable = {
    _GetJointName,
    _GetJointLocalRotation,
    _GetJointLocalRotationByEuler,
    _GetJointLocalPosition,
    _GetJointDefaultLocalPosition,
    _GetJointChild,
    _GetJointBodyPart,
    _GetJointSensorModule,
    _GetJointTag,
    _GetJointNameByTag,
    _GetJointChildJointTag,
    _GetJointParentJointTag,
    _GetJointGroundingState,
    _GetJointGroundablePoints,
    _GetJointGlobalRotation,
    _GetJointGlobalPosition,
};

TVL_FORWARDER(ITVLSettings, settingsInterface, CreateSettings);
TVL_FORWARDER(ITVLSettings, settingsInterface, DestroySettings);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsUDP);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsTCP);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsBvhRotation);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsBvhTransformation);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsBvhData);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsCalcData);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsUDPServer);
TVL_FORWARDER(ITVLSettings, settingsInterface, SetSettingsUDPEx);

const TVLSettings_ProcTable kTVLSettings_ProcTable = {
    _CreateSettings,         _DestroySettings,     _SetSettingsUDP,
    _SetSettingsTCP,         _SetSettingsBvhRotation, _SetSettingsBvhTransformation,
    _SetSettingsBvhData,     _SetSettingsCalcData, _SetSettingsUDPServer,
    _SetSettingsUDPEx,
};

TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, CreateRenderSettings);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, GetPreDefRenderSettings);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, SetUpVector);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, GetUpVector);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, SetFrontVector);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, GetFrontVector);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, SetCoordSystem);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, GetCoordSystem);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, SetRotatingDirection);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, GetRotatingDirection);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, SetUnit);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, GetUnit);
TVL_FORWARDER(ITVLRenderSettings, renderSettingsInterface, DestroyRenderSettings);

const TVLRenderSettings_ProcTable kTVLRenderSettings_ProcTable = {
    _CreateRenderSettings, _GetPreDefRenderSettings, _SetUpVector,
    _GetUpVector,          _SetFrontVector,          _GetFrontVector,
    _SetCoordSystem,       _GetCoordSystem,          _SetRotatingDirection,
    _GetRotatingDirection, _SetUnit,                 _GetUnit,
    _DestroyRenderSettings,
};

#undef TVL_FORWARDER

// Every table is a run of function pointers, one per operation.
template <class Table>
constexpr size_t slotsOf()
{
    static_assert(sizeof(Table) % sizeof(void (*)()) == 0, "a table holds only function pointers");
    return sizeof(Table) / sizeof(void (*)());
}

const CInterfaceMap kCInterfaceMap = {
    {"ITVLApplication", {4, 0, &kTVLApplication_ProcTable, slotsOf<TVLApplication_ProcTable>()}},
    {"ITVLAvatar", {4, 0, &kTVLAvatar_ProcTable, slotsOf<TVLAvatar_ProcTable>()}},
    {"ITVLJoint", {4, 0, &kTVLJoint_ProcTable, slotsOf<TVLJoint_ProcTable>()}},
    {"ITVLSettings", {1, 0, &kTVLSettings_ProcTable, slotsOf<TVLSettings_ProcTable>()}},
    {"ITVLRenderSettings", {1, 0, &kTVLRenderSettings_ProcTable, slotsOf<TVLRenderSettings_ProcTable>()}},
};

} // namespace

const CInterfaceMap& cInterfaceMap() { return kCInterfaceMap; }

} // namespace Tavelin
