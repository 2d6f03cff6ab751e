// The procedure tables: for each interface, one forwarding function per operation, in
// slot order, and the map through which "PROC_TABLE:" names find them.
#include <Tavelin/TavelinProcTables.h>

#include "api/forwarder.h"
#include "api/interface_registry.h"
#include "application/tvl_settings.h"
#include "render/tvl_render_settings.h"

namespace Tavelin {
namespace {

ITVLSettings* settingsInterface() { return CTVLSettings::Manager::get(); }
ITVLRenderSettings* renderSettingsInterface() { return CTVLRenderSettings::Manager::get(); }

#define TVL_FORWARDER(Interface, Getter, Op) \
    constexpr auto _##Op = &Forwarder<&Interface::Op, &Getter>::call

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
    {"ITVLSettings", {1, 0, &kTVLSettings_ProcTable, slotsOf<TVLSettings_ProcTable>()}},
    {"ITVLRenderSettings", {1, 0, &kTVLRenderSettings_ProcTable, slotsOf<TVLRenderSettings_ProcTable>()}},
};

} // namespace

const CInterfaceMap& cInterfaceMap() { return kCInterfaceMap; }

} // namespace Tavelin
