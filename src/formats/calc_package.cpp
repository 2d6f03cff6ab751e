// Calc frames: decoding, block layouts, item tests, time words and the parser.
#include "formats/calc_package.h"

#include "formats/bvh_time_code.h"
#include "formats/frame_reading.h"
#include "common/little_endian.h"

#include <cstring>
#include <utility>

namespace Tavelin {
namespace calc {

namespace {

using le::readF32;
using le::readU16;
using le::readU32;

// Bits count from the least significant, so bit 7 is 0x80.
bool isSet(uint8_t flags, unsigned bit)
{
    return (flags >> bit) & 1u;
}

// One item of a block layout: the header bit that announces it, its size, and where its
// offset is recorded (null for items nobody reads).
struct LayoutItem {
    unsigned bit;
    uint64_t bytes;
    // Points into the caller's ItemOffsets. walkLayout writes it only for set bits, so absent
    // items keep the empty value they started with.
    std::optional<uint64_t>* offset;
};

// Present items are packed in array order with no padding, and the total is the block size. For
// example, QDA flags 0x06 (bits 1 and 2) put sensor posture at 0 and angular velocity at 16,
// giving a 28-byte block.
template <size_t N>
uint64_t walkLayout(uint8_t item_flags, const LayoutItem (&items)[N])
{
    uint64_t position = 0;
    for (const LayoutItem& item : items) {
        if (!isSet(item_flags, item.bit)) continue;
        if (item.offset) *item.offset = position;
        position += item.bytes;
    }
    return position;
}

} // namespace

uint32_t FrameHeader::frameTimeWord() const
{
    return readU32(frameTime.data());
}

// Each field is read at a fixed offset, so the caller must supply all 64 header bytes. Bytes 56
// and 57 are not read into any field.
FrameHeader FrameHeader::decode(const uint8_t* header)
{
    FrameHeader h;
    h.headerToken = readU16(header + 0);
    h.version = readU32(header + 2);
    h.dataLength = readU32(header + 6);
    h.avatarIndex = readU32(header + 10);
    std::memcpy(h.avatarName.data(), header + 14, kAvatarNameBytes);
    h.frameIndex = readU32(header + 46);
    h.source = readU32(header + 50);
    h.itemFlags = header[54];
    h.timeFlags = header[55];
    std::memcpy(h.frameTime.data(), header + 58, h.frameTime.size());
    h.tailToken = readU16(header + 62);
    return h;
}

// ---- Package ----

Package::Package(const FrameHeader& header) : header_(header)
{
    // Runs in the constructor body, after offsets_ has been default-made with every item empty, so
    // only items the layout finds receive offsets.
    blockSize_ = calcBlockSize(header_, offsets_);
    // name_ has one byte more than the field and stays NUL-terminated.
    std::memcpy(name_.data(), header_.avatarName.data(), kAvatarNameBytes);
}

uint64_t Package::calcBlockSize(const FrameHeader& header, ItemOffsets& offsets)
{
    // The source alone picks the layout; item and time flags are read inside each layout.
    switch (header.source) {
    case kSourceQDA: return calcBlockSizeForQDA(header, offsets);
    case kSourceQDB: return calcBlockSizeForQDB(header, offsets);
    // An unknown source gives block size 0, which makes count() 0 and begin() equal end(), so such
    // frames expose no blocks.
    default: return 0;
    }
}

uint64_t Package::calcBlockSizeForQDA(const FrameHeader& header, ItemOffsets& offsets)
{
    // Bits 0 and 7 take space in the block but their offsets are not recorded. The array order is
    // the byte order inside a block.
    const LayoutItem items[] = {
        {0, 4, nullptr},
        {1, 16, &offsets.sensorPosture},
        {2, 12, &offsets.sensorAngularVelocity},
        {3, 12, &offsets.sensorAcceleration},
        {4, 12, &offsets.bodyPartDisplacementSpeed},
        {5, 12, &offsets.bodyPartPosition},
        {6, 16, &offsets.bodyPartPosture},
        {7, 4, nullptr},
    };
    return walkLayout(header.itemFlags, items);
}

uint64_t Package::calcBlockSizeForQDB(const FrameHeader& header, ItemOffsets& offsets)
{
    const LayoutItem items[] = {
        {0, 4, nullptr},
        {1, 4, &offsets.sensorId},
        {2, 4, nullptr},
        {3, 16, &offsets.sensorPosture},
        {4, 12, &offsets.sensorAngularVelocity},
        {5, 12, &offsets.sensorAcceleration},
        {6, 12, &offsets.sensorMagnetism},
        {7, 4, &offsets.sensorTemperature},
    };
    uint64_t size = walkLayout(header.itemFlags, items);
    // One word whichever time flag is set: the flags say how to read it, not how many.
    if (header.timeFlags & (kTimeFlagTimeCode | kTimeFlagPostureTime)) {
        // The time word follows every flagged item, so its offset equals the layout size so far.
        // For example, flags 0x0A (bits 1 and 3) put sensorId at 0, posture at 4 and the time word
        // at 20, in a 24-byte block.
        offsets.blockTime = size;
        size += 4;
    }
    return size;
}

bool Package::init(const void* data, size_t available)
{
    // The check needs the header and the whole data region at hand. On failure data_ stays null,
    // which keeps begin(), end() and timecode() empty.
    if (size() > available) return false;
    data_.reset(new uint8_t[size()]);
    std::memcpy(data_.get(), data, size());
    return true;
}

bool Package::test(TestFlag flag) const
{
    if (fromQDA()) return test_qda(flag);
    if (fromQDB()) return test_qdb(flag);
    return false;
}

bool Package::test_qda(TestFlag flag) const
{
    const uint8_t items = header_.itemFlags;
    const bool times = header_.version >= kV2_0_0_1;
    switch (flag) {
    case TestFlag_BodyPartPosition: return isSet(items, 5);
    case TestFlag_BodyPartDisplacementSpeed: return isSet(items, 4);
    case TestFlag_BodyPartPosture: return isSet(items, 6);
    case TestFlag_SensorPosture: return isSet(items, 1);
    case TestFlag_SensorAngularVelocity: return isSet(items, 2);
    case TestFlag_SensorAcceleration: return isSet(items, 3);
    case TestFlag_TimeCode: return times && (header_.timeFlags & kTimeFlagTimeCode);
    case TestFlag_PostureTime: return times && (header_.timeFlags & kTimeFlagPostureTime);
    default: return false;
    }
}

bool Package::test_qdb(TestFlag flag) const
{
    const uint8_t items = header_.itemFlags;
    // QDB time tests need 2.0.1.0. QDB bits are ordered differently from QDA, so the same TestFlag
    // maps to a different bit per source, and bits 0 and 2 answer the reserved tests.
    const bool times = header_.version >= kV2_0_1_0;
    switch (flag) {
    case TestFlag_SensorPosture: return isSet(items, 3);
    case TestFlag_SensorAngularVelocity: return isSet(items, 4);
    case TestFlag_SensorAcceleration: return isSet(items, 5);
    case TestFlag_Reserved6: return isSet(items, 0);
    case TestFlag_SensorId: return isSet(items, 1);
    case TestFlag_Reserved8: return isSet(items, 2);
    case TestFlag_SensorMagnetism: return isSet(items, 6);
    case TestFlag_SensorTemperature: return isSet(items, 7);
    case TestFlag_TimeCode: return times && (header_.timeFlags & kTimeFlagTimeCode);
    case TestFlag_PostureTime: return times && (header_.timeFlags & kTimeFlagPostureTime);
    default: return false;
    }
}

Package::iterator Package::begin() const
{
    // Both iterators carry this frame pointer, so iterators of different frames never compare
    // equal, even when both block pointers are null.
    return iterator(blocksBegin(), this);
}

Package::iterator Package::end() const
{
    return iterator(blocksEnd(), this);
}

ETVLError Package::timecode(uint32_t* word) const
{
    if (header_.version < kV2_0_1_0) return TVLError_NoData;
    if (header_.source != kSourceQDA) return TVLError_Unsupported;
    // The offset is the host's; a corrupt one must not send the read past the frame.
    const uint64_t offset = uint64_t{header_.frameTime[0]} * header_.frameTime[1];
    // Bytes 58 and 59 multiply in 64 bits. For example, 3 and 8 give offset 24, which passes only
    // when dataLength is at least 28; the read then starts 64 bytes further on, past the header.
    if (!data_ || offset + 4 > header_.dataLength) return TVLError_NoData;
    *word = readU32(data_.get() + kHeaderBytes + offset);
    return TVLError_None;
}

ETVLError Package::getPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond) const
{
    uint32_t word = 0;
    // Any timecode() failure is returned before decoding, so the outputs are written only when the
    // word was found.
    if (const ETVLError error = timecode(&word); error != TVLError_None) return error;
    return bvh::decode_time_code(hour, minute, second, millisecond, word);
}

ETVLError Package::getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                      uint32_t* rate) const
{
    uint32_t word = 0;
    if (const ETVLError error = timecode(&word); error != TVLError_None) return error;
    // The time-code decoder returns NoData for a zero word, so this can still fail after
    // timecode() succeeded.
    return bvh::decode_time_code(hour, minute, second, frame, rate, word);
}

ETVLError Package::getPostureTimeCompat(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                        uint32_t* millisecond) const
{
    if (!test(TestFlag_PostureTime)) return TVLError_NoData;
    return bvh::decode_time_code(hour, minute, second, millisecond, header_.frameTimeWord());
}

ETVLError Package::getPostureTimeCodeCompat(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                            uint32_t* rate) const
{
    if (!test(TestFlag_TimeCode)) return TVLError_NoData;
    return bvh::decode_time_code(hour, minute, second, frame, rate, header_.frameTimeWord());
}

// ---- Package::iterator ----

Package::iterator& Package::iterator::operator++()
{
    // Stops at end(), so a loop that overshoots neither spins nor walks off the copy.
    if (frame_ && block_ && block_ < frame_->blocksEnd()) block_ += frame_->blockSize_;
    return *this;
}

Package::iterator Package::iterator::operator++(int)
{
    // The copy is taken before stepping, so the returned iterator still names the earlier block.
    iterator before = *this;
    ++*this;
    return before;
}

const uint8_t* Package::iterator::item(std::optional<uint64_t> ItemOffsets::*member) const
{
    // A default-made iterator has no frame, and an iterator of an uninitialised frame has a null
    // block; neither reads anything.
    if (!frame_ || !block_) return nullptr;
    const std::optional<uint64_t>& offset = frame_->offsets_.*member;
    // Iterators start at a block boundary and move by whole blocks, so being before
    // blocksEnd() means a whole block lies ahead; end() itself reads nothing.
    if (!offset || block_ >= frame_->blocksEnd()) return nullptr;
    // Offsets are relative to the block start. For example, block 2 of 24-byte blocks with posture
    // at offset 4 reads from blocksBegin() + 52.
    return block_ + *offset;
}

namespace {

// A null item writes nothing and returns false, which is how every float getter reports a missing
// item.
template <size_t N>
bool copyFloats(const uint8_t* item, float* const (&out)[N])
{
    if (!item) return false;
    // Output i gets the little-endian float at item + 4i, so the z of a posture comes from bytes
    // 8..11 of the item.
    for (size_t i = 0; i < N; ++i) *out[i] = readF32(item + 4 * i);
    return true;
}

} // namespace

bool Package::iterator::getSensorModulePosture(float* x, float* y, float* z, float* w) const
{
    return copyFloats(item(&ItemOffsets::sensorPosture), {x, y, z, w});
}

bool Package::iterator::getSensorModuleAngularVelocity(float* x, float* y, float* z) const
{
    return copyFloats(item(&ItemOffsets::sensorAngularVelocity), {x, y, z});
}

bool Package::iterator::getSensorModuleAcceleratedVelocity(float* x, float* y, float* z) const
{
    return copyFloats(item(&ItemOffsets::sensorAcceleration), {x, y, z});
}

bool Package::iterator::getBodyPartPosition(float* x, float* y, float* z) const
{
    return copyFloats(item(&ItemOffsets::bodyPartPosition), {x, y, z});
}

bool Package::iterator::getBodyPartDisplacementSpeed(float* x, float* y, float* z) const
{
    return copyFloats(item(&ItemOffsets::bodyPartDisplacementSpeed), {x, y, z});
}

bool Package::iterator::getBodyPartPosture(float* x, float* y, float* z, float* w) const
{
    return copyFloats(item(&ItemOffsets::bodyPartPosture), {x, y, z, w});
}

bool Package::iterator::getSensorMagnetism(float* x, float* y, float* z) const
{
    return copyFloats(item(&ItemOffsets::sensorMagnetism), {x, y, z});
}

bool Package::iterator::getSensorTemperature(float* celsius) const
{
    return copyFloats(item(&ItemOffsets::sensorTemperature), {celsius});
}

bool Package::iterator::getSensorId(uint32_t* id) const
{
    // The id is read as an unsigned 32-bit word, not as a float like the other items.
    const uint8_t* at = item(&ItemOffsets::sensorId);
    if (!at) return false;
    *id = readU32(at);
    return true;
}

ETVLError Package::iterator::getPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                            uint32_t* millisecond) const
{
    const uint8_t* at = item(&ItemOffsets::blockTime);
    // Only the QDB layout sets blockTime, so on a QDA frame this always returns NoData.
    if (!at) return TVLError_NoData;
    return bvh::decode_time_code(hour, minute, second, millisecond, readU32(at));
}

ETVLError Package::iterator::getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                                uint32_t* rate) const
{
    const uint8_t* at = item(&ItemOffsets::blockTime);
    if (!at) return TVLError_NoData;
    return bvh::decode_time_code(hour, minute, second, frame, rate, readU32(at));
}

// ---- Parser ----

Parser::Parser(Callback callback) : callback_(std::move(callback)) {}

uint32_t Parser::parseWithoutCache(const uint8_t* data, size_t size)
{
    // At 64 bytes or fewer the parser still waits, so a frame is examined only once at least one
    // byte past the header has arrived.
    if (size <= kHeaderBytes) return kWaitForMore;
    const FrameHeader header = FrameHeader::decode(data);
    // Both tokens are checked before the length is trusted. A mismatch skips one byte, so the
    // caller retries at the next byte as a possible header start.
    if (header.headerToken != kHeaderToken || header.tailToken != kTailToken) return kSkipOneByte;

    // A corrupt length would otherwise make the stream wait for bytes that never come.
    const uint64_t length = kHeaderBytes + uint64_t{header.dataLength};
    if (length > kMaxFrameBytes) return kSkipOneByte;
    // Old frames are dropped whole, but only once they are whole: consuming more bytes
    // than are at hand would leave their tail to be read as new frames.
    if (size < length) return kWaitForMore;
    // Dropped frames are consumed without building a Package.
    if (header.version < kV2_0_0_0) return static_cast<uint32_t>(length);

    // init copies exactly length bytes. It cannot fail here, because size >= length was checked
    // above.
    auto package = std::make_shared<Package>(header);
    if (!package->init(data, size)) return kWaitForMore;
    // The frame goes to the callback as a shared const. Without a callback it is still built and
    // its bytes are still consumed.
    if (callback_) callback_(std::move(package));
    return static_cast<uint32_t>(length);
}

} // namespace calc
} // namespace Tavelin
