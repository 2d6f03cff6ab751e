// Hub frames: the raw output of an optical and inertial tracking hub forwarded by the
// host, one section per kind of item it reports (inertial sensor modules, rigid bodies,
// single markers, tracked "PWR" devices), the packages made from them, and their parser.
// Every value is kept exactly as sent: nothing about hub data is converted anywhere.
//
// Frame (little-endian): a 32-byte header (token 0xDCDF at 0, timestamp uint64 at 6,
// payload length uint32 at 14, token 0xECDF at 30), then sections back to back. A
// section is an 11-byte header (type at 0, layout bytes at 3 and 4, marker 0x9E9E at 5,
// item count uint32 at 7) followed by its items; each item starts with its uint32 id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace Tavelin::ondra {

inline constexpr uint16_t kStartToken = 0xDCDF;
inline constexpr uint16_t kEndToken = 0xECDF;
inline constexpr uint16_t kSectionMarker = 0x9E9E;
inline constexpr size_t kHeaderBytes = 32;
inline constexpr size_t kSectionHeaderBytes = 11;

// Section types as the frame names them.
enum class SectionType : uint8_t { Imu = 1, RigidBody = 2, Marker = 4, Pwr = 8 };

// The item records, one per kind. Quaternions keep the stream's order: w, then x, y, z.
struct IMUDataItem_V1 {
    static constexpr size_t kBytes = 44;
    uint32_t id = 0;
    std::array<float, 3> angularVelocity{};
    std::array<float, 3> acceleration{};
    std::array<float, 4> posture{}; // w, x, y, z
};

struct RigidBodyDataItem_V1 {
    static constexpr size_t kBytes = 48;
    uint32_t id = 0;
    std::array<float, 3> position{};
    std::array<float, 4> axisAngle{}; // four values, in the order sent
    std::array<float, 4> rotation{};  // w, x, y, z
};

struct MarkerDataItem_V1 {
    static constexpr size_t kBytes = 16;
    uint32_t id = 0;
    std::array<float, 3> position{};
};

// A PWR device. Sent in a 36-byte layout (layout bytes 2 and 1) or a 32-byte one
// without the status, which reads as 0.
struct TrackerDataItem_V2 {
    static constexpr size_t kBytes = 36;
    static constexpr size_t kShortBytes = 32;
    uint32_t id = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{}; // w, x, y, z
    int32_t status = 0;
};

// What every hub package answers, whatever its kind. Made on the network thread, then
// immutable and shared by the cache and the hub's bus.
class RevadCacheNecessary {
public:
    virtual ~RevadCacheNecessary() = default;
    // The cache key of the kind.
    virtual uint32_t avatarIndex() const = 0;
    // The number of distinct ids held.
    virtual uint64_t numberOfEntites() const = 0;
};

// The items of a package, in ascending id order: a read-only view of the package's
// own storage.
template <class Item>
class ItemList {
public:
    ItemList(const Item* items, size_t count) : items_(items), count_(count) {}
    const Item* begin() const { return items_; }
    const Item* end() const { return items_ + count_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Item& operator[](size_t index) const { return items_[index]; }

private:
    const Item* items_;
    size_t count_;
};

// The items of one section, one per id, in ascending id order (a later item with an id
// already seen replaces the earlier one), with the frame's timestamp.
template <class Item, uint32_t Key>
class ItemPackage final : public RevadCacheNecessary {
public:
    using item_type = Item;
    static constexpr uint32_t kKey = Key;
    static_assert(std::is_trivially_copyable_v<Item> && std::is_trivially_destructible_v<Item>,
                  "items are plain records decoded in place");

    ItemPackage(uint64_t timestamp, std::vector<Item> items);
    // An empty package; see decode().
    explicit ItemPackage(uint64_t timestamp) : timestamp_(timestamp) {}
    ItemPackage(const ItemPackage&) = delete;
    ItemPackage& operator=(const ItemPackage&) = delete;

    // The package of `count` items of `itemBytes` bytes each at `items` (which the
    // caller has checked lie in the frame): the object and its items take one allocation.
    static std::shared_ptr<const ItemPackage> decode(uint64_t timestamp, const uint8_t* items, uint32_t count,
                                                     size_t itemBytes);

    uint32_t avatarIndex() const override { return Key; }
    uint64_t numberOfEntites() const override { return count_; }
    uint64_t timestamp() const { return timestamp_; }
    ItemList<Item> items() const { return {items_, count_}; }
    // The item with `id`, or null.
    const Item* find(uint32_t id) const;

private:
    // Leaves one item per id, the last one sent.
    void keepLastOfEachId();

    uint64_t timestamp_;
    std::vector<Item> owned_; // the items when the package was made from a list
    Item* items_ = nullptr;   // in owned_ or right after the package's own block
    size_t count_ = 0;
};

using ImuPackage = ItemPackage<IMUDataItem_V1, 0x77FF0000>;
using MarkerPackage = ItemPackage<MarkerDataItem_V1, 0x77FF0001>;
using TrackerPackage = ItemPackage<TrackerDataItem_V2, 0x77FF0002>;
using RigidbodyPackage = ItemPackage<RigidBodyDataItem_V1, 0x77FF0003>;

// Network thread (one parser per application); keeps no state between frames.
class Parser {
public:
    template <class Package>
    using Callback = std::function<void(std::shared_ptr<const Package>)>;

    // One callback per kind, any of which may be empty: sections of a kind without one
    // are skipped unread.
    Parser(Callback<ImuPackage> imu, Callback<RigidbodyPackage> rigidBodies, Callback<TrackerPackage> pwr,
           Callback<MarkerPackage> markers);

    // One hub frame at the front of `data`; answers as every frame reader does
    // (formats/frame_reading.h). The frame's payload length bounds its sections: a
    // section of an unknown type, with a wrong marker or running past the frame ends the
    // frame's reading, and the whole frame is consumed. One package per section read.
    uint32_t unpack(const uint8_t* data, size_t size) const;

private:
    template <class Package>
    void deliver(const Callback<Package>& callback, uint64_t timestamp, const uint8_t* items, uint32_t count,
                 size_t itemBytes) const;

    Callback<ImuPackage> imu_;
    Callback<RigidbodyPackage> rigidBodies_;
    Callback<TrackerPackage> pwr_;
    Callback<MarkerPackage> markers_;
};

} // namespace Tavelin::ondra
