// The progress of a running motion calibration: the poses the host walks the performer
// through and, per pose, its step, countdown and collection progress. The network thread
// applies the host's "Progress" messages; callers read through
// ITVLCalibrateMotionProgress. The pose lists are guarded by `mutex_`; the per-pose
// values and the current pose are atomic, so a read never sees half a value. Owned by
// its calibration command; its handle is registered on first request.
#pragma once

#include <Tavelin/ITVLCalibrateMotionProgress.h>

#include "bidirection/bidirection.h"
#include "common/handle_manager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tavelin {

class CTVLCalibrateMotionProgress : public lazily_registered<CTVLCalibrateMotionProgress> {
public:
    class Manager;

    // One pose: step 0 not started, 1 counting down, 2 collecting; -1 for a countdown
    // or progress not reported yet.
    struct CalibratingProgress {
        std::atomic<int32_t> step{0};
        std::atomic<int32_t> countdown{-1};
        std::atomic<int32_t> progress{-1};
    };

    uint64_t handle();

    // Network thread: applies one "Progress" message by its "ExtraType". Throws
    // bidirection::MalformedMessage for a message it cannot use (no known "ExtraType", a
    // member missing or of another type, a pose not announced), changing nothing.
    void update(const JSON_MESSAGE& message);

    ETVLError getCountOfSupportPoses(uint32_t* count) const;
    ETVLError getNameOfSupportPose(char* name, uint32_t* length, uint32_t index) const;
    ETVLError getStepOfPose(uint32_t* step, const char* pose) const;
    ETVLError getCountdownOfPose(uint32_t* countdown, const char* pose) const;
    ETVLError getProgressOfPose(uint32_t* progress, const char* pose) const;
    ETVLError getStepOfCurrentPose(uint32_t* step, char* name, uint32_t* length) const;
    ETVLError getCountdownOfCurrentPose(uint32_t* countdown, char* name, uint32_t* length) const;
    ETVLError getProgressOfCurrentPose(uint32_t* progress, char* name, uint32_t* length) const;

private:
    using Value = std::atomic<int32_t> CalibratingProgress::*;
    using MessageHandler = void (CTVLCalibrateMotionProgress::*)(const JSON_MESSAGE&);

    // Which operation applies a message, by its "ExtraType"; built on first use.
    static const std::unordered_map<std::string, MessageHandler>& mapProgressHandles();

    void onPreparePosesMessage(const JSON_MESSAGE& message);
    void onPreparePoseMessage(const JSON_MESSAGE& message);
    void onPoseCollectMessage(const JSON_MESSAGE& message);
    // "PreparePose" and "PoseCollect": stores the message's `member` in the named pose's
    // `value`, then its step, then makes it the current pose.
    void onPoseMessage(const JSON_MESSAGE& message, const char* member, Value value, int32_t step);

    // Under mutex_: the index of the first pose named `pose`, or -1.
    int32_t findPose(const char* pose) const;
    ETVLError getValue(uint32_t* out, int32_t index, Value value) const;
    ETVLError getValueOfPose(uint32_t* out, const char* pose, Value value) const;
    ETVLError getValueOfCurrentPose(uint32_t* out, char* name, uint32_t* length, Value value) const;
    // Under mutex_: the current pose's name into the caller's buffer.
    ETVLError getPose(char* name, uint32_t* length, size_t index) const;

    mutable std::mutex mutex_; // guards supportPoses_ and progresses_
    std::vector<std::string> supportPoses_;
    std::vector<std::shared_ptr<CalibratingProgress>> progresses_;
    std::atomic<int32_t> currentPose_{-1};
};

class CTVLCalibrateMotionProgress::Manager final : public ITVLCalibrateMotionProgress,
                                                  public handle_manager<CTVLCalibrateMotionProgress> {
public:
    static Manager* get();

    ETVLError GetCalibrateMotionProgressCountOfSupportPoses(uint32_t* count, uint64_t handle) override;
    ETVLError GetCalibrateMotionProgressNameOfSupportPose(char* name, uint32_t* length, uint32_t index,
                                                          uint64_t handle) override;
    ETVLError GetCalibrateMotionProgressStepOfPose(uint32_t* step, const char* pose, uint64_t handle) override;
    ETVLError GetCalibrateMotionProgressCountdownOfPose(uint32_t* countdown, const char* pose,
                                                        uint64_t handle) override;
    ETVLError GetCalibrateMotionProgressProgressOfPose(uint32_t* progress, const char* pose,
                                                       uint64_t handle) override;
    ETVLError GetCalibrateMotionProgressStepOfCurrentPose(uint32_t* step, char* name, uint32_t* length,
                                                          uint64_t handle) override;
    ETVLError GetCalibrateMotionProgressCountdownOfCurrentPose(uint32_t* countdown, char* name, uint32_t* length,
                                                               uint64_t handle) override;
    ETVLError GetCalibrateMotionProgressProgressOfCurrentPose(uint32_t* progress, char* name, uint32_t* length,
                                                              uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
