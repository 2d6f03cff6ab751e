// Tracker frames and configuration messages: decoding and the two parsers.
#include "formats/tracker_package.h"

#include "common/little_endian.h"
#include "formats/frame_reading.h"

#include <cmath>
#include <cstring>

namespace Tavelin::tracker {

bool TrackerPackage::init(const uint8_t* data, size_t available)
{
    const uint16_t count = le::readU16(data + 6);
    const size_t length = kFrameBytes + kRecordBytes * count;
    if (available < length) return false;
    trackerNum_ = count;
    std::memcpy(&timeCode_, data + 16, sizeof timeCode_);
    records_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = data + kRecordsAt + kRecordBytes * i;
        TrackerData device;
        device.devId = le::readI32(record);
        for (size_t k = 0; k < 3; ++k) {
            device.position[k] = le::readF32(record + 4 + 4 * k);
            device.euler[k] = le::readF32(record + 32 + 4 * k);
        }
        // Ids usually come in ascending order: then each record goes at the end.
        records_.insert_or_assign(records_.end(), device.devId, device);
    }
    length_ = length;
    return true;
}

uint32_t TrackerPackage::timeWord() const
{
    // A double from the network: converting one that is not finite or beyond the 64-bit
    // range to an integer is undefined, so such a time reads as none.
    if (!(std::fabs(timeCode_) < 9.2e18)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(timeCode_)));
}

const TrackerDataMap& MessagePackage::trackerDatas() const
{
    static const TrackerDataMap kNone;
    return kNone;
}

uint32_t TrackerPackageParser::parse(const uint8_t* data, size_t size)
{
    if (size <= kFrameBytes) return kWaitForMore;
    if (le::readU16(data) != kHeaderToken || le::readU16(data + 32) != kTailToken) return kSkipOneByte;
    auto frame = std::make_shared<TrackerPackage>();
    if (!frame->init(data, size)) return kWaitForMore;
    const auto length = static_cast<uint32_t>(frame->length());
    if (callback_) callback_(std::move(frame));
    return length;
}

void ConfigPackageParser::parse(nlohmann::json& message)
{
    auto taken = std::make_shared<const nlohmann::json>(std::move(message));
    message = nlohmann::json();
    if (callback_) callback_(std::make_shared<const MessagePackage>(std::move(taken)));
}

} // namespace Tavelin::tracker
