// Sensor modules: one inertial sensor, read from the newest calc frame that reached it.
// A module keeps the frame and an iterator at its block; every query reads the frame, so
// nothing is copied. Polling/caller thread, no lock (a module is updated while its
// application is polled and read between polls). Owned by its joint, or by its
// application's builder of sensor modules worn outside any avatar.
#pragma once

#include <Tavelin/ITVLSensorModule.h>

#include "common/handle_manager.h"
#include "formats/calc_package.h"
#include "formats/package_kinds.h"

#include <cstdint>

namespace Tavelin {

class CTVLSensorModule : public reclaimed_object, public lazily_registered<CTVLSensorModule> {
public:
    class Manager;

    // Points the module at `block` of `frame`.
    void update(calc::Package::iterator block, CalcPackagePtr frame);

    uint64_t handle();

    ETVLError getPosture(float* x, float* y, float* z, float* w) const;
    ETVLError getAngularVelocity(float* x, float* y, float* z) const;
    ETVLError getAcceleratedVelocity(float* x, float* y, float* z) const;
    ETVLError getId(uint32_t* id) const;
    ETVLError getCompassValue(float* x, float* y, float* z) const;
    ETVLError getTemperature(float* celsius) const;
    ETVLError getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                 uint32_t* rate) const;
    ETVLError getPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond) const;

private:
    // Whether the frame carries the item; TVLError_NoData before any frame or without it.
    ETVLError readable(calc::Package::TestFlag flag) const;

    CalcPackagePtr package_;
    calc::Package::iterator block_;
};

// The modules' handles. A handle this registry never issued is passed to the hub's
// sensor-module store, which answers for the hub's own items.
class CTVLSensorModule::Manager final : public ITVLSensorModule, public handle_manager<CTVLSensorModule> {
public:
    static Manager* get();

    ETVLError GetSensorModulePosture(float* x, float* y, float* z, float* w, uint64_t handle) override;
    ETVLError GetSensorModuleAngularVelocity(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetSensorModuleAcceleratedVelocity(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetSensorModuleId(uint32_t* id, uint64_t handle) override;
    ETVLError GetSensorModuleCompassValue(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetSensorModuleTemperature(float* temperature, uint64_t handle) override;
    ETVLError GetSensorModulePostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                             uint32_t* rate, uint64_t handle) override;
    ETVLError GetSensorModulePostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond,
                                         uint64_t handle) override;
    ETVLError GetSensorModuleMagEnvValue(int32_t* value, uint64_t handle) override;
    ETVLError GetSesnorModulePacketRate(float* rate, uint64_t handle) override;
    ETVLError GetSensorModuleSerialNumber(const char** text, uint64_t handle) override;
    ETVLError GetSensorModuleFirmwareVersionString(const char** text, uint64_t handle) override;
    ETVLError GetSensorModuleFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build,
                                             uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
