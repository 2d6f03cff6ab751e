// Tracked devices on the stream: the binary tracker frame with the pose of every device
// for one instant, the configuration message that names the devices, the frame objects
// of both, and their parsers.
//
// Tracker frame (little-endian; 40 + 44 * N bytes): token 0xAAFF at 0, the record count
// N at 6, the time at 16 (a double whose integer part holds a packed time word), token
// 0xBBFF at 32, then N records of 44 bytes from offset 36: device id (int32), position
// (3 floats), 16 unread bytes, Euler angles (3 floats, degrees, channel order).
#pragma once

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Tavelin::tracker {

inline constexpr uint16_t kHeaderToken = 0xAAFF;
inline constexpr uint16_t kTailToken = 0xBBFF;
inline constexpr size_t kFrameBytes = 40;  // without records
inline constexpr size_t kRecordBytes = 44;
inline constexpr size_t kRecordsAt = 36;

// Any thread; a value type. One device record.
struct TrackerData {
    int32_t devId = 0;
    std::array<float, 3> position{};
    std::array<float, 3> euler{};
};

// The records of a frame by device id, ordered. Kept in one sorted array, inside the
// frame object for up to eight devices: a frame's records arrive in one piece and are
// only looked up afterwards.
using TrackerDataMap =
    boost::container::flat_map<int32_t, TrackerData, std::less<int32_t>,
                               boost::container::small_vector<std::pair<int32_t, TrackerData>, 8>>;

// Made on the network thread, then immutable and shared by the cache and the tracker.
// What both kinds of tracker input answer.
class TrackerBase {
public:
    virtual ~TrackerBase() = default;
    virtual uint16_t trackerNum() const = 0;
    // The records by device id; a later record with the same id replaces an earlier one.
    virtual const TrackerDataMap& trackerDatas() const = 0;
    // The frame's time: the double as streamed; 0 for none.
    virtual double timeCode() const = 0;
};

// One binary tracker frame, decoded once.
class TrackerPackage final : public TrackerBase {
public:
    // Provided, not implicit: value-initialising the frame (as make_shared does) would
    // otherwise clear the room for its records first, which cost more than decoding them.
    TrackerPackage();

    // Decodes the frame at `data`; false, decoding nothing, when fewer than its
    // 40 + 44 * N bytes are `available`.
    bool init(const uint8_t* data, size_t available);

    uint16_t trackerNum() const override { return trackerNum_; }
    const TrackerDataMap& trackerDatas() const override { return records_; }
    double timeCode() const override { return timeCode_; }
    // 40 + 44 * N once decoded; 0 before.
    size_t length() const { return length_; }
    // The packed time word the time carries: its integer part, truncated, low 32 bits;
    // 0 for a time that is not a finite number within the 64-bit range.
    uint32_t timeWord() const;

private:
    uint16_t trackerNum_ = 0;
    double timeCode_ = 0;
    size_t length_ = 0;
    TrackerDataMap records_;
};

// A configuration message: the host's list of devices by name, as parsed JSON.
class MessagePackage final : public TrackerBase {
public:
    explicit MessagePackage(std::shared_ptr<const nlohmann::json> message) : message_(std::move(message)) {}

    uint16_t trackerNum() const override { return 0; }
    const TrackerDataMap& trackerDatas() const override;
    double timeCode() const override { return 0; }
    const std::shared_ptr<const nlohmann::json>& message() const { return message_; }

private:
    std::shared_ptr<const nlohmann::json> message_;
};

// Network thread only; owned by the application. Cuts tracker frames out of the stream.
class TrackerPackageParser {
public:
    using Callback = std::function<void(std::shared_ptr<const TrackerPackage>)>;
    explicit TrackerPackageParser(Callback callback) : callback_(std::move(callback)) {}

    // Answers as every frame reader does (formats/frame_reading.h): kWaitForMore with 40
    // bytes or fewer or an incomplete frame, kSkipOneByte for bad tokens, else the frame's
    // length after handing it to the callback.
    uint32_t parse(const uint8_t* data, size_t size);

private:
    Callback callback_;
};

// Network thread only; owned by the application. Wraps configuration messages.
class ConfigPackageParser {
public:
    using Callback = std::function<void(std::shared_ptr<const MessagePackage>)>;
    explicit ConfigPackageParser(Callback callback) : callback_(std::move(callback)) {}

    // Takes the value out of `message` (leaving it empty) and hands it on.
    void parse(nlohmann::json& message);

private:
    Callback callback_;
};

} // namespace Tavelin::tracker
