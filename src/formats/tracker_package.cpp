// Tracker frames and configuration messages: decoding and the two parsers.
#include "formats/tracker_package.h"

#include "common/little_endian.h"
#include "formats/frame_reading.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace Tavelin::tracker {

TrackerPackage::TrackerPackage() = default;

bool TrackerPackage::init(const uint8_t* data, size_t available)
{
    const uint16_t count = le::readU16(data + 6);
    const size_t length = kFrameBytes + kRecordBytes * count;
    if (available < length) return false;
    trackerNum_ = count;
    std::memcpy(&timeCode_, data + 16, sizeof timeCode_);
    records_.reserve(records_.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = data + kRecordsAt + kRecordBytes * i;
        const int32_t id = le::readI32(record);
        // Ids usually come in ascending order: then each record goes at the end. A later
        // record with an id already held overwrites it. The record is decoded where it
        // stays: one assembled from narrow stores and then copied with wide loads would
        // wait on every one of them.
        TrackerData& device = records_.try_emplace(records_.end(), id)->second;
        device.devId = id;
        le::readFloats(record + 4, device.position);
        le::readFloats(record + 32, device.euler);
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
