// The ITVLTracker operations: check the arguments, resolve the handle, then ask the
// tracker.
#include "entities/tvl_tracker.h"

#include "common/abi_guard.h"

namespace Tavelin {
namespace {

// Every tracker operation starts from an Entry built with TVLError_Unsupported; trackers have no
// hub fallback, so each call resolves through on.
Entry trackerEntry() { return Entry(TVLError_Unsupported); }

} // namespace

CTVLTracker::Manager* CTVLTracker::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLTracker::Manager::SendMessageData(const uint8_t* bytes, int32_t length, uint64_t handle)
{
    // bytes goes to needs and expects(length >= 0) refuses a negative length, so a length of zero
    // still passes both checks and reaches sendMessageData.
    return trackerEntry().needs(bytes).expects(length >= 0).on(
        *this, handle, [&](const CTVLTracker& tracker) { return tracker.sendMessageData(bytes, length); });
}

ETVLError CTVLTracker::Manager::GetTrackerRotation(float* x, float* y, float* z, float* w, const char* device,
                                                   uint64_t handle)
{
    // The device name is a required argument beside the four out-pointers, and is passed on
    // unchanged to getRotation.
    return trackerEntry().needs(x, y, z, w, device).on(
        *this, handle, [&](const CTVLTracker& tracker) { return tracker.getRotation(x, y, z, w, device); });
}

ETVLError CTVLTracker::Manager::GetTrackerPosition(float* x, float* y, float* z, const char* device, uint64_t handle)
{
    return trackerEntry().needs(x, y, z, device).on(
        *this, handle, [&](const CTVLTracker& tracker) { return tracker.getPosition(x, y, z, device); });
}

ETVLError CTVLTracker::Manager::GetTrackerEulerAng(float* e0, float* e1, float* e2, const char* device,
                                                   uint64_t handle)
{
    return trackerEntry().needs(e0, e1, e2, device).on(
        *this, handle, [&](const CTVLTracker& tracker) { return tracker.getEulerAngles(e0, e1, e2, device); });
}

// The count out-pointer is the only argument checked before the tracker is asked.
ETVLError CTVLTracker::Manager::GetDeviceCount(int32_t* count, uint64_t handle)
{
    return trackerEntry().needs(count).on(*this, handle,
                                   [&](const CTVLTracker& tracker) { return tracker.getDeviceCount(count); });
}

// index is not among the checks: it reaches getDeviceName as given, and only the name out-pointer
// goes to needs.
ETVLError CTVLTracker::Manager::GetDeviceName(int32_t index, const char** name, uint64_t handle)
{
    return trackerEntry().needs(name).on(*this, handle,
                                  [&](const CTVLTracker& tracker) { return tracker.getDeviceName(index, name); });
}

} // namespace Tavelin
