// The ITVLSettings operations: check the arguments, resolve the handle, then run the
// settings object's own.
#include "application/tvl_settings.h"

#include "common/abi_guard.h"

namespace Tavelin {

// One Manager for the process, built on the first call; the function-local static makes that first
// construction thread-safe in C++11.
CTVLSettings::Manager* CTVLSettings::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLSettings::Manager::CreateSettings(uint64_t* handle)
{
    // The value given to Entry is the answer for a failed check that names none of its own; the
    // handle is written only once the settings object has been adopted.
    return Entry(TVLError_Unsupported).needs(handle).run([&] {
        *handle = adopt(std::make_shared<CTVLSettings>());
        return TVLError_None;
    });
}

ETVLError CTVLSettings::Manager::DestroySettings(uint64_t handle)
{
    // No argument check here: what an unknown or already destroyed handle answers is left to
    // destroy.
    return Entry(TVLError_Unsupported).run([&] { return destroy(handle); });
}

ETVLError CTVLSettings::Manager::SetSettingsUDP(uint16_t port, uint64_t handle)
{
    // on resolves the handle to its settings object and returns what the lambda returns.
    return Entry(TVLError_Unsupported).on(*this, handle,
                                          [&](CTVLSettings& settings) { return settings.setUdp(port); });
}

ETVLError CTVLSettings::Manager::SetSettingsTCP(const char* address, uint16_t port, uint64_t handle)
{
    // The address is checked before the handle is resolved, so a null address answers
    // TVLError_BadArgument even for an unknown handle.
    return Entry(TVLError_BadArgument).needs(address).on(
        *this, handle, [&](CTVLSettings& settings) { return settings.setTcp(address, port); });
}

ETVLError CTVLSettings::Manager::SetSettingsBvhRotation(ETVLBvhRotation rotation, uint64_t handle)
{
    return Entry(TVLError_Unsupported).on(*this, handle, [&](CTVLSettings& settings) {
        // setBvhRotation gives no result, so a resolved handle always answers TVLError_None.
        settings.setBvhRotation(rotation);
        return TVLError_None;
    });
}

ETVLError CTVLSettings::Manager::SetSettingsBvhTransformation(ETVLBvhTransformation transformation,
                                                              uint64_t handle)
{
    return Entry(TVLError_Unsupported).on(*this, handle, [&](CTVLSettings& settings) {
        settings.setBvhTransformation(transformation);
        return TVLError_None;
    });
}

ETVLError CTVLSettings::Manager::SetSettingsBvhData(ETVLBvhData data, uint64_t handle)
{
    // 0 names no stream form at all, which is not a mistaken value but an unusable
    // request; it keeps its own answer.
    const int32_t value = static_cast<int32_t>(data);
    // The zero check comes first, so 0 answers TVLError_Unsupported whatever isAcceptedBvhData
    // would say; any other rejected value answers TVLError_BadArgument.
    return Entry(TVLError_BadArgument)
        .expects(value != 0, TVLError_Unsupported)
        .expects(CTVLSettings::isAcceptedBvhData(value))
        .on(*this, handle, [&](CTVLSettings& settings) { return settings.setBvhData(value); });
}

ETVLError CTVLSettings::Manager::SetSettingsCalcData(uint64_t handle)
{
    return Entry(TVLError_Unsupported).on(*this, handle, [](CTVLSettings& settings) {
        settings.setCalcData();
        return TVLError_None;
    });
}

ETVLError CTVLSettings::Manager::SetSettingsUDPServer(const char* address, uint16_t port, uint64_t handle)
{
    return Entry(TVLError_BadArgument).needs(address).on(
        *this, handle, [&](CTVLSettings& settings) { return settings.setUdpServer(address, port); });
}

ETVLError CTVLSettings::Manager::SetSettingsUDPEx(const char* address, uint16_t port, uint64_t handle)
{
    return Entry(TVLError_BadArgument).needs(address).on(
        *this, handle, [&](CTVLSettings& settings) { return settings.setUdp(address, port); });
}

} // namespace Tavelin
