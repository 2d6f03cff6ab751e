// Skeleton (BVH) frames: the header layouts, the version and size rules, the immutable
// frame objects with their bounds-checked readers, and the parser that cuts frames out of
// the received byte stream.
//
// Layout: a 64-byte header, `dataCount` little-endian floats of joint channels and, from
// format 2.0.0.0 on, a rigid-body section and optional grounding sections. The header
// generation depends on the version word in bytes 2..5.
#pragma once

#include <Tavelin/TVLJointTag.h>
#include <Tavelin/TVLTypes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace Tavelin {
namespace bvh {

// Bytes 2..5 of a header read as one little-endian word: build number lowest, major number
// highest, so comparing words compares versions.
inline constexpr uint32_t kV1_1_0_0 = 0x01010000; // below it: the legacy header
inline constexpr uint32_t kV2_0_0_0 = 0x02000000; // from it on: the rigid-body section
inline constexpr uint32_t kV2_1_0_3 = 0x02010003; // from it on: the posture-time flag counts
inline constexpr uint32_t kV2_1_0_4 = 0x02010004; // from it on: grounding sections may follow

inline constexpr uint16_t kHeaderToken = 0xDDFF;
inline constexpr uint16_t kTailToken = 0xEEFF;
inline constexpr size_t kHeaderBytes = 64;
inline constexpr size_t kAvatarNameBytes = 32;

// Bits of the extended header's `frameFlags`.
inline constexpr uint32_t kFlagTimeCodeIsPostureTime = 0x80000000u; // honoured from 2.1.0.3
inline constexpr uint32_t kFlagHasGrounding = 0x40000000u;          // honoured from 2.1.0.4

// Any thread; a value type. The legacy header (formats below 1.1.0.0), decoded; fields
// the library never reads are left out.
struct BVH_PIPE_DATA_FRAME {
    uint16_t headerToken = 0;
    uint32_t version = 0;
    uint32_t dataCount = 0;
    uint32_t withDisplacement = 0;
    uint32_t avatarIndex = 0;
    std::array<char, kAvatarNameBytes> avatarName{};
    uint16_t tailToken = 0;

    // Reads the 64 header bytes at `header`.
    static BVH_PIPE_DATA_FRAME decode(const uint8_t* header);
};

// Any thread; a value type. The extended header (1.1.0.0 and later), decoded.
struct BVH_PIPE_DATA_FRAME_EX {
    uint16_t headerToken = 0;
    uint32_t version = 0;
    uint16_t dataCount = 0;
    uint8_t withDisplacement = 0;
    uint32_t avatarIndex = 0;
    std::array<char, kAvatarNameBytes> avatarName{};
    uint32_t frameIndex = 0;
    uint32_t timeCode = 0;
    uint32_t frameFlags = 0;
    uint16_t tailToken = 0;

    static BVH_PIPE_DATA_FRAME_EX decode(const uint8_t* header);
};

// Any thread; a value type. One rigid-body record of a version-2 frame (44 bytes on the
// stream).
struct RigidBodyData {
    static constexpr size_t kBytes = 44;
    int32_t id = 0;
    uint32_t jointIndex = 0; // the host's bone number
    int32_t status = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{};

    static RigidBodyData decode(const uint8_t* record);
};

// Any thread; a value type. One groundable-point record (128 bytes on the stream).
struct GroundablePoint {
    static constexpr size_t kBytes = 128;
    static constexpr size_t kPointFloats = 30;
    uint32_t boneIndex = 0; // the host's bone number
    uint32_t pointInfo = 0;
    std::array<float, kPointFloats> points{};

    static GroundablePoint decode(const uint8_t* record);
};

// Any thread; a value type. One grounding-bone entry: a bone that touches the ground in
// this frame.
struct GroundingBone {
    static constexpr size_t kBytes = 4;
    uint32_t boneIndex = 0; // the host's bone number

    static GroundingBone decode(const uint8_t* entry);
};

// Any thread; a view into its frame's copy, valid while the frame lives. A counted run of
// records. Indices come from the host or from older frames, so `at` checks them instead of
// trusting them.
template <typename Record>
class RecordView {
public:
    RecordView() = default;
    RecordView(const uint8_t* first, uint32_t count) : first_(first), count_(count) {}

    uint32_t count() const { return count_; }

    // Record `index`, or nothing at or beyond count().
    std::optional<Record> at(uint64_t index) const
    {
        if (index >= count_) return std::nullopt;
        return Record::decode(first_ + index * Record::kBytes);
    }

private:
    const uint8_t* first_ = nullptr;
    uint32_t count_ = 0;
};

// Any thread; a value type. What the bytes at hand say about the frame that starts there.
struct FrameSize {
    enum class Status {
        Complete,   // `length` bytes make the whole frame and are all available
        Incomplete, // more bytes are needed; `length` is the least the frame can occupy
        Oversized,  // the declared sizes exceed kMaxFrameBytes: not a frame worth waiting for
    };
    Status status = Status::Incomplete;
    uint64_t length = 0;
};

class Package_V2;

// Any thread; a value that reads one frame's motion block, valid while the frame lives.
// What a reader of many joints keeps for a frame, so that each joint costs no call into
// the frame.
class MotionBlock {
public:
    MotionBlock() = default;
    // `data`: the block's raw little-endian floats, `floatCount` of them; `displaced`:
    // whether joints other than Hips carry a translation.
    MotionBlock(const uint8_t* data, uint32_t floatCount, bool displaced)
        : data_(data), floatCount_(floatCount), displaced_(displaced)
    {
    }

    // True for Hips always; for every other tag whether the frame has displacement.
    bool hasTransformation(ETVLJointTag tag) const { return tag == JointTag_Hips || displaced_; }

    // Copies floats first .. first+count-1 to `out`. False, writing nothing, when any of
    // them lies at or beyond the block's end: the host does not promise that the block
    // covers the whole skeleton.
    bool floats(uint64_t first, uint64_t count, float* out) const
    {
        if (first > floatCount_ || count > floatCount_ - first) return false;
        if (count != 0) std::memcpy(out, data_ + first * sizeof(float), count * sizeof(float));
        return true;
    }

    // The three Euler angles of the joint at depth-first position `joint_offset`, in the
    // stream's order and unit: floats base+3..base+5, base = 6k with translation, else 3k.
    // TVLError_NoData (nothing written) when they lie beyond the block.
    ETVLError eulerAngles(uint64_t joint_offset, ETVLJointTag tag, float* angles) const
    {
        const uint64_t base = (hasTransformation(tag) ? 6 : 3) * joint_offset;
        return floats(base + 3, 3, angles) ? TVLError_None : TVLError_NoData;
    }

    // The translation X, Y, Z (floats 6k..6k+2) of the joint at `joint_offset`, in host
    // units and axes. TVLError_NoTransformation when the joint carries none,
    // TVLError_NoData when the floats lie beyond the block; nothing written then.
    ETVLError translation(uint64_t joint_offset, ETVLJointTag tag, float* xyz) const
    {
        if (!hasTransformation(tag)) return TVLError_NoTransformation;
        return floats(6 * joint_offset, 3, xyz) ? TVLError_None : TVLError_NoData;
    }

private:
    const uint8_t* data_ = nullptr;
    uint32_t floatCount_ = 0;
    bool displaced_ = false;
};

// Initialised on the network thread, then immutable and read from any thread without a
// lock; shared (std::shared_ptr<const PackageBase>) by the caches, the avatar, its joints,
// rigid bodies and posture caches. One skeleton frame with its own copy of its bytes.
class PackageBase {
public:
    virtual ~PackageBase() = default;

    // Validates the frame at `data` against the size rules of its kind and, when all of it
    // lies within `size` bytes, keeps a copy of exactly its bytes and returns true. On
    // failure length() stays 0 and the object stays empty.
    virtual bool init(const void* data, size_t size) = 0;
    virtual uint32_t avatarIndex() const = 0;
    // The avatar name, NUL-terminated. A name that fills all 32 bytes without a NUL is
    // taken as 32 characters. Valid while the frame lives.
    virtual const char* avatarName() const = 0;
    // The raw little-endian floats of the motion block (dataCount() of them), or null
    // before init. Not aligned for float access: read through motionFloats().
    virtual const uint8_t* motionData() const = 0;
    virtual bool isLessVer_1_1_0_0() const = 0; // legacy header
    virtual bool isLessVer_2() const = 0;       // no rigid-body or grounding sections
    // 6 for Hips always; for every other tag 6 with displacement, else 3.
    virtual int numberOfChannels(ETVLJointTag tag) const = 0;
    // True for Hips always; for every other tag whether the frame has displacement.
    virtual bool hasTransformation(ETVLJointTag tag) const = 0;

    // The version word (see kV1_1_0_0).
    virtual uint32_t version() const = 0;
    // The number of floats in the motion block.
    virtual uint32_t dataCount() const = 0;
    // The extended header with frame index, time word and flags; null for legacy frames.
    virtual const BVH_PIPE_DATA_FRAME_EX* extendedHeader() const = 0;
    // This frame as a version-2 frame, or null for kinds 0 and 1.
    virtual const Package_V2* asV2() const { return nullptr; }

    // Bytes the frame occupies in the stream; 0 until init succeeds.
    uint64_t length() const { return length_; }

    // The motion block's reader (see MotionBlock); an empty one before init.
    MotionBlock motion() const { return {motionData(), dataCount(), hasTransformation(JointTag_Spine)}; }

    // As MotionBlock's, for a single read.
    bool motionFloats(uint64_t first, uint64_t count, float* out) const { return motion().floats(first, count, out); }
    ETVLError eulerAngles(uint64_t joint_offset, ETVLJointTag tag, float* angles) const
    {
        return motion().eulerAngles(joint_offset, tag, angles);
    }
    ETVLError translation(uint64_t joint_offset, ETVLJointTag tag, float* xyz) const
    {
        return motion().translation(joint_offset, tag, xyz);
    }

    // Whether the header's time word is a posture time: a version-2 frame of 2.1.0.3 or
    // later with frameFlags bit 31 set.
    bool hasPostureTime() const;

protected:
    uint64_t length_ = 0;
};

// As PackageBase. A frame of kind 0 (legacy header) or 1 (extended header), and the base
// of kind 2.
template <typename Header, int Kind>
class PackageT : public PackageBase {
public:
    // User-provided so that making a frame object initialises its members once, instead
    // of zeroing the whole object first.
    PackageT();

    // The size rule: 64 + 4 * dataCount bytes.
    static FrameSize calcSize(const uint8_t* data, size_t size);

    bool init(const void* data, size_t size) override;
    uint32_t avatarIndex() const override { return header_.avatarIndex; }
    const char* avatarName() const override { return name_.data(); }
    const uint8_t* motionData() const override { return bytes_ ? bytes_ + kHeaderBytes : nullptr; }
    bool isLessVer_1_1_0_0() const override { return Kind == 0; }
    bool isLessVer_2() const override { return Kind < 2; }
    int numberOfChannels(ETVLJointTag tag) const override { return hasTransformation(tag) ? 6 : 3; }
    bool hasTransformation(ETVLJointTag tag) const override
    {
        return tag == JointTag_Hips || header_.withDisplacement != 0;
    }
    uint32_t version() const override { return header_.version; }
    uint32_t dataCount() const override { return header_.dataCount; }
    const BVH_PIPE_DATA_FRAME_EX* extendedHeader() const override;

    // The decoded header; all zero before init.
    const Header& header() const { return header_; }

protected:
    friend class PackageParser;

    // Keeps a copy of the first `length` bytes of `data` (which the caller has validated)
    // and decodes the header from it. The copy goes to `storage` when given (`length`
    // bytes that live as long as this object), else to a block of its own.
    void adopt(const uint8_t* data, uint64_t length, uint8_t* storage = nullptr)
    {
        adoptHeader(data);
        adoptBytes(data, length, storage);
    }
    // The two halves of adopt. The header is decoded from the source, which holds the
    // same bytes as the copy: loads from the copy would wait for the copy's stores.
    void adoptHeader(const uint8_t* data);
    void adoptBytes(const uint8_t* data, uint64_t length, uint8_t* storage);
    // What init does once the frame is known to be complete at `length` bytes; the
    // parser, which has sized the frame already, calls it on the concrete kind.
    void adoptComplete(const uint8_t* data, uint64_t length, uint8_t* storage)
    {
        adopt(data, length, storage);
    }
    const uint8_t* bytes() const { return bytes_; }

private:
    Header header_{};
    const uint8_t* bytes_ = nullptr; // the copy, in ownedBytes_ or in storage given to adopt
    std::unique_ptr<uint8_t[]> ownedBytes_;
    std::array<char, kAvatarNameBytes + 1> name_{};
};

extern template class PackageT<BVH_PIPE_DATA_FRAME, 0>;
extern template class PackageT<BVH_PIPE_DATA_FRAME_EX, 1>;
extern template class PackageT<BVH_PIPE_DATA_FRAME_EX, 2>;

// As PackageBase. A frame of format 2.0.0.0 or later: extended header, motion block,
// rigid-body section and, from 2.1.0.4 with frameFlags bit 30, the groundable points and
// grounding bones.
class Package_V2 : public PackageT<BVH_PIPE_DATA_FRAME_EX, 2> {
public:
    Package_V2();

    // The size rule of version-2 frames, walking the sections' counts.
    static FrameSize calcSize(const uint8_t* data, size_t size);

    bool init(const void* data, size_t size) override;
    const Package_V2* asV2() const override { return this; }

    const BVH_PIPE_DATA_FRAME_EX* dataHeader() const { return &header(); }
    RecordView<RigidBodyData> getRigidBodyDatas() const { return rigidBodies_; }
    bool hasGroundingInfo() const;
    // Both empty when the frame has no grounding sections.
    RecordView<GroundablePoint> groundablePoints() const { return groundablePoints_; }
    RecordView<GroundingBone> groundingBones() const { return groundingBones_; }

private:
    friend class PackageParser;

    void adoptComplete(const uint8_t* data, uint64_t length, uint8_t* storage);

    RecordView<RigidBodyData> rigidBodies_;
    RecordView<GroundablePoint> groundablePoints_;
    RecordView<GroundingBone> groundingBones_;
};

// Network thread only; owned by the application. Cuts skeleton frames out of the received
// bytes and hands each to the callback, on the calling thread.
class PackageParser {
public:
    using Callback = std::function<void(std::shared_ptr<const PackageBase>)>;

    explicit PackageParser(Callback callback);

    // Reads the frame at the start of the `size` bytes at `data` and returns the bytes
    // consumed: 0 when more bytes are needed (64 bytes or fewer, or a frame that is not
    // complete yet); 1 when no frame starts here (bad tokens, a major version above 2, or
    // declared sizes beyond kMaxFrameBytes), so the caller skips one byte; otherwise the
    // length of the one complete frame that was handed to the callback. Never reads past
    // `size`.
    uint32_t parse(const uint8_t* data, size_t size);

private:
    // Sizes, makes and hands on one frame of the given kind.
    template <class Package>
    uint32_t deliver(const uint8_t* data, size_t size);

    Callback callback_;
};

} // namespace bvh
} // namespace Tavelin
