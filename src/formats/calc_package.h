// Calc frames: per-joint raw sensor and body-part blocks of one avatar. The header
// layout, the QDA and QDB block layouts, the item tests, the time words, the immutable
// frame object with its block iterator, and the parser.
//
// Layout: a 64-byte header, then `dataLength` bytes holding one block per joint in the
// skeleton's depth-first order, all blocks of the size the header's source and flags give.
// Values are passed on exactly as streamed: no axis, unit or handedness conversion.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

namespace Tavelin {
namespace calc {

// Version words, encoded as for skeleton frames (build number lowest, major highest).
inline constexpr uint32_t kV2_0_0_0 = 0x02000000; // below it frames are consumed and dropped
inline constexpr uint32_t kV2_0_0_1 = 0x02000001; // from it on QDA time flags count
inline constexpr uint32_t kV2_0_1_0 = 0x02000100; // from it on QDB time flags count; frame time moves

inline constexpr uint16_t kHeaderToken = 0xDCCF;
inline constexpr uint16_t kTailToken = 0xECCF;
inline constexpr size_t kHeaderBytes = 64;
inline constexpr size_t kAvatarNameBytes = 32;

// Values of `source`.
inline constexpr uint32_t kSourceQDA = 1;
inline constexpr uint32_t kSourceQDB = 2;

// Bits of `timeFlags`.
inline constexpr uint8_t kTimeFlagTimeCode = 0x01;
inline constexpr uint8_t kTimeFlagPostureTime = 0x02;

// Any thread; a value type. The 64-byte calc header, decoded.
struct FrameHeader {
    uint16_t headerToken = 0;
    uint32_t version = 0;
    uint32_t dataLength = 0; // bytes after the header that belong to the frame
    uint32_t avatarIndex = 0;
    std::array<char, kAvatarNameBytes> avatarName{};
    uint32_t frameIndex = 0;
    uint32_t source = 0;
    uint8_t itemFlags = 0;
    uint8_t timeFlags = 0;
    // Bytes 58..61. Before 2.0.1.0 the frame time word; from 2.0.1.0 on bytes 0 and 1
    // multiply to the offset of the frame time word in the data region.
    std::array<uint8_t, 4> frameTime{};
    uint16_t tailToken = 0;

    // frameTime read as one little-endian word.
    uint32_t frameTimeWord() const;

    static FrameHeader decode(const uint8_t* header);
};

// Initialised on the network thread, then immutable and read from any thread without a
// lock; shared (std::shared_ptr<const Package>) by the caches, the avatar, body parts and
// sensor modules. One calc frame with its own copy of its bytes.
class Package {
    // Byte offset of each item inside a block; empty when the blocks lack it. Declared
    // before the iterator, whose item lookup names these members.
    struct ItemOffsets {
        std::optional<uint64_t> sensorPosture;
        std::optional<uint64_t> sensorAngularVelocity;
        std::optional<uint64_t> sensorAcceleration;
        std::optional<uint64_t> bodyPartDisplacementSpeed;
        std::optional<uint64_t> bodyPartPosition;
        std::optional<uint64_t> bodyPartPosture;
        std::optional<uint64_t> sensorId;
        std::optional<uint64_t> sensorMagnetism;
        std::optional<uint64_t> sensorTemperature;
        std::optional<uint64_t> blockTime;
    };

public:
    // Items a consumer may ask for; which header bit answers depends on the generation.
    enum TestFlag : int32_t {
        TestFlag_BodyPartPosition = 0,
        TestFlag_BodyPartDisplacementSpeed = 1,
        TestFlag_BodyPartPosture = 2,
        TestFlag_SensorPosture = 3,
        TestFlag_SensorAngularVelocity = 4,
        TestFlag_SensorAcceleration = 5,
        TestFlag_Reserved6 = 6,
        TestFlag_SensorId = 7,
        TestFlag_Reserved8 = 8,
        TestFlag_SensorMagnetism = 9,
        TestFlag_SensorTemperature = 10,
        TestFlag_TimeCode = 11,
        TestFlag_PostureTime = 12,
    };

    // Any thread; a value type, valid while its frame lives. A position at one block of a
    // frame. Only the whole blocks between begin() and end() can be read: getters on end()
    // or on a default-made iterator write nothing and fail, and advancing stops at end().
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = const uint8_t*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const uint8_t*;

        iterator() = default;

        // The first byte of the current block.
        const uint8_t* operator*() const { return block_; }
        iterator& operator++();
        iterator operator++(int);
        bool operator==(const iterator& other) const { return block_ == other.block_ && frame_ == other.frame_; }
        bool operator!=(const iterator& other) const { return !(*this == other); }

        // Each writes the item of the current block to its outputs, exactly as streamed,
        // and returns true; when the frame's blocks lack the item it writes nothing and
        // returns false. Every output pointer must be valid.
        bool getSensorModulePosture(float* x, float* y, float* z, float* w) const;
        bool getSensorModuleAngularVelocity(float* x, float* y, float* z) const;
        bool getSensorModuleAcceleratedVelocity(float* x, float* y, float* z) const;
        bool getBodyPartPosition(float* x, float* y, float* z) const;
        bool getBodyPartDisplacementSpeed(float* x, float* y, float* z) const;
        bool getBodyPartPosture(float* x, float* y, float* z, float* w) const;
        bool getSensorMagnetism(float* x, float* y, float* z) const;
        bool getSensorTemperature(float* celsius) const;
        bool getSensorId(uint32_t* id) const;

        // The block's own time word, which only QDB blocks carry (when a time flag is
        // set). TVLError_NoData, nothing written, when the block has none, as QDA blocks
        // never do even where the frame's time tests are true. Otherwise decodes it in the
        // posture-time layout and returns TVLError_None.
        ETVLError getPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond) const;
        // As above in the time-code layout; returns the decoder's result (TVLError_NoData
        // for a zero word).
        ETVLError getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                     uint32_t* rate) const;

    private:
        friend class Package;
        iterator(const uint8_t* block, const Package* frame) : block_(block), frame_(frame) {}

        // The item whose offset `member` names in the current block, or null when the
        // blocks lack it or the iterator is not at a whole block.
        const uint8_t* item(std::optional<uint64_t> ItemOffsets::*member) const;

        const uint8_t* block_ = nullptr;
        const Package* frame_ = nullptr;
    };

    // Computes the block size and item offsets from the header's source and flags.
    explicit Package(const FrameHeader& header);

    // Copies exactly 64 + dataLength bytes from `data`. False, copying nothing, when fewer
    // than that are `available`.
    bool init(const void* data, size_t available);

    // 64 + dataLength.
    uint64_t size() const { return kHeaderBytes + uint64_t{header_.dataLength}; }
    // The number of whole blocks; 0 when the block size is 0. Bytes after the last whole
    // block (a frame time word, a truncated block) are not blocks.
    uint64_t count() const { return blockSize_ == 0 ? 0 : header_.dataLength / blockSize_; }
    uint64_t blockSize() const { return blockSize_; }
    // The four version bytes inside the copy (build first); null before init.
    const uint8_t* dataVersion() const { return data_ ? data_.get() + 2 : nullptr; }
    uint32_t version() const { return header_.version; }
    uint32_t avatarIndex() const { return header_.avatarIndex; }
    uint32_t frameIndex() const { return header_.frameIndex; }
    // NUL-terminated; a name filling all 32 bytes is taken as 32 characters. Valid while
    // the frame lives.
    const char* avatarName() const { return name_.data(); }
    bool fromQDA() const { return header_.source == kSourceQDA; }
    bool fromQDB() const { return header_.source == kSourceQDB; }
    const FrameHeader& header() const { return header_; }

    // Whether the frame's blocks carry the item (or the frame its time word). False for
    // sources other than QDA and QDB and for values outside the enumeration.
    bool test(TestFlag flag) const;

    // The first block, and the end of the last whole block (begin() == end() when count()
    // is 0). Both are end-like before init.
    iterator begin() const;
    iterator end() const;

    // The frame time word of a QDA frame of 2.0.1.0 or later, read at the data offset
    // that header bytes 58 and 59 multiply to. TVLError_NoData below 2.0.1.0 or when the
    // word would lie outside the data region; TVLError_Unsupported for other sources.
    ETVLError timecode(uint32_t* word) const;
    // timecode(), then decoded; the first failure, else TVLError_None.
    ETVLError getPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond) const;
    // timecode(), then decoded; the first failure, else the decoder's result.
    ETVLError getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                 uint32_t* rate) const;
    // For frames before 2.0.1.0: header bytes 58..61 decoded in the posture-time layout
    // when test(TestFlag_PostureTime), else TVLError_NoData.
    ETVLError getPostureTimeCompat(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* millisecond) const;
    // Likewise in the time-code layout when test(TestFlag_TimeCode); the decoder's result.
    ETVLError getPostureTimeCodeCompat(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                       uint32_t* rate) const;

private:
    static uint64_t calcBlockSize(const FrameHeader& header, ItemOffsets& offsets);
    static uint64_t calcBlockSizeForQDA(const FrameHeader& header, ItemOffsets& offsets);
    static uint64_t calcBlockSizeForQDB(const FrameHeader& header, ItemOffsets& offsets);
    bool test_qda(TestFlag flag) const;
    bool test_qdb(TestFlag flag) const;

    const uint8_t* blocksBegin() const { return data_ ? data_.get() + kHeaderBytes : nullptr; }
    const uint8_t* blocksEnd() const { return data_ ? blocksBegin() + count() * blockSize_ : nullptr; }

    FrameHeader header_;
    ItemOffsets offsets_;
    uint64_t blockSize_ = 0;
    std::unique_ptr<uint8_t[]> data_;
    std::array<char, kAvatarNameBytes + 1> name_{};
};

// Network thread only; owned by the application. Cuts calc frames out of the received
// bytes and hands each to the callback, on the calling thread.
class Parser {
public:
    using Callback = std::function<void(std::shared_ptr<const Package>)>;

    explicit Parser(Callback callback);

    // Reads the frame at the start of the `size` bytes at `data` and returns the bytes
    // consumed: 0 when more bytes are needed (64 bytes or fewer, or a frame not complete
    // yet); 1 when no frame starts here (bad tokens, or a declared size beyond
    // kMaxFrameBytes), so the caller skips one byte; otherwise 64 + dataLength, the length
    // of one complete frame, which was handed to the callback unless its version is below
    // 2.0.0.0 (such frames are consumed and dropped). Never reads past `size`.
    uint32_t parseWithoutCache(const uint8_t* data, size_t size);

private:
    Callback callback_;
};

} // namespace calc
} // namespace Tavelin
