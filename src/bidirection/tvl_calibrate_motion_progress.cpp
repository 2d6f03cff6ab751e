// Calibration progress: applying the host's "Progress" messages and reading them back.
#include "bidirection/tvl_calibrate_motion_progress.h"

#include "bidirection/json_members.h"

#include <algorithm>
#include <cstring>

namespace Tavelin {
namespace {

// Copies `text` to the caller's buffer of `capacity` bytes, with a terminating zero when
// there is room for one; never a byte past the capacity. The text must fit.
void copyName(const std::string& text, char* name, uint32_t capacity)
{
    // Copies exactly text.size() bytes and adds the zero only when capacity exceeds that size, so
    // "TPose" in a 5-byte buffer arrives unterminated and in a 6-byte buffer terminated.
    std::memcpy(name, text.data(), text.size());
    if (text.size() < capacity) name[text.size()] = '\0';
}

} // namespace

uint64_t CTVLCalibrateMotionProgress::handle() { return lazily_registered::handle(*Manager::get()); }

void CTVLCalibrateMotionProgress::update(const JSON_MESSAGE& message)
{
    // The handler is chosen before any handler runs, so a missing or unknown "ExtraType" throws
    // without touching the poses.
    const std::string* type = bidirection::stringMember(message, "ExtraType");
    if (!type) throw bidirection::MalformedMessage("a calibration progress message without \"ExtraType\"");
    const auto& handlers = mapProgressHandles();
    const auto handler = handlers.find(*type);
    if (handler == handlers.end())
        throw bidirection::MalformedMessage("a calibration progress message of unknown \"ExtraType\" " + *type);
    (this->*(handler->second))(message);
}

const std::unordered_map<std::string, CTVLCalibrateMotionProgress::MessageHandler>&
CTVLCalibrateMotionProgress::mapProgressHandles()
{
    // A function-local static is built once, on the first call, and the language makes that
    // initialisation thread-safe.
    static const std::unordered_map<std::string, MessageHandler> kHandlers = {
        {"PreparePoses", &CTVLCalibrateMotionProgress::onPreparePosesMessage},
        {"PreparePose", &CTVLCalibrateMotionProgress::onPreparePoseMessage},
        {"PoseCollect", &CTVLCalibrateMotionProgress::onPoseCollectMessage},
    };
    return kHandlers;
}

void CTVLCalibrateMotionProgress::onPreparePosesMessage(const JSON_MESSAGE& message)
{
    const JSON_MESSAGE* poses = bidirection::member(message, "Poses");
    if (!poses || !poses->is_array()) throw bidirection::MalformedMessage("\"Poses\" is not a list");
    // Both lists are built in full before the lock is taken, so a pose name that is not text
    // throws with the previous lists intact, and readers are not blocked while the message is
    // parsed.
    std::vector<std::string> names;
    std::vector<std::shared_ptr<CalibratingProgress>> progresses;
    names.reserve(poses->size());
    progresses.reserve(poses->size());
    for (const JSON_MESSAGE& pose : *poses) {
        if (!pose.is_string()) throw bidirection::MalformedMessage("a pose name is not a text");
        names.push_back(pose.get<std::string>());
        // Every announced pose starts fresh (step 0, countdown and progress -1), so no values
        // carry over to a new list, even for a pose of the same name.
        progresses.push_back(std::make_shared<CalibratingProgress>());
    }
    // The lock is declared after the locals, so it is released before they are destroyed and the
    // swapped-out lists are freed outside it; currentPose_ keeps its old index.
    std::lock_guard lock(mutex_);
    supportPoses_.swap(names);
    progresses_.swap(progresses);
}

void CTVLCalibrateMotionProgress::onPreparePoseMessage(const JSON_MESSAGE& message)
{
    // A "PreparePose" message {"Pose":"TPose","Countdown":3} stores 3 as that pose's countdown and
    // sets its step to 1; "PoseCollect" does the same with "Progress" and step 2.
    onPoseMessage(message, "Countdown", &CalibratingProgress::countdown, 1);
}

void CTVLCalibrateMotionProgress::onPoseCollectMessage(const JSON_MESSAGE& message)
{
    onPoseMessage(message, "Progress", &CalibratingProgress::progress, 2);
}

void CTVLCalibrateMotionProgress::onPoseMessage(const JSON_MESSAGE& message, const char* member, Value value,
                                                int32_t step)
{
    const std::string* pose = bidirection::stringMember(message, "Pose");
    const std::optional<int32_t> number = bidirection::int32Member(message, member);
    if (!pose || !number) throw bidirection::MalformedMessage(std::string("a pose message without \"Pose\" or \"") +
                                                              member + "\"");
    std::lock_guard lock(mutex_);
    const int32_t index = findPose(pose->c_str());
    // The pose is looked up under the lock, so the index refers to the same list that progresses_
    // was swapped with; an unknown name throws before any value is stored.
    if (index < 0) throw bidirection::MalformedMessage("a pose message for a pose not announced: " + *pose);
    CalibratingProgress& progress = *progresses_[static_cast<size_t>(index)];
    (progress.*value).store(*number);
    progress.step.store(step);
    // currentPose_ ends up as the index of the last pose any message named, which is the pose the
    // current-pose readers report.
    currentPose_.store(index);
}

int32_t CTVLCalibrateMotionProgress::findPose(const char* pose) const
{
    // The std::string compares with the C string directly; when two poses share a name, the first
    // one is found.
    const auto found = std::find(supportPoses_.begin(), supportPoses_.end(), pose);
    return found == supportPoses_.end() ? -1 : static_cast<int32_t>(found - supportPoses_.begin());
}

ETVLError CTVLCalibrateMotionProgress::getCountOfSupportPoses(uint32_t* count) const
{
    if (!count) return TVLError_BadArgument;
    std::lock_guard lock(mutex_);
    *count = static_cast<uint32_t>(supportPoses_.size());
    return TVLError_None;
}

ETVLError CTVLCalibrateMotionProgress::getNameOfSupportPose(char* name, uint32_t* length, uint32_t index) const
{
    if (!length) return TVLError_BadArgument;
    std::lock_guard lock(mutex_);
    // An index past the list is a bad argument here, while an unknown pose name in the other
    // readers answers no data.
    if (index >= supportPoses_.size()) return TVLError_BadArgument;
    const std::string& text = supportPoses_[index];
    // Size query: a null name with *length 0 gets back the text's size with no room for a
    // terminator, e.g. 5 for "TPose"; a null name with a nonzero length is rejected.
    if (!name) {
        // The size query.
        if (*length != 0) return TVLError_BadArgument;
        *length = static_cast<uint32_t>(text.size());
        return TVLError_None;
    }
    // The buffer must hold the whole text; on success *length becomes the text's size, and a
    // buffer that is too small leaves *length unchanged.
    if (*length == 0 || text.size() > *length) return TVLError_BadArgument;
    copyName(text, name, *length);
    *length = static_cast<uint32_t>(text.size());
    return TVLError_None;
}

ETVLError CTVLCalibrateMotionProgress::getValue(uint32_t* out, int32_t index, Value value) const
{
    if (!out) return TVLError_BadArgument;
    // Callers hold mutex_ and pass an index already checked against the list. A stored -1 means
    // the host has not reported the value yet, which gives NoData; step is never below 0, so a
    // step read succeeds.
    const int32_t stored = ((*progresses_[static_cast<size_t>(index)]).*value).load();
    if (stored < 0) return TVLError_NoData;
    *out = static_cast<uint32_t>(stored);
    return TVLError_None;
}

ETVLError CTVLCalibrateMotionProgress::getValueOfPose(uint32_t* out, const char* pose, Value value) const
{
    if (!pose) return TVLError_BadArgument;
    std::lock_guard lock(mutex_);
    const int32_t index = findPose(pose);
    if (index < 0) return TVLError_NoData;
    return getValue(out, index, value);
}

ETVLError CTVLCalibrateMotionProgress::getPose(char* name, uint32_t* length, size_t index) const
{
    if (!length) return TVLError_BadArgument;
    const std::string& text = supportPoses_[index];
    if (!name) {
        if (*length != 0) return TVLError_BadArgument;
        *length = static_cast<uint32_t>(text.size());
        return TVLError_None;
    }
    if (*length == 0) return TVLError_BadArgument;
    // Unlike getNameOfSupportPose, a buffer that is too small gets the needed size back in *length
    // along with BadArgument, e.g. 3 for "TPose" becomes 5.
    if (text.size() > *length) {
        *length = static_cast<uint32_t>(text.size());
        return TVLError_BadArgument;
    }
    // The length keeps the buffer's size.
    copyName(text, name, *length);
    return TVLError_None;
}

ETVLError CTVLCalibrateMotionProgress::getValueOfCurrentPose(uint32_t* out, char* name, uint32_t* length,
                                                             Value value) const
{
    // -1 means no "PreparePose" or "PoseCollect" message has named a pose yet.
    const int32_t current = currentPose_.load();
    if (current < 0) return TVLError_NoData;
    std::lock_guard lock(mutex_);
    // A later list of poses may be shorter than the one the current pose was in.
    if (static_cast<size_t>(current) >= supportPoses_.size()) return TVLError_NoData;
    // Both the name and the value are attempted, so one can be filled while the other fails; the
    // result is the numerically larger of the two codes.
    const ETVLError named = getPose(name, length, static_cast<size_t>(current));
    const ETVLError valued = getValue(out, current, value);
    return std::max(named, valued);
}

ETVLError CTVLCalibrateMotionProgress::getStepOfPose(uint32_t* step, const char* pose) const
{
    // Steps are stored as 0, 1 or 2 and never negative, so this fails only for a null or unknown
    // pose or a null output.
    return getValueOfPose(step, pose, &CalibratingProgress::step);
}

ETVLError CTVLCalibrateMotionProgress::getCountdownOfPose(uint32_t* countdown, const char* pose) const
{
    return getValueOfPose(countdown, pose, &CalibratingProgress::countdown);
}

ETVLError CTVLCalibrateMotionProgress::getProgressOfPose(uint32_t* progress, const char* pose) const
{
    return getValueOfPose(progress, pose, &CalibratingProgress::progress);
}

ETVLError CTVLCalibrateMotionProgress::getStepOfCurrentPose(uint32_t* step, char* name, uint32_t* length) const
{
    return getValueOfCurrentPose(step, name, length, &CalibratingProgress::step);
}

ETVLError CTVLCalibrateMotionProgress::getCountdownOfCurrentPose(uint32_t* countdown, char* name,
                                                                 uint32_t* length) const
{
    return getValueOfCurrentPose(countdown, name, length, &CalibratingProgress::countdown);
}

ETVLError CTVLCalibrateMotionProgress::getProgressOfCurrentPose(uint32_t* progress, char* name,
                                                                uint32_t* length) const
{
    return getValueOfCurrentPose(progress, name, length, &CalibratingProgress::progress);
}

} // namespace Tavelin
