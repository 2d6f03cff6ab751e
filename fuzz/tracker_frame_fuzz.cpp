// Fuzzes the tracker frame reader alone: the input is a stream of bytes cut into frames as
// the stream reader would. Every frame read goes to a tracker that lists eight devices
// (ids 0 to 7) and is read back by name. Traps when the reader answers beyond its input,
// when a frame's length is not 40 + 44 * its record count or differs from the bytes
// consumed, when it holds more records than it announced, or when a listed device's
// angles read back differ from its record.
#include "entities/tvl_tracker.h"
#include "formats/tracker_package.h"

#include "fuzz_checks.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>

using namespace Tavelin;
using Tavelin::fuzz::check;

namespace {

constexpr int32_t kListedDevices = 8;

std::string deviceName(int32_t id) { return "device" + std::to_string(id); }

std::shared_ptr<const tracker::MessagePackage> deviceList()
{
    nlohmann::json devices = nlohmann::json::array();
    for (int32_t id = 0; id < kListedDevices; ++id) devices.push_back({{"devId", id}, {"name", deviceName(id)}});
    return std::make_shared<const tracker::MessagePackage>(
        std::make_shared<const nlohmann::json>(nlohmann::json{{"devices", devices}}));
}

void readFrame(const tracker::TrackerPackage& frame)
{
    check(frame.length() == tracker::kFrameBytes + tracker::kRecordBytes * frame.trackerNum());
    check(frame.trackerDatas().size() <= frame.trackerNum());
    frame.timeWord();

    static const auto kDevices = deviceList();
    CTVLTracker tracker{std::weak_ptr<zozud::MessageSender>()};
    tracker(kDevices);
    tracker(std::make_shared<const tracker::TrackerPackage>(frame));
    int32_t count = -1;
    check(tracker.getDeviceCount(&count) == TVLError_None);
    check(count >= 0 && count <= kListedDevices);
    const char* name = nullptr;
    check(tracker.getDeviceName(count, &name) == TVLError_NoData);
    for (int32_t id = 0; id < kListedDevices; ++id) {
        float e[3] = {-1, -1, -1};
        const auto record = frame.trackerDatas().find(id);
        const ETVLError result = tracker.getEulerAngles(&e[0], &e[1], &e[2], deviceName(id).c_str());
        if (record == frame.trackerDatas().end()) {
            check(result == TVLError_NoData);
        } else {
            check(result == TVLError_None);
            check(std::memcmp(e, record->second.euler.data(), sizeof e) == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<const tracker::TrackerPackage> delivered;
    size_t deliveries = 0;
    tracker::TrackerPackageParser parser([&](std::shared_ptr<const tracker::TrackerPackage> frame) {
        check(frame != nullptr);
        delivered = std::move(frame);
        ++deliveries;
    });
    fuzz::walkFrames(
        data, size, tracker::kFrameBytes,
        [&](const uint8_t* bytes, size_t length) {
            const size_t before = deliveries;
            const uint32_t consumed = parser.parse(bytes, length);
            if (consumed > kSkipOneByte)
                check(deliveries == before + 1 && delivered->length() == consumed);
            else
                check(deliveries == before);
            return consumed;
        },
        [&](const uint8_t*, size_t) { readFrame(*delivered); });
    return 0;
}
