// Skeleton (BVH) frames: decoding, size rules, frame objects and the parser.
#include "formats/bvh.h"

#include "formats/frame_reading.h"
#include "formats/trailing_bytes.h"
#include "common/little_endian.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Tavelin {
namespace bvh {

namespace {

using le::readFloats;
using le::readI32;
using le::readU16;
using le::readU32;

// Offsets inside a version-2 frame, all counted from its first byte. N is dataCount,
// R, A and B the section counts.
uint64_t rigidBodyCountAt(uint64_t n) { return kHeaderBytes + 4 * n; }
uint64_t groundablePointCountAt(uint64_t n, uint64_t r) { return rigidBodyCountAt(n) + 4 + RigidBodyData::kBytes * r; }
uint64_t groundingBoneCountAt(uint64_t n, uint64_t r, uint64_t a)
{
    return groundablePointCountAt(n, r) + 4 + GroundablePoint::kBytes * a;
}

bool groundingDeclared(const BVH_PIPE_DATA_FRAME_EX& header)
{
    return header.version >= kV2_1_0_4 && (header.frameFlags & kFlagHasGrounding) != 0;
}

// The verdict on a frame of which at least `needed` bytes are known to be part; nullopt
// when all of them are at hand and the walk can go on.
std::optional<FrameSize> shortOf(uint64_t needed, size_t size)
{
    if (needed > kMaxFrameBytes) return FrameSize{FrameSize::Status::Oversized, needed};
    if (size < needed) return FrameSize{FrameSize::Status::Incomplete, needed};
    return std::nullopt;
}

// Decoding writes straight into the destination: a frame object decodes into its own
// member, and copying a freshly decoded temporary would reload narrow stores as wide ones.
void decodeInto(BVH_PIPE_DATA_FRAME& h, const uint8_t* header)
{
    h.headerToken = readU16(header + 0);
    h.version = readU32(header + 2);
    h.dataCount = readU32(header + 6);
    h.withDisplacement = readU32(header + 10);
    h.avatarIndex = readU32(header + 18);
    std::memcpy(h.avatarName.data(), header + 22, kAvatarNameBytes);
    h.tailToken = readU16(header + 62);
}

void decodeInto(BVH_PIPE_DATA_FRAME_EX& h, const uint8_t* header)
{
    h.headerToken = readU16(header + 0);
    h.version = readU32(header + 2);
    h.dataCount = readU16(header + 6);
    h.withDisplacement = header[8];
    h.avatarIndex = readU32(header + 10);
    std::memcpy(h.avatarName.data(), header + 14, kAvatarNameBytes);
    h.frameIndex = readU32(header + 46);
    h.timeCode = readU32(header + 54);
    h.frameFlags = readU32(header + 58);
    h.tailToken = readU16(header + 62);
}

} // namespace

BVH_PIPE_DATA_FRAME BVH_PIPE_DATA_FRAME::decode(const uint8_t* header)
{
    BVH_PIPE_DATA_FRAME h;
    decodeInto(h, header);
    return h;
}

BVH_PIPE_DATA_FRAME_EX BVH_PIPE_DATA_FRAME_EX::decode(const uint8_t* header)
{
    BVH_PIPE_DATA_FRAME_EX h;
    decodeInto(h, header);
    return h;
}

RigidBodyData RigidBodyData::decode(const uint8_t* record)
{
    RigidBodyData r;
    r.id = readI32(record + 0);
    r.jointIndex = readU32(record + 8);
    r.status = readI32(record + 12);
    readFloats(record + 16, r.position);
    readFloats(record + 28, r.rotation);
    return r;
}

GroundablePoint GroundablePoint::decode(const uint8_t* record)
{
    GroundablePoint g;
    g.boneIndex = readU32(record + 0);
    g.pointInfo = readU32(record + 4);
    readFloats(record + 8, g.points);
    return g;
}

GroundingBone GroundingBone::decode(const uint8_t* entry)
{
    return GroundingBone{readU32(entry)};
}

// ---- PackageBase ----

bool PackageBase::hasPostureTime() const
{
    const BVH_PIPE_DATA_FRAME_EX* header = extendedHeader();
    return !isLessVer_2() && header != nullptr && header->version >= kV2_1_0_3 &&
           (header->frameFlags & kFlagTimeCodeIsPostureTime) != 0;
}

// ---- PackageT ----

template <typename Header, int Kind>
PackageT<Header, Kind>::PackageT() = default;

template <typename Header, int Kind>
FrameSize PackageT<Header, Kind>::calcSize(const uint8_t* data, size_t size)
{
    if (auto verdict = shortOf(kHeaderBytes, size)) return *verdict;
    const uint64_t length = kHeaderBytes + 4 * uint64_t{Header::decode(data).dataCount};
    if (auto verdict = shortOf(length, size)) return *verdict;
    return {FrameSize::Status::Complete, length};
}

template <typename Header, int Kind>
bool PackageT<Header, Kind>::init(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    const FrameSize frame = calcSize(bytes, size);
    if (frame.status != FrameSize::Status::Complete) return false;
    adopt(bytes, frame.length);
    return true;
}

template <typename Header, int Kind>
const BVH_PIPE_DATA_FRAME_EX* PackageT<Header, Kind>::extendedHeader() const
{
    if constexpr (std::is_same_v<Header, BVH_PIPE_DATA_FRAME_EX>) {
        return &header_;
    } else {
        return nullptr;
    }
}

template <typename Header, int Kind>
void PackageT<Header, Kind>::adoptHeader(const uint8_t* data)
{
    decodeInto(header_, data);
    // name_ has one byte more than the field and stays NUL-terminated.
    std::memcpy(name_.data(), header_.avatarName.data(), kAvatarNameBytes);
}

template <typename Header, int Kind>
void PackageT<Header, Kind>::adoptBytes(const uint8_t* data, uint64_t length, uint8_t* storage)
{
    if (!storage) {
        ownedBytes_.reset(new uint8_t[length]);
        storage = ownedBytes_.get();
    }
    std::memcpy(storage, data, length);
    bytes_ = storage;
    length_ = length;
}

template class PackageT<BVH_PIPE_DATA_FRAME, 0>;
template class PackageT<BVH_PIPE_DATA_FRAME_EX, 1>;
template class PackageT<BVH_PIPE_DATA_FRAME_EX, 2>;

// ---- Package_V2 ----

Package_V2::Package_V2() = default;

FrameSize Package_V2::calcSize(const uint8_t* data, size_t size)
{
    if (auto verdict = shortOf(kHeaderBytes, size)) return *verdict;
    const BVH_PIPE_DATA_FRAME_EX header = BVH_PIPE_DATA_FRAME_EX::decode(data);
    const uint64_t n = header.dataCount;

    const uint64_t r_at = rigidBodyCountAt(n);
    if (auto verdict = shortOf(r_at + 4, size)) return *verdict;
    const uint64_t r = readU32(data + r_at);
    const uint64_t a_at = groundablePointCountAt(n, r);
    if (!groundingDeclared(header)) {
        if (auto verdict = shortOf(a_at, size)) return *verdict;
        return {FrameSize::Status::Complete, a_at};
    }

    if (auto verdict = shortOf(a_at + 4, size)) return *verdict;
    const uint64_t a = readU32(data + a_at);
    const uint64_t b_at = groundingBoneCountAt(n, r, a);
    if (auto verdict = shortOf(b_at + 4, size)) return *verdict;
    const uint64_t b = readU32(data + b_at);
    const uint64_t length = b_at + 4 + GroundingBone::kBytes * b;
    if (auto verdict = shortOf(length, size)) return *verdict;
    return {FrameSize::Status::Complete, length};
}

bool Package_V2::init(const void* data, size_t size)
{
    const auto* source = static_cast<const uint8_t*>(data);
    const FrameSize frame = calcSize(source, size);
    if (frame.status != FrameSize::Status::Complete) return false;
    adoptComplete(source, frame.length, nullptr);
    return true;
}

void Package_V2::adoptComplete(const uint8_t* source, uint64_t length, uint8_t* storage)
{
    adoptHeader(source);
    // calcSize has walked exactly these counts, so every section lies inside the copy.
    // They are read from the source before it is copied: loads queued behind the copy's
    // stores would wait for them.
    const uint64_t n = header().dataCount;
    const uint64_t r_at = rigidBodyCountAt(n);
    const uint32_t r = readU32(source + r_at);
    const bool grounding = hasGroundingInfo();
    const uint64_t a_at = groundablePointCountAt(n, r);
    const uint32_t a = grounding ? readU32(source + a_at) : 0;
    const uint64_t b_at = groundingBoneCountAt(n, r, a);
    const uint32_t b = grounding ? readU32(source + b_at) : 0;

    adoptBytes(source, length, storage);
    const uint8_t* copy = bytes();
    rigidBodies_ = {copy + r_at + 4, r};
    if (grounding) {
        groundablePoints_ = {copy + a_at + 4, a};
        groundingBones_ = {copy + b_at + 4, b};
    }
}

bool Package_V2::hasGroundingInfo() const
{
    return groundingDeclared(header());
}

// ---- PackageParser ----

PackageParser::PackageParser(Callback callback) : callback_(std::move(callback)) {}

uint32_t PackageParser::parse(const uint8_t* data, size_t size)
{
    // A frame of exactly 64 bytes (no motion data) waits for one more byte, like every
    // other short read; such frames carry nothing an avatar could use.
    if (size <= kHeaderBytes) return kWaitForMore;
    if (readU16(data) != kHeaderToken || readU16(data + 62) != kTailToken) return kSkipOneByte;
    const uint32_t version = readU32(data + 2);
    if ((version >> 24) > 2) return kSkipOneByte;

    if (version < kV1_1_0_0) return deliver<PackageT<BVH_PIPE_DATA_FRAME, 0>>(data, size);
    if (version < kV2_0_0_0) return deliver<PackageT<BVH_PIPE_DATA_FRAME_EX, 1>>(data, size);
    return deliver<Package_V2>(data, size);
}

template <class Package>
uint32_t PackageParser::deliver(const uint8_t* data, size_t size)
{
    // Waiting is right for a frame split across reads; a declared size beyond the bound
    // is corrupt, and waiting for it would stall the stream, so it is skipped instead.
    const FrameSize frame = Package::calcSize(data, size);
    if (frame.status == FrameSize::Status::Oversized) return kSkipOneByte;
    if (frame.status == FrameSize::Status::Incomplete) return kWaitForMore;
    // Sized once: init would walk the same counts over the same bytes again. The frame
    // object, its shared count and its copy of the bytes take one allocation.
    uint8_t* storage = nullptr;
    auto package = std::allocate_shared<Package>(TrailingBytes<Package>(frame.length, &storage));
    package->adoptComplete(data, frame.length, storage);
    const auto length = static_cast<uint32_t>(package->length());
    if (callback_) callback_(std::move(package));
    return length;
}

} // namespace bvh
} // namespace Tavelin
