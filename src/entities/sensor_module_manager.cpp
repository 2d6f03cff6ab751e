// The ITVLSensorModule and ITVLBodyPart operations: check the arguments, resolve the
// handle (a sensor-module handle this library's objects never had goes to the hub's
// store), then read the object.
#include "entities/tvl_body_part.h"
#include "entities/tvl_sensor_module.h"

#include "common/abi_guard.h"
#include "entities/hub_fallback.h"

namespace Tavelin {
namespace {

// Shared by the sensor-module and the body-part operations alike, so both start their argument
// checks from an Entry built with TVLError_Unsupported.
Entry moduleEntry() { return Entry(TVLError_Unsupported); }

// A sensor module of this library, or else the same call on the hub's store.
template <class Op, class Hub>
ETVLError onModule(const Entry& checked, uint64_t handle, Op&& op, Hub&& hub)
{
    // The hub lambda calls hubSensorModules() only when onOr invokes it, and forwards the caller's
    // handle unchanged to the hub's store.
    return checked.onOr(*CTVLSensorModule::Manager::get(), handle, op, [&] { return hub(*hubSensorModules()); });
}

// What the stream never carries: refused whatever the handle.
ETVLError notCarried(const Entry& checked)
{
    // The lambda reads no object and takes no handle; the argument checks chained by the caller
    // still reach run together with it.
    return checked.run([] { return TVLError_Unsupported; });
}

} // namespace

CTVLSensorModule::Manager* CTVLSensorModule::Manager::get()
{
    // Each manager is its own function-local static built on its first call, so body-part handles
    // are resolved in a separate manager from sensor-module handles.
    static Manager instance;
    return &instance;
}

CTVLBodyPart::Manager* CTVLBodyPart::Manager::get()
{
    static Manager instance;
    return &instance;
}

using Module = CTVLSensorModule;

// The posture is four values, x, y, z, w; each out-pointer goes to needs and is then passed to the
// module or, failing that, to the hub.
ETVLError Module::Manager::GetSensorModulePosture(float* x, float* y, float* z, float* w, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(x, y, z, w), handle, [&](const Module& module) { return module.getPosture(x, y, z, w); },
        [&](ITVLSensorModule& hub) { return hub.GetSensorModulePosture(x, y, z, w, handle); });
}

ETVLError Module::Manager::GetSensorModuleAngularVelocity(float* x, float* y, float* z, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(x, y, z), handle, [&](const Module& module) { return module.getAngularVelocity(x, y, z); },
        [&](ITVLSensorModule& hub) { return hub.GetSensorModuleAngularVelocity(x, y, z, handle); });
}

// Accelerated velocity takes the same path as angular velocity: this library's module first,
// otherwise the hub's store with the same handle.
ETVLError Module::Manager::GetSensorModuleAcceleratedVelocity(float* x, float* y, float* z, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(x, y, z), handle,
        [&](const Module& module) { return module.getAcceleratedVelocity(x, y, z); },
        [&](ITVLSensorModule& hub) { return hub.GetSensorModuleAcceleratedVelocity(x, y, z, handle); });
}

ETVLError Module::Manager::GetSensorModuleId(uint32_t* id, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(id), handle, [&](const Module& module) { return module.getId(id); },
        [&](ITVLSensorModule& hub) { return hub.GetSensorModuleId(id, handle); });
}

ETVLError Module::Manager::GetSensorModuleCompassValue(float* x, float* y, float* z, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(x, y, z), handle, [&](const Module& module) { return module.getCompassValue(x, y, z); },
        [&](ITVLSensorModule& hub) { return hub.GetSensorModuleCompassValue(x, y, z, handle); });
}

ETVLError Module::Manager::GetSensorModuleTemperature(float* temperature, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(temperature), handle,
        [&](const Module& module) { return module.getTemperature(temperature); },
        [&](ITVLSensorModule& hub) { return hub.GetSensorModuleTemperature(temperature, handle); });
}

// All five time-code out-pointers, rate included, go through needs before the handle is resolved.
ETVLError Module::Manager::GetSensorModulePostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                          uint32_t* frame, uint32_t* rate, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(hour, minute, second, frame, rate), handle,
        [&](const Module& module) { return module.getPostureTimeCode(hour, minute, second, frame, rate); },
        [&](ITVLSensorModule& hub) {
            return hub.GetSensorModulePostureTimeCode(hour, minute, second, frame, rate, handle);
        });
}

// Unlike the time code this form carries milliseconds and no rate, with four out-pointers checked
// instead of five.
ETVLError Module::Manager::GetSensorModulePostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                      uint32_t* millisecond, uint64_t handle)
{
    return onModule(
        moduleEntry().needs(hour, minute, second, millisecond), handle,
        [&](const Module& module) { return module.getPostureTime(hour, minute, second, millisecond); },
        [&](ITVLSensorModule& hub) { return hub.GetSensorModulePostureTime(hour, minute, second, millisecond, handle); });
}

// The handle is unnamed and never looked up: only the out-pointer check comes before the constant
// refusal.
ETVLError Module::Manager::GetSensorModuleMagEnvValue(int32_t* value, uint64_t)
{
    return notCarried(moduleEntry().needs(value));
}

// The same refusal as the other uncarried values; the out-pointer is still checked.
ETVLError Module::Manager::GetSesnorModulePacketRate(float* rate, uint64_t)
{
    return notCarried(moduleEntry().needs(rate));
}

// Both text queries, serial number and firmware string, are refused alike, and text is not set
// here.
ETVLError Module::Manager::GetSensorModuleSerialNumber(const char** text, uint64_t)
{
    return notCarried(moduleEntry().needs(text));
}

ETVLError Module::Manager::GetSensorModuleFirmwareVersionString(const char** text, uint64_t)
{
    return notCarried(moduleEntry().needs(text));
}

// All four version out-pointers are checked even though none is written here.
ETVLError Module::Manager::GetSensorModuleFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision,
                                                          uint32_t* build, uint64_t)
{
    return notCarried(moduleEntry().needs(major, minor, revision, build));
}

// Body parts use on, not onOr: there is no hub fallback, so a handle this manager lacks is
// answered by on alone.
ETVLError CTVLBodyPart::Manager::GetJointPosition(float* x, float* y, float* z, uint64_t handle)
{
    return moduleEntry().needs(x, y, z).on(*this, handle,
                                     [&](const CTVLBodyPart& part) { return part.getPosition(x, y, z); });
}

// Displacement speed is read from the body part like its position, through the same manager and
// with no fallback.
ETVLError CTVLBodyPart::Manager::GetJointDisplacementSpeed(float* x, float* y, float* z, uint64_t handle)
{
    return moduleEntry().needs(x, y, z).on(*this, handle,
                                     [&](const CTVLBodyPart& part) { return part.getDisplacementSpeed(x, y, z); });
}

// The body part's posture has four values like a sensor module's, but is resolved only in this
// manager.
ETVLError CTVLBodyPart::Manager::GetBodyPartPosture(float* x, float* y, float* z, float* w, uint64_t handle)
{
    return moduleEntry().needs(x, y, z, w).on(*this, handle,
                                        [&](const CTVLBodyPart& part) { return part.getPosture(x, y, z, w); });
}

} // namespace Tavelin
