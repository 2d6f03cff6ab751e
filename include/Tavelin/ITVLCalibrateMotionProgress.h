/** @file
 * @brief Tavelin::ITVLCalibrateMotionProgress: the progress of a motion calibration.
 */
#ifndef TAVELIN_ITVL_CALIBRATE_MOTION_PROGRESS_H
#define TAVELIN_ITVL_CALIBRATE_MOTION_PROGRESS_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLError;

/**
 * ITVLCalibrateMotionProgress: the poses of a running motion calibration, with each
 * pose's step, countdown and collection progress. Obtain it with
 * TVLGetGenericInterface("ITVLCalibrateMotionProgress_1", &p); get a progress handle from
 * ITVLCommand::GetCommandProgress after a command-reply event of kind TVLReplay_Progress.
 *
 * Steps: 0 not started, 1 counting down, 2 collecting. Values not reported yet answer
 * TVLError_NoData (12).
 * Names are copied without a terminating zero unless there is room for it; a null name
 * buffer with a length of 0 asks for the name's length. Every operation returns TVLError_None
 * with the values, TVLError_UnknownHandle (4) for a handle never issued and
 * TVLError_ObjectExpired (3) once the calibration command is gone; the progress object
 * belongs to the command. Any thread.
 */
class ITVLCalibrateMotionProgress {
public:
    /// The number of poses the host announced.
    virtual ETVLError GetCalibrateMotionProgressCountOfSupportPoses(uint32_t* count, uint64_t handle) = 0;
    /// The name of pose `index`: copied to `name` with *length its length;
    /// TVLError_BadArgument when it does not fit (the length unchanged) or for an index
    /// past the last pose.
    virtual ETVLError GetCalibrateMotionProgressNameOfSupportPose(char* name, uint32_t* length, uint32_t index,
                                                                  uint64_t handle) = 0;
    /** @{ */
    /// A pose's step, countdown and progress by name; TVLError_NoData for a name the host
    /// did not announce.
    virtual ETVLError GetCalibrateMotionProgressStepOfPose(uint32_t* step, const char* pose, uint64_t handle) = 0;
    virtual ETVLError GetCalibrateMotionProgressCountdownOfPose(uint32_t* countdown, const char* pose,
                                                                uint64_t handle) = 0;
    virtual ETVLError GetCalibrateMotionProgressProgressOfPose(uint32_t* progress, const char* pose,
                                                               uint64_t handle) = 0;
    /** @} */
    /** @{ */
    /// The step, countdown and progress of the pose the host last reported on, and its
    /// name; TVLError_NoData before any. A name that does not fit: TVLError_BadArgument
    /// with *length set to the name's length.
    virtual ETVLError GetCalibrateMotionProgressStepOfCurrentPose(uint32_t* step, char* name, uint32_t* length,
                                                                  uint64_t handle) = 0;
    virtual ETVLError GetCalibrateMotionProgressCountdownOfCurrentPose(uint32_t* countdown, char* name,
                                                                       uint32_t* length, uint64_t handle) = 0;
    virtual ETVLError GetCalibrateMotionProgressProgressOfCurrentPose(uint32_t* progress, char* name,
                                                                      uint32_t* length, uint64_t handle) = 0;
    /** @} */
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_CALIBRATE_MOTION_PROGRESS_H
