// Unpacking hub frames into one package per section.
#include "formats/ondra_package.h"

#include "common/little_endian.h"
#include "formats/frame_reading.h"

#include <algorithm>

namespace Tavelin::ondra {
namespace {

// Item records from their bytes; `bytes` is the item's size on the wire.
template <class Item>
Item readItem(const uint8_t* p, size_t bytes);

template <>
IMUDataItem_V1 readItem(const uint8_t* p, size_t)
{
    IMUDataItem_V1 item;
    item.id = le::readU32(p);
    le::readFloats(p + 4, item.angularVelocity);
    le::readFloats(p + 16, item.acceleration);
    le::readFloats(p + 28, item.posture);
    return item;
}

template <>
RigidBodyDataItem_V1 readItem(const uint8_t* p, size_t)
{
    RigidBodyDataItem_V1 item;
    item.id = le::readU32(p);
    le::readFloats(p + 4, item.position);
    le::readFloats(p + 16, item.axisAngle);
    le::readFloats(p + 32, item.rotation);
    return item;
}

template <>
MarkerDataItem_V1 readItem(const uint8_t* p, size_t)
{
    MarkerDataItem_V1 item;
    item.id = le::readU32(p);
    le::readFloats(p + 4, item.position);
    return item;
}

template <>
TrackerDataItem_V2 readItem(const uint8_t* p, size_t bytes)
{
    TrackerDataItem_V2 item;
    item.id = le::readU32(p);
    le::readFloats(p + 4, item.position);
    le::readFloats(p + 16, item.rotation);
    item.status = bytes >= TrackerDataItem_V2::kBytes ? le::readI32(p + 32) : 0;
    return item;
}

// The size of one item of a section, or 0 for a type that names no kind.
size_t itemBytes(uint8_t type, uint8_t layoutA, uint8_t layoutB)
{
    switch (static_cast<SectionType>(type)) {
    case SectionType::Imu: return IMUDataItem_V1::kBytes;
    case SectionType::RigidBody: return RigidBodyDataItem_V1::kBytes;
    case SectionType::Marker: return MarkerDataItem_V1::kBytes;
    case SectionType::Pwr:
        return layoutA == 2 && layoutB == 1 ? TrackerDataItem_V2::kBytes : TrackerDataItem_V2::kShortBytes;
    }
    return 0;
}

} // namespace

template <class Item, uint32_t Key>
ItemPackage<Item, Key>::ItemPackage(uint64_t timestamp, std::vector<Item> items)
    : timestamp_(timestamp), items_(std::move(items))
{
    // One item per id, the last one sent winning. Hosts send ids in ascending order, so
    // first look whether there is anything to do.
    const auto unordered = std::adjacent_find(items_.begin(), items_.end(),
                                              [](const Item& a, const Item& b) { return a.id >= b.id; });
    if (unordered == items_.end()) return;
    // Sort keeping arrival order among equal ids, then keep the last of each run.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
    auto kept = items_.begin();
    for (auto run = items_.begin(); run != items_.end();) {
        auto next = std::find_if(run, items_.end(), [&](const Item& item) { return item.id != run->id; });
        *kept++ = *(next - 1);
        run = next;
    }
    items_.erase(kept, items_.end());
}

template <class Item, uint32_t Key>
const Item* ItemPackage<Item, Key>::find(uint32_t id) const
{
    auto it = std::lower_bound(items_.begin(), items_.end(), id, [](const Item& item, uint32_t wanted) {
        return item.id < wanted;
    });
    return it != items_.end() && it->id == id ? &*it : nullptr;
}

template class ItemPackage<IMUDataItem_V1, 0x77FF0000>;
template class ItemPackage<MarkerDataItem_V1, 0x77FF0001>;
template class ItemPackage<TrackerDataItem_V2, 0x77FF0002>;
template class ItemPackage<RigidBodyDataItem_V1, 0x77FF0003>;

Parser::Parser(Callback<ImuPackage> imu, Callback<RigidbodyPackage> rigidBodies, Callback<TrackerPackage> pwr,
               Callback<MarkerPackage> markers)
    : imu_(std::move(imu)), rigidBodies_(std::move(rigidBodies)), pwr_(std::move(pwr)), markers_(std::move(markers))
{
}

template <class Package>
void Parser::deliver(const Callback<Package>& callback, uint64_t timestamp, const uint8_t* items, uint32_t count,
                     size_t bytes) const
{
    if (!callback) return;
    using Item = typename Package::item_type;
    std::vector<Item> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) read.push_back(readItem<Item>(items + size_t{i} * bytes, bytes));
    callback(std::make_shared<const Package>(timestamp, std::move(read)));
}

uint32_t Parser::unpack(const uint8_t* data, size_t size) const
{
    if (size < kHeaderBytes) return kWaitForMore;
    if (le::readU16(data) != kStartToken || le::readU16(data + 30) != kEndToken) return kSkipOneByte;
    const uint32_t payload = le::readU32(data + 14);
    if (payload > kMaxFrameBytes - kHeaderBytes) return kSkipOneByte;
    const size_t frameEnd = kHeaderBytes + payload;
    if (frameEnd > size) return kWaitForMore;

    const uint64_t timestamp = le::readU64(data + 6);
    size_t cursor = kHeaderBytes;
    while (frameEnd - cursor >= kSectionHeaderBytes) {
        const uint8_t* section = data + cursor;
        const uint8_t type = section[0];
        const size_t bytes = itemBytes(type, section[3], section[4]);
        if (bytes == 0 || le::readU16(section + 5) != kSectionMarker) break;
        const uint32_t count = le::readU32(section + 7);
        // Both factors are small enough that the product cannot overflow 64 bits.
        const uint64_t length = kSectionHeaderBytes + uint64_t{count} * bytes;
        if (length > frameEnd - cursor) break;
        const uint8_t* items = section + kSectionHeaderBytes;
        switch (static_cast<SectionType>(type)) {
        case SectionType::Imu: deliver(imu_, timestamp, items, count, bytes); break;
        case SectionType::RigidBody: deliver(rigidBodies_, timestamp, items, count, bytes); break;
        case SectionType::Marker: deliver(markers_, timestamp, items, count, bytes); break;
        case SectionType::Pwr: deliver(pwr_, timestamp, items, count, bytes); break;
        }
        cursor += static_cast<size_t>(length);
    }
    return static_cast<uint32_t>(frameEnd);
}

} // namespace Tavelin::ondra
