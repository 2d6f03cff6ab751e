// The ITVLSystem operations: check the arguments, resolve the handle, then read the
// system information.
#include "bidirection/tvl_system.h"

#include "common/abi_guard.h"

namespace Tavelin {

CTVLSystem::Manager* CTVLSystem::Manager::get()
{
    static Manager instance;
    return &instance;
}

namespace {

// Information that cannot be read answers "no data", as a missing text does.
Entry systemEntry() { return Entry(TVLError_NoData); }

} // namespace

ETVLError CTVLSystem::Manager::GetMasterVersion(const char** text, uint64_t handle)
{
    return systemEntry().needs(text).on(*this, handle, [&](CTVLSystem& system) {
        return system.getMasterVersion(text);
    });
}

ETVLError CTVLSystem::Manager::GetMasterSerialNumber(const char** text, uint64_t handle)
{
    return systemEntry().needs(text).on(*this, handle, [&](CTVLSystem& system) {
        return system.getMasterSerialNumber(text);
    });
}

ETVLError CTVLSystem::Manager::GetSensorModules(uint64_t* handles, uint32_t* count, uint64_t handle)
{
    return systemEntry().list(handles, count).on(*this, handle, [&](const CTVLSystem& system) {
        return system.getSensorModules(handles, count);
    });
}

} // namespace Tavelin
