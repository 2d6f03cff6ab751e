// Unpacking hub frames into one package per section.
#include "formats/ondra_package.h"

#include "common/little_endian.h"
#include "formats/frame_reading.h"
#include "formats/trailing_bytes.h"

#include <algorithm>
#include <new>

namespace Tavelin::ondra {
namespace {

// Item records from their bytes; `bytes` is the item's size on the wire.
template <class Item>
Item readItem(const uint8_t* p, size_t bytes);

// The offsets follow the field sizes: a 4-byte id, then three floats at 4, three at 16 and four at
// 28, ending at 44, the item's size.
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

// Three position floats end at 16, four axis-angle values end at 32 and four rotation values end
// at 48.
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
    // A 32-byte short item ends right after the rotation, so the status is read only when the item
    // has its full 36 bytes.
    item.status = bytes >= TrackerDataItem_V2::kBytes ? le::readI32(p + 32) : 0;
    return item;
}

// The size of one item of a section, or 0 for a type that names no kind.
size_t itemBytes(uint8_t type, uint8_t layoutA, uint8_t layoutB)
{
    // A type byte that matches no enumerator, such as 3, takes no case and falls through to 0.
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

// The initializers rely on owned_ being declared before items_ and count_. Shrinking with resize
// does not reallocate, so items_ stays valid while the duplicates are trimmed off.
template <class Item, uint32_t Key>
ItemPackage<Item, Key>::ItemPackage(uint64_t timestamp, std::vector<Item> items)
    : timestamp_(timestamp), owned_(std::move(items)), items_(owned_.data()), count_(owned_.size())
{
    keepLastOfEachId();
    owned_.resize(count_);
}

template <class Item, uint32_t Key>
std::shared_ptr<const ItemPackage<Item, Key>> ItemPackage<Item, Key>::decode(uint64_t timestamp, const uint8_t* items,
                                                                           uint32_t count, size_t itemBytes)
{
    uint8_t* storage = nullptr;
    // The package is built with the timestamp-only constructor, so owned_ stays empty, and storage
    // receives the room for count items.
    auto package = std::allocate_shared<ItemPackage>(TrailingBytes<ItemPackage>(uint64_t{count} * sizeof(Item), &storage),
                                                     timestamp);
    auto* placed = reinterpret_cast<Item*>(storage);
    // Items are stepped by their size on the wire, not by sizeof(Item): the third 36-byte tracker
    // starts at offset 72.
    for (uint32_t i = 0; i < count; ++i) new (placed + i) Item(readItem<Item>(items + size_t{i} * itemBytes, itemBytes));
    package->items_ = placed;
    package->count_ = count;
    package->keepLastOfEachId();
    return package;
}

template <class Item, uint32_t Key>
void ItemPackage<Item, Key>::keepLastOfEachId()
{
    // Hosts send ids in ascending order, so first look whether there is anything to do.
    Item* const first = items_;
    Item* const last = items_ + count_;
    // This finds the first pair that is not strictly ascending. Ids 1, 3, 7 return at once, while
    // 1, 3, 3 stop at the two 3s.
    const auto unordered = std::adjacent_find(first, last, [](const Item& a, const Item& b) { return a.id >= b.id; });
    if (unordered == last) return;
    // Sort keeping arrival order among equal ids, then keep the last of each run.
    std::stable_sort(first, last, [](const Item& a, const Item& b) { return a.id < b.id; });
    Item* kept = first;
    // Ids arriving as 5, 2, 5 sort stably to 2, 5, 5, keeping the 5s in arrival order. The runs
    // are 2 and the two 5s, so 2 and the later 5 are kept. Writing at kept is fine because it
    // never passes run.
    for (Item* run = first; run != last;) {
        Item* next = std::find_if(run, last, [&](const Item& item) { return item.id != run->id; });
        *kept++ = *(next - 1);
        run = next;
    }
    count_ = static_cast<size_t>(kept - first);
}

template <class Item, uint32_t Key>
const Item* ItemPackage<Item, Key>::find(uint32_t id) const
{
    // The binary search works because keepLastOfEachId left the ids ascending and unique.
    const Item* const end = items_ + count_;
    const Item* it = std::lower_bound(static_cast<const Item*>(items_), end, id, [](const Item& item, uint32_t wanted) {
        return item.id < wanted;
    });
    return it != end && it->id == id ? it : nullptr;
}

// The member definitions exist only in this file, so these four kinds are the ones usable
// elsewhere.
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
    // No package is built without a callback, so that section's items are never decoded.
    if (!callback) return;
    callback(Package::decode(timestamp, items, count, bytes));
}

uint32_t Parser::unpack(const uint8_t* data, size_t size) const
{
    if (size < kHeaderBytes) return kWaitForMore;
    if (le::readU16(data) != kStartToken || le::readU16(data + 30) != kEndToken) return kSkipOneByte;
    const uint32_t payload = le::readU32(data + 14);
    // Comparing against the limit minus the header avoids overflowing payload plus 32. The frame
    // therefore never exceeds kMaxFrameBytes, which also keeps the final cast exact.
    if (payload > kMaxFrameBytes - kHeaderBytes) return kSkipOneByte;
    const size_t frameEnd = kHeaderBytes + payload;
    if (frameEnd > size) return kWaitForMore;

    const uint64_t timestamp = le::readU64(data + 6);
    size_t cursor = kHeaderBytes;
    // Testing the bytes left, rather than cursor plus 11, cannot overflow; fewer than 11 trailing
    // bytes are passed over.
    while (frameEnd - cursor >= kSectionHeaderBytes) {
        const uint8_t* section = data + cursor;
        const uint8_t type = section[0];
        const size_t bytes = itemBytes(type, section[3], section[4]);
        if (bytes == 0 || le::readU16(section + 5) != kSectionMarker) break;
        const uint32_t count = le::readU32(section + 7);
        // Both factors are small enough that the product cannot overflow 64 bits.
        const uint64_t length = kSectionHeaderBytes + uint64_t{count} * bytes;
        // Three 36-byte trackers make 11 + 108 = 119 bytes. A section that runs past the frame's
        // end stops the reading, while earlier sections have already been delivered.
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
    // The whole frame is consumed even when its sections stopped early.
    return static_cast<uint32_t>(frameEnd);
}

} // namespace Tavelin::ondra
