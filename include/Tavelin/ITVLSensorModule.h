/** @file
 * @brief Tavelin::ITVLSensorModule: the raw values of one inertial sensor.
 */
#ifndef TAVELIN_ITVL_SENSOR_MODULE_H
#define TAVELIN_ITVL_SENSOR_MODULE_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLSensorModule: the raw values one inertial sensor measured, as the newest calc frame
 * carries them. Obtain it with TVLGetGenericInterface("ITVLSensorModule_2", &p); handles
 * come from ITVLJoint::GetJointSensorModule, from TVLEvent_SensorModuleUpdated events
 * (sensors worn outside any avatar) and ITVLApplication::GetApplicationSensorModules.
 *
 * Values are exactly as streamed: no axis, unit or handedness conversion. Operations
 * answer TVLError_None with the values, TVLError_NoData (12) before any frame, or when the
 * newest frame does not carry the item (the first sensor-suit generation has no id,
 * compass or temperature), TVLError_UnknownHandle (4) for a handle never issued,
 * TVLError_ObjectExpired (3) once the module's avatar or application is gone, and
 * TVLError_BadArgument (5) for a null pointer. The module belongs to its avatar or
 * application; texts belong to the library.
 *
 * Threads: read between polls of its application.
 */
class ITVLSensorModule {
public:
    /// The sensor's orientation as a quaternion (x, y, z, w).
    virtual ETVLError GetSensorModulePosture(float* x, float* y, float* z, float* w, uint64_t handle) = 0;
    /// The angular velocity (x, y, z) in the sensor's frame, as streamed.
    virtual ETVLError GetSensorModuleAngularVelocity(float* x, float* y, float* z, uint64_t handle) = 0;
    /// The acceleration (x, y, z) in the sensor's frame, as streamed.
    virtual ETVLError GetSensorModuleAcceleratedVelocity(float* x, float* y, float* z, uint64_t handle) = 0;
    /// The sensor's id (second generation only).
    virtual ETVLError GetSensorModuleId(uint32_t* id, uint64_t handle) = 0;
    /// The compass reading (x, y, z) (second generation only).
    virtual ETVLError GetSensorModuleCompassValue(float* x, float* y, float* z, uint64_t handle) = 0;
    /// The sensor's temperature (second generation only).
    virtual ETVLError GetSensorModuleTemperature(float* temperature, uint64_t handle) = 0;
    /** @{ */
    /// The block's own time word (second generation only), in the time-code and the
    /// posture-time layouts.
    virtual ETVLError GetSensorModulePostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                     uint32_t* frame, uint32_t* rate, uint64_t handle) = 0;
    virtual ETVLError GetSensorModulePostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                 uint32_t* millisecond, uint64_t handle) = 0;
    /** @} */
    /** @{ */
    /// Not carried by the stream: TVLError_Unsupported, nothing written, whatever the handle.
    virtual ETVLError GetSensorModuleMagEnvValue(int32_t* value, uint64_t handle) = 0;
    virtual ETVLError GetSesnorModulePacketRate(float* rate, uint64_t handle) = 0;
    virtual ETVLError GetSensorModuleSerialNumber(const char** text, uint64_t handle) = 0;
    virtual ETVLError GetSensorModuleFirmwareVersionString(const char** text, uint64_t handle) = 0;
    virtual ETVLError GetSensorModuleFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision,
                                                     uint32_t* build, uint64_t handle) = 0;
    /** @} */
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_SENSOR_MODULE_H
