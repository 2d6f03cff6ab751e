/** @file
 * @brief Tavelin::ITVLTracker: the poses of the host's tracked devices.
 */
#ifndef TAVELIN_ITVL_TRACKER_H
#define TAVELIN_ITVL_TRACKER_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLTracker: the poses of the host's tracked devices (controllers, props, cameras) by
 * device name. Obtain it with TVLGetGenericInterface("ITVLTracker_1", &p); the handle
 * comes with TVLEvent_TrackerUpdated events and ITVLApplication::GetApplicationTrackers.
 *
 * Poses read the newest tracker frame in the application's current render convention;
 * names come from the host's newest device list. Operations answer TVLError_None with
 * the values, TVLError_NoData (12) before any frame or list, or for a device the newest
 * frame does not carry; TVLError_Unsupported (6) when the convention cannot express the
 * pose; TVLError_UnknownHandle (4) for a handle never issued, TVLError_ObjectExpired (3)
 * once the application is gone; TVLError_BadArgument (5) for a null pointer. The tracker
 * belongs to its application.
 *
 * Threads: read between polls.
 */
class ITVLTracker {
public:
    /// Sends `length` bytes to the host as they are. TVLError_BadArgument for null bytes or a
    /// negative length.
    virtual ETVLError SendMessageData(const uint8_t* bytes, int32_t length, uint64_t handle) = 0;
    /** @{ */
    /// A named device's rotation (quaternion x, y, z, w), position and streamed Euler
    /// angles. A name the host never listed: TVLError_NoData with every output set to 0.
    virtual ETVLError GetTrackerRotation(float* x, float* y, float* z, float* w, const char* device,
                                         uint64_t handle) = 0;
    virtual ETVLError GetTrackerPosition(float* x, float* y, float* z, const char* device, uint64_t handle) = 0;
    virtual ETVLError GetTrackerEulerAng(float* e0, float* e1, float* e2, const char* device, uint64_t handle) = 0;
    /** @} */
    /// The listed devices the newest frame carries (all listed ones before any frame).
    virtual ETVLError GetDeviceCount(int32_t* count, uint64_t handle) = 0;
    /// Their names in ascending device-id order; TVLError_NoData for an index outside
    /// 0..count-1. The
    /// text stays valid until the device list next changes.
    virtual ETVLError GetDeviceName(int32_t index, const char** name, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_TRACKER_H
