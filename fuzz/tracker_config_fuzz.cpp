// Fuzzes the tracker's configuration message, the host's device list: the input is JSON
// text; what parses goes through the configuration parser to a tracker, followed by a
// tracker frame that carries every id from 0 to 3. Traps when the parser leaves the
// message it took, when the tracker lists a name that was not a "name" text of the
// message or more names than the message has entries, or when its list and its count
// disagree.
#include "entities/tvl_tracker.h"
#include "formats/tracker_package.h"

#include "fuzz_checks.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>

using namespace Tavelin;
using Tavelin::fuzz::check;

namespace {

// The names the message offers, whatever their ids.
std::set<std::string> offeredNames(const nlohmann::json& message)
{
    std::set<std::string> names;
    if (!message.is_object() || !message.contains("devices") || !message["devices"].is_array()) return names;
    for (const nlohmann::json& device : message["devices"])
        if (device.is_object() && device.contains("name") && device["name"].is_string())
            names.insert(device["name"].get<std::string>());
    return names;
}

size_t entries(const nlohmann::json& message)
{
    if (!message.is_object() || !message.contains("devices") || !message["devices"].is_array()) return 0;
    return message["devices"].size();
}

std::shared_ptr<const tracker::TrackerPackage> framedIds0To3()
{
    std::vector<uint8_t> bytes(tracker::kFrameBytes + 4 * tracker::kRecordBytes, 0);
    bytes[0] = 0xFF, bytes[1] = 0xAA, bytes[6] = 4, bytes[32] = 0xFF, bytes[33] = 0xBB;
    for (uint8_t id = 0; id < 4; ++id) bytes[tracker::kRecordsAt + tracker::kRecordBytes * id] = id;
    auto frame = std::make_shared<tracker::TrackerPackage>();
    check(frame->init(bytes.data(), bytes.size()));
    return frame;
}

// The tracker's list: names all offered, no more than the message's entries,
// each one answering (with data or without).
void checkListed(const CTVLTracker& tracker, const std::set<std::string>& offered, size_t entryCount)
{
    int32_t count = -1;
    check(tracker.getDeviceCount(&count) == TVLError_None);
    check(count >= 0 && static_cast<size_t>(count) <= entryCount);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        check(tracker.getDeviceName(i, &name) == TVLError_None && name != nullptr);
        check(offered.count(name) == 1);
        float e[3];
        const ETVLError result = tracker.getEulerAngles(&e[0], &e[1], &e[2], name);
        check(result == TVLError_None || result == TVLError_NoData);
    }
    const char* name = nullptr;
    check(tracker.getDeviceName(count, &name) == TVLError_NoData);
    check(tracker.getDeviceName(-1, &name) == TVLError_NoData);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nlohmann::json message = nlohmann::json::parse(data, data + size, nullptr, false);
    if (message.is_discarded()) return 0;
    const std::set<std::string> offered = offeredNames(message);
    const size_t entryCount = entries(message);

    CTVLTracker tracker{std::weak_ptr<zozud::MessageSender>()};
    std::shared_ptr<const tracker::MessagePackage> wrapped;
    tracker::ConfigPackageParser parser([&](std::shared_ptr<const tracker::MessagePackage> package) {
        wrapped = std::move(package);
    });
    parser.parse(message);
    check(message.is_null());
    check(wrapped != nullptr && wrapped->trackerDatas().empty() && wrapped->message() != nullptr);

    tracker(wrapped);
    checkListed(tracker, offered, entryCount);
    static const auto kFrame = framedIds0To3();
    tracker(kFrame);
    checkListed(tracker, offered, entryCount);
    return 0;
}
