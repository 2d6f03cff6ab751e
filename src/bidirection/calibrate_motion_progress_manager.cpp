// The ITVLCalibrateMotionProgress operations: check the arguments, resolve the handle,
// then read the progress.
#include "bidirection/tvl_calibrate_motion_progress.h"

#include "common/abi_guard.h"

namespace Tavelin {
namespace {

using Progress = CTVLCalibrateMotionProgress;

// Each operation builds its own Entry from TVLError_Unsupported, and every check chained on it
// (needs, list) is set up before on receives the manager, the handle and the reading lambda.
Entry progressEntry() { return Entry(TVLError_Unsupported); }

} // namespace

// A function-local static is built once, on the first call, and the language makes that
// initialisation thread-safe; the same pointer is returned for the rest of the process.
Progress::Manager* Progress::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError Progress::Manager::GetCalibrateMotionProgressCountOfSupportPoses(uint32_t* count, uint64_t handle)
{
    // The lambda captures `count` by reference and takes the object as const, so the progress
    // object writes the caller's output and is never changed by these reads.
    return progressEntry().needs(count).on(*this, handle,
                                   [&](const Progress& progress) { return progress.getCountOfSupportPoses(count); });
}

ETVLError Progress::Manager::GetCalibrateMotionProgressNameOfSupportPose(char* name, uint32_t* length,
                                                                        uint32_t index, uint64_t handle)
{
    // The name buffer and its length go through list rather than needs; `index` is handed on
    // unchecked, so its range is left to getNameOfSupportPose.
    return progressEntry().list(name, length).on(*this, handle, [&](const Progress& progress) {
        return progress.getNameOfSupportPose(name, length, index);
    });
}

ETVLError Progress::Manager::GetCalibrateMotionProgressStepOfPose(uint32_t* step, const char* pose, uint64_t handle)
{
    // The output pointer and the pose name both pass through needs before the handle is resolved;
    // the countdown and progress readers of a named pose below follow the same pattern.
    return progressEntry().needs(step, pose).on(*this, handle,
                                        [&](const Progress& progress) { return progress.getStepOfPose(step, pose); });
}

ETVLError Progress::Manager::GetCalibrateMotionProgressCountdownOfPose(uint32_t* countdown, const char* pose,
                                                                      uint64_t handle)
{
    return progressEntry().needs(countdown, pose).on(*this, handle, [&](const Progress& progress) {
        return progress.getCountdownOfPose(countdown, pose);
    });
}

ETVLError Progress::Manager::GetCalibrateMotionProgressProgressOfPose(uint32_t* value, const char* pose,
                                                                     uint64_t handle)
{
    return progressEntry().needs(value, pose).on(*this, handle, [&](const Progress& progress) {
        return progress.getProgressOfPose(value, pose);
    });
}

ETVLError Progress::Manager::GetCalibrateMotionProgressStepOfCurrentPose(uint32_t* step, char* name,
                                                                        uint32_t* length, uint64_t handle)
{
    // The current-pose readers chain needs for the value and list for the name buffer, so one call
    // returns both the value and the name of the pose it belongs to.
    return progressEntry().needs(step).list(name, length).on(*this, handle, [&](const Progress& progress) {
        return progress.getStepOfCurrentPose(step, name, length);
    });
}

ETVLError Progress::Manager::GetCalibrateMotionProgressCountdownOfCurrentPose(uint32_t* countdown, char* name,
                                                                             uint32_t* length, uint64_t handle)
{
    return progressEntry().needs(countdown).list(name, length).on(*this, handle, [&](const Progress& progress) {
        return progress.getCountdownOfCurrentPose(countdown, name, length);
    });
}

ETVLError Progress::Manager::GetCalibrateMotionProgressProgressOfCurrentPose(uint32_t* value, char* name,
                                                                            uint32_t* length, uint64_t handle)
{
    return progressEntry().needs(value).list(name, length).on(*this, handle, [&](const Progress& progress) {
        return progress.getProgressOfCurrentPose(value, name, length);
    });
}

} // namespace Tavelin
