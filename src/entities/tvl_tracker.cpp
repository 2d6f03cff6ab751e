// The tracker: device lists, frames, and poses by device name.
#include "entities/tvl_tracker.h"

#include "common/debug.h"
#include "render/bvh_euler_2_quat.h"
#include "render/coordinate_system.h"

#include <cstring>
#include <functional>

namespace Tavelin {
namespace {

// A device name's hash, read a word at a time: hosts name devices in a few bytes, and
// every pose read hashes the name it is given. Longer names take the library's hash.
size_t nameHash(std::string_view name)
{
    const size_t n = name.size();
    const char* p = name.data();
    uint64_t head = 0, tail = 0;
    if (n > 16) return std::hash<std::string_view>{}(name);
    if (n >= 8) {
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
        uint32_t a = 0, b = 0;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        head = a;
        tail = b;
    } else if (n > 0) {
        head = static_cast<uint8_t>(p[0]) | static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8 |
               static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16;
    }
    // The words and the length, stirred by a 64-bit finaliser so that every bit counts.
    uint64_t h = (head * 0x9e3779b97f4a7c15u) ^ tail ^ (static_cast<uint64_t>(n) << 56);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

} // namespace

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
        if (name == device.end() || !name->is_string() || id == device.end() || !id->is_number_integer()) continue;
        const int64_t value = id->get<int64_t>();
        if (value < INT32_MIN || value > INT32_MAX) continue;
        configured[static_cast<int32_t>(value)] = name->get<std::string>();
        nameToId[name->get<std::string>()] = static_cast<int32_t>(value);
    }
    nameToId_.swap(nameToId);
    listed_.clear();
    for (const auto& [name, id] : nameToId_) listed_.push_back({name, nameHash(name), id, nullptr});
    size_t slots = listed_.empty() ? 0 : 2;
    while (slots < 2 * listed_.size()) slots *= 2;
    slots_.assign(slots, 0);
    for (size_t i = 0; i < listed_.size(); ++i) {
        size_t at = listed_[i].hash & (slots_.size() - 1);
        while (slots_[at]) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = static_cast<uint32_t>(i + 1);
    }
    configuredDevices_.swap(configured);
    rebuildDevices();
}

void CTVLTracker::operator()(const TrackerPackagePtr& frame)
{
    frame_ = frame;
    rebuildDevices();
}

void CTVLTracker::rebuildDevices()
{
    std::map<int32_t, std::string> devices;
    const bool framed = frame_ && !frame_->trackerDatas().empty();
    for (const auto& [id, name] : configuredDevices_)
        if (!framed || frame_->trackerDatas().count(id)) devices.emplace(id, name);
    devices_.swap(devices);
    deviceNames_.clear();
    for (const auto& entry : devices_) deviceNames_.push_back(entry.second);
    for (Listed& device : listed_) {
        device.record = nullptr;
        if (!frame_) continue;
        const auto found = frame_->trackerDatas().find(device.id);
        if (found != frame_->trackerDatas().end()) device.record = &found->second;
    }
}

ETVLError CTVLTracker::sendMessageData(const uint8_t* bytes, int32_t length) const
{
    if (!bytes || length < 0) return TVLError_BadArgument;
    // Nothing waits for the outcome: a send that fails is not reported.
    const std::string copy(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    if (std::shared_ptr<zozud::MessageSender> sender = sender_.lock())
        sender->postMessage(zozud::Buffer(copy), [](ETVLError) {});
    return TVLError_None;
}

ETVLError CTVLTracker::findRecord(const char* device, const tracker::TrackerData** record,
                                  std::initializer_list<float*> zeroed) const
{
    if (!frame_) return TVLError_NoData;
    const Listed* named = listedNamed(device);
    if (!named) {
        for (float* out : zeroed) *out = 0;
        return TVLError_NoData;
    }
    if (!named->record) return TVLError_NoData;
    *record = named->record;
    return TVLError_None;
}

const CTVLTracker::Listed* CTVLTracker::listedNamed(std::string_view name) const
{
    if (slots_.empty()) return nullptr;
    const size_t hash = nameHash(name);
    const size_t mask = slots_.size() - 1;
    // At most half the slots are taken, so the walk meets an empty one.
    for (size_t at = hash & mask; slots_[at]; at = (at + 1) & mask) {
        const Listed& listed = listed_[slots_[at] - 1];
        if (listed.hash == hash && listed.name == name) return &listed;
    }
    return nullptr;
}

ETVLError CTVLTracker::getRotation(float* x, float* y, float* z, float* w, const char* device) const
{
    const tracker::TrackerData* record = nullptr;
    if (ETVLError error = findRecord(device, &record, {x, y, z, w})) return error;
    float q[4];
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
    if (ETVLError error = findRecord(device, &record, {e0, e1, e2})) return error;
    *e0 = record->euler[0];
    *e1 = record->euler[1];
    *e2 = record->euler[2];
    return TVLError_None;
}

ETVLError CTVLTracker::getDeviceCount(int32_t* count) const
{
    *count = static_cast<int32_t>(devices_.size());
    return TVLError_None;
}

ETVLError CTVLTracker::getDeviceName(int32_t index, const char** name) const
{
    if (index < 0 || static_cast<size_t>(index) >= deviceNames_.size()) return TVLError_NoData;
    *name = deviceNames_[static_cast<size_t>(index)].c_str();
    return TVLError_None;
}

} // namespace Tavelin
