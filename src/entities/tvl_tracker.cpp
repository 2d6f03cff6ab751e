// The tracker: device lists, frames, and poses by device name.
#include "entities/tvl_tracker.h"

#include "common/debug.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>
#include <vector>

namespace Tavelin {

// Only the sender is set here. Until a frame arrives, every pose read returns TVLError_NoData.
// Until converters are set, rotation and position reads give TVLError_Unsupported.
CTVLTracker::CTVLTracker(std::weak_ptr<zozud::MessageSender> sender) : sender_(std::move(sender)) {}

uint64_t CTVLTracker::handle() { return lazily_registered::handle(*Manager::get()); }

void CTVLTracker::setConverters(std::shared_ptr<const BvhEuler2Quat> bvhEuler2Quat,
                                std::shared_ptr<const CoordinateSystem> coordinateSystem)
{
    bvhEuler2Quat_ = std::move(bvhEuler2Quat);
    coordinateSystem_ = std::move(coordinateSystem);
}

void CTVLTracker::operator()(const TrackerConfigPtr& config)
{
    const nlohmann::json& message = *config->message();
    // find is only called on an object. Otherwise `list` is set to end(), so the single test below
    // rejects every unreadable shape.
    const auto list = message.is_object() ? message.find("devices") : message.end();
    if (!message.is_object() || list == message.end() || !list->is_array()) {
        // A list the tracker cannot read changes nothing.
        debug::logger().error("");
        return;
    }
    // The newest list replaces the previous one whole, so names never pile up and the
    // count always matches the names. Entries without a text name or an integer id in
    // the 32-bit range are left out.
    std::map<std::string, int32_t> nameToId;
    std::map<int32_t, std::string> configured;
    for (const nlohmann::json& device : *list) {
        if (!device.is_object()) continue;
        const auto name = device.find("name");
        const auto id = device.find("devId");
        // A later entry overwrites an earlier one with the same id in `configured`, and an earlier
        // one with the same name in `nameToId`.
        if (name == device.end() || !name->is_string() || id == device.end() || !id->is_number_integer()) continue;
        const int64_t value = id->get<int64_t>();
        // The range is checked before narrowing. For example, 4294967296 is skipped rather than
        // wrapped to 0.
        if (value < INT32_MIN || value > INT32_MAX) continue;
        configured[static_cast<int32_t>(value)] = name->get<std::string>();
        nameToId[name->get<std::string>()] = static_cast<int32_t>(value);
    }
    nameToId_.swap(nameToId);
    listed_.clear();
    std::vector<std::string_view> names;
    // listed_ and `names` are filled in the same order, so position i in listedIndex_ is
    // listed_[i]; findRecord relies on this. The views point at nameToId_'s keys, which stay put
    // until the next list swaps the map.
    for (const auto& [name, id] : nameToId_) {
        listed_.push_back({id, nullptr});
        names.push_back(name);
    }
    listedIndex_.assign(std::move(names));
    configuredDevices_.swap(configured);
    // This must follow the swaps so that records and device names are matched against the current
    // frame.
    rebuildDevices();
}

void CTVLTracker::operator()(const TrackerPackagePtr& frame)
{
    frame_ = frame;
    // listed_ holds pointers into the previous frame's records, so they are refreshed right after
    // the frame is replaced.
    rebuildDevices();
}

void CTVLTracker::rebuildDevices()
{
    std::map<int32_t, std::string> devices;
    // A frame with no tracker records counts as no frame: every configured device is listed rather
    // than none.
    const bool framed = frame_ && !frame_->trackerDatas().empty();
    for (const auto& [id, name] : configuredDevices_)
        if (!framed || frame_->trackerDatas().count(id)) devices.emplace(id, name);
    devices_.swap(devices);
    deviceNames_.clear();
    // devices_ is keyed by id, so deviceNames_[i] is the name with the i-th smallest id.
    for (const auto& entry : devices_) deviceNames_.push_back(entry.second);
    for (Listed& device : listed_) {
        // The pointer is cleared first, so no pointer into a replaced frame survives a lookup
        // miss.
        device.record = nullptr;
        if (!frame_) continue;
        const auto found = frame_->trackerDatas().find(device.id);
        if (found != frame_->trackerDatas().end()) device.record = &found->second;
    }
}

ETVLError CTVLTracker::sendMessageData(const uint8_t* bytes, int32_t length) const
{
    // Zero length is accepted and posts an empty buffer.
    if (!bytes || length < 0) return TVLError_BadArgument;
    // Nothing waits for the outcome: a send that fails is not reported.
    const std::string copy(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    // When the connection has gone, the bytes are dropped and TVLError_None is still returned.
    if (std::shared_ptr<zozud::MessageSender> sender = sender_.lock())
        sender->postMessage(zozud::Buffer(copy), [](ETVLError) {});
    return TVLError_None;
}

ETVLError CTVLTracker::findRecord(const char* device, const tracker::TrackerData** record,
                                  std::initializer_list<float*> zeroed) const
{
    if (!frame_) return TVLError_NoData;
    const size_t named = listedIndex_.find(device);
    // Only a name the host never listed zeroes the outputs. Having no frame, or a listed device
    // missing from the frame, leaves them untouched.
    if (named == NameIndex::kNotFound) {
        for (float* out : zeroed) *out = 0;
        return TVLError_NoData;
    }
    if (!listed_[named].record) return TVLError_NoData;
    *record = listed_[named].record;
    return TVLError_None;
}

ETVLError CTVLTracker::getRotation(float* x, float* y, float* z, float* w, const char* device) const
{
    const tracker::TrackerData* record = nullptr;
    if (ETVLError error = findRecord(device, &record, {x, y, z, w})) return error;
    float q[4];
    // The outputs are written only after the conversion succeeds, so a missing or failing
    // converter leaves the caller's values as they were.
    if (!bvhEuler2Quat_ || !(*bvhEuler2Quat_)(record->euler[0], record->euler[1], record->euler[2], &q[0], &q[1],
                                              &q[2], &q[3]))
        return TVLError_Unsupported;
    *x = q[0];
    *y = q[1];
    *z = q[2];
    *w = q[3];
    return TVLError_None;
}

ETVLError CTVLTracker::getPosition(float* x, float* y, float* z, const char* device) const
{
    const tracker::TrackerData* record = nullptr;
    if (ETVLError error = findRecord(device, &record, {x, y, z})) return error;
    // The conversion runs on a local copy, which keeps the shared frame's record unchanged; only
    // `p` is written out.
    float p[3] = {record->position[0], record->position[1], record->position[2]};
    if (!coordinateSystem_ || !(*coordinateSystem_)(p[0], p[1], p[2])) return TVLError_Unsupported;
    *x = p[0];
    *y = p[1];
    *z = p[2];
    return TVLError_None;
}

ETVLError CTVLTracker::getEulerAngles(float* e0, float* e1, float* e2, const char* device) const
{
    const tracker::TrackerData* record = nullptr;
    // The raw Euler angles are returned as streamed, with no converter involved, so this read
    // never returns TVLError_Unsupported.
    if (ETVLError error = findRecord(device, &record, {e0, e1, e2})) return error;
    *e0 = record->euler[0];
    *e1 = record->euler[1];
    *e2 = record->euler[2];
    return TVLError_None;
}

// This counts devices_ (listed devices the newest frame carries), not the names findRecord
// accepts.
ETVLError CTVLTracker::getDeviceCount(int32_t* count) const
{
    *count = static_cast<int32_t>(devices_.size());
    return TVLError_None;
}

ETVLError CTVLTracker::getDeviceName(int32_t index, const char** name) const
{
    // The returned pointer into deviceNames_ stays valid only until the next list or frame
    // rebuilds it.
    if (index < 0 || static_cast<size_t>(index) >= deviceNames_.size()) return TVLError_NoData;
    *name = deviceNames_[static_cast<size_t>(index)].c_str();
    return TVLError_None;
}

} // namespace Tavelin
