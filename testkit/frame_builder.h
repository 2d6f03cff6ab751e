// Builds valid skeleton (BVH) and calc frames as byte vectors, for tests, fuzz seeds and
// the stand-in host. Written from the byte layouts alone, never by calling the parsers,
// so a parser mistake cannot hide in both. Header-only; any thread.
//
//     Tavelin::test::BvhFrame frame;              // 2.1.0.4, displacement, avatar 0
//     frame.motion = Tavelin::test::indexedMotion(Tavelin::test::motionFloatCount(59, true));
//     std::vector<uint8_t> bytes = frame.bytes();
//
// Fields are written as given, so a test can also build frames a host should never send
// (flags without sections, sections at the wrong version); to corrupt a frame further,
// edit the returned bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Tavelin {
namespace test {

// The version word of major.minor.third.build: the four header bytes, build first, read
// as one little-endian word.
constexpr uint32_t versionWord(uint8_t major, uint8_t minor, uint8_t third, uint8_t build)
{
    return (uint32_t{major} << 24) | (uint32_t{minor} << 16) | (uint32_t{third} << 8) | build;
}

// Packed time-code word: frame bits 0..9, second 10..15, minute 16..21, hour 22..26,
// rate 27..31. Values are masked to their widths.
constexpr uint32_t timeCodeWord(uint32_t hour, uint32_t minute, uint32_t second, uint32_t frame, uint32_t rate)
{
    return (frame & 0x3FF) | ((second & 0x3F) << 10) | ((minute & 0x3F) << 16) | ((hour & 0x1F) << 22) |
           ((rate & 0x1F) << 27);
}

// Packed posture-time word: hour bits 0..4, minute 5..11, second 12..18, millisecond 19..31.
constexpr uint32_t postureTimeWord(uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond)
{
    return (hour & 0x1F) | ((minute & 0x7F) << 5) | ((second & 0x7F) << 12) | ((millisecond & 0x1FFF) << 19);
}

// Floats in the motion block of a skeleton of `joints` joints: six per joint with
// displacement; without, six for the root and three for every other joint (354 and 180
// for 59 joints).
constexpr size_t motionFloatCount(size_t joints, bool with_displacement)
{
    if (joints == 0) return 0;
    return with_displacement ? 6 * joints : 6 + 3 * (joints - 1);
}

// A JSON message in its envelope, as the host and the library exchange them: DF D4, the
// port (74 for every message of theirs) and the text's length in little-endian, the
// text, DF E4.
inline std::string jsonEnvelope(const std::string& text, uint16_t port = 74)
{
    std::string bytes = "\xDF\xD4";
    bytes += static_cast<char>(port & 0xFF);
    bytes += static_cast<char>(port >> 8);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    return bytes + text + "\xDF\xE4";
}

// `count` distinct floats, float i being i + 0.25 (exact in single precision up to 2^22),
// so a test can tell which motion index a reader picked.
inline std::vector<float> indexedMotion(size_t count)
{
    std::vector<float> motion(count);
    for (size_t i = 0; i < count; ++i) motion[i] = static_cast<float>(i) + 0.25f;
    return motion;
}

struct BvhRigidBody {
    int32_t id = 0;
    uint32_t jointIndex = 0; // the host's bone number
    int32_t status = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{};
};

struct BvhGroundablePoint {
    uint32_t boneIndex = 0; // the host's bone number
    uint32_t pointInfo = 0;
    std::array<float, 30> points{};
};

// One skeleton frame. The version selects the header: below 1.1.0.0 the legacy one
// (frameIndex, timeCode and frameFlags are then not written), else the extended one;
// from 2.0.0.0 on the rigid-body section (its count, then the records) always follows
// the motion block.
struct BvhFrame {
    static constexpr uint32_t kFlagPostureTime = 0x80000000u; // frameFlags bit 31
    static constexpr uint32_t kFlagGrounding = 0x40000000u;   // frameFlags bit 30

    uint32_t version = versionWord(2, 1, 0, 4);
    uint32_t avatarIndex = 0;
    std::string avatarName = "Avatar0"; // the first 32 bytes are written, NUL-padded
    bool withDisplacement = true;
    std::vector<float> motion;            // dataCount is its size
    std::optional<uint32_t> dataCount;    // written instead of motion.size() when set
    uint32_t frameIndex = 0;
    uint32_t timeCode = 0;
    uint32_t frameFlags = 0;
    std::vector<BvhRigidBody> rigidBodies;
    // When true the groundable-point and grounding-bone sections follow the rigid bodies,
    // whatever the version and flags say (set kFlagGrounding for a reader to look).
    bool grounding = false;
    std::vector<BvhGroundablePoint> groundablePoints;
    std::vector<uint32_t> groundingBones; // the host's bone numbers

    std::vector<uint8_t> bytes() const;
};

// One block of a calc frame: every item of both layouts. Only the items that the frame's
// source and flags announce are written, in layout order.
struct CalcBlock {
    std::array<float, 4> sensorPosture{};
    std::array<float, 3> sensorAngularVelocity{};
    std::array<float, 3> sensorAcceleration{};
    std::array<float, 3> bodyPartDisplacementSpeed{};
    std::array<float, 3> bodyPartPosition{};
    std::array<float, 4> bodyPartPosture{};
    uint32_t sensorId = 0;
    std::array<float, 3> sensorMagnetism{};
    float sensorTemperature = 0;
    uint32_t timeWord = 0; // QDB only, written when a time flag is set
};

// The frame time word of a 2.0.1.0-or-later frame: header bytes 58 and 59 get `step` and
// `multiple`, and `word` goes to data offset step * multiple (the data region grows with
// zeros to hold it; inside the blocks it overwrites their bytes).
struct CalcFrameTime {
    uint8_t step = 0;
    uint8_t multiple = 0;
    uint32_t word = 0;
};

// One calc frame: header, the blocks, then `extraData`, with dataLength counting all of
// the data region unless `dataLength` is set.
struct CalcFrame {
    static constexpr uint32_t kQDA = 1;
    static constexpr uint32_t kQDB = 2;
    static constexpr uint8_t kTimeCode = 0x01;    // timeFlags bit 0
    static constexpr uint8_t kPostureTime = 0x02; // timeFlags bit 1

    uint32_t version = versionWord(2, 0, 1, 0);
    uint32_t avatarIndex = 0;
    std::string avatarName = "Avatar0"; // the first 32 bytes are written, NUL-padded
    uint32_t frameIndex = 0;
    uint32_t source = kQDA;
    uint8_t itemFlags = 0x7E;
    uint8_t timeFlags = 0;
    uint32_t headerTimeWord = 0; // bytes 58..61, the frame time before 2.0.1.0
    std::optional<CalcFrameTime> frameTime; // replaces bytes 58 and 59 when set
    std::vector<CalcBlock> blocks;
    std::vector<uint8_t> extraData;
    std::optional<uint32_t> dataLength;

    std::vector<uint8_t> bytes() const;
};

// ---- implementation ----

namespace frame_builder_detail {

inline void put16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void putFloat(std::vector<uint8_t>& out, size_t at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put32(out, at, bits);
}

inline void appendBytes(std::vector<uint8_t>& out, size_t count)
{
    out.resize(out.size() + count, 0);
}

inline void append32(std::vector<uint8_t>& out, uint32_t value)
{
    appendBytes(out, 4);
    put32(out, out.size() - 4, value);
}

template <size_t N>
void appendFloats(std::vector<uint8_t>& out, const std::array<float, N>& values)
{
    for (float value : values) {
        appendBytes(out, 4);
        putFloat(out, out.size() - 4, value);
    }
}

inline void putName(std::vector<uint8_t>& out, size_t at, const std::string& name)
{
    std::memcpy(out.data() + at, name.data(), name.size() < 32 ? name.size() : 32);
}

} // namespace frame_builder_detail

inline std::vector<uint8_t> BvhFrame::bytes() const
{
    using namespace frame_builder_detail;
    std::vector<uint8_t> out(64, 0);
    const uint32_t count = dataCount ? *dataCount : static_cast<uint32_t>(motion.size());
    put16(out, 0, 0xDDFF);
    put32(out, 2, version);
    if (version < versionWord(1, 1, 0, 0)) {
        put32(out, 6, count);
        put32(out, 10, withDisplacement ? 1 : 0);
        put32(out, 18, avatarIndex);
        putName(out, 22, avatarName);
    } else {
        put16(out, 6, static_cast<uint16_t>(count));
        out[8] = withDisplacement ? 1 : 0;
        put32(out, 10, avatarIndex);
        putName(out, 14, avatarName);
        put32(out, 46, frameIndex);
        put32(out, 54, timeCode);
        put32(out, 58, frameFlags);
    }
    put16(out, 62, 0xEEFF);

    for (float value : motion) {
        appendBytes(out, 4);
        putFloat(out, out.size() - 4, value);
    }
    if (version < versionWord(2, 0, 0, 0)) return out;

    append32(out, static_cast<uint32_t>(rigidBodies.size()));
    for (const BvhRigidBody& body : rigidBodies) {
        append32(out, static_cast<uint32_t>(body.id));
        append32(out, 0);
        append32(out, body.jointIndex);
        append32(out, static_cast<uint32_t>(body.status));
        appendFloats(out, body.position);
        appendFloats(out, body.rotation);
    }
    if (!grounding) return out;

    append32(out, static_cast<uint32_t>(groundablePoints.size()));
    for (const BvhGroundablePoint& point : groundablePoints) {
        append32(out, point.boneIndex);
        append32(out, point.pointInfo);
        appendFloats(out, point.points);
    }
    append32(out, static_cast<uint32_t>(groundingBones.size()));
    for (uint32_t bone : groundingBones) append32(out, bone);
    return out;
}

inline std::vector<uint8_t> CalcFrame::bytes() const
{
    using namespace frame_builder_detail;
    std::vector<uint8_t> out(64, 0);
    put16(out, 0, 0xDCCF);
    put32(out, 2, version);
    put32(out, 10, avatarIndex);
    putName(out, 14, avatarName);
    put32(out, 46, frameIndex);
    put32(out, 50, source);
    out[54] = itemFlags;
    out[55] = timeFlags;
    put32(out, 58, headerTimeWord);
    if (frameTime) {
        out[58] = frameTime->step;
        out[59] = frameTime->multiple;
    }
    put16(out, 62, 0xECCF);

    auto has = [this](unsigned bit) { return ((itemFlags >> bit) & 1u) != 0; };
    for (const CalcBlock& block : blocks) {
        if (source == kQDA) {
            if (has(0)) append32(out, 0);
            if (has(1)) appendFloats(out, block.sensorPosture);
            if (has(2)) appendFloats(out, block.sensorAngularVelocity);
            if (has(3)) appendFloats(out, block.sensorAcceleration);
            if (has(4)) appendFloats(out, block.bodyPartDisplacementSpeed);
            if (has(5)) appendFloats(out, block.bodyPartPosition);
            if (has(6)) appendFloats(out, block.bodyPartPosture);
            if (has(7)) append32(out, 0);
        } else if (source == kQDB) {
            if (has(0)) append32(out, 0);
            if (has(1)) append32(out, block.sensorId);
            if (has(2)) append32(out, 0);
            if (has(3)) appendFloats(out, block.sensorPosture);
            if (has(4)) appendFloats(out, block.sensorAngularVelocity);
            if (has(5)) appendFloats(out, block.sensorAcceleration);
            if (has(6)) appendFloats(out, block.sensorMagnetism);
            if (has(7)) appendFloats(out, std::array<float, 1>{block.sensorTemperature});
            if (timeFlags & (kTimeCode | kPostureTime)) append32(out, block.timeWord);
        }
    }
    out.insert(out.end(), extraData.begin(), extraData.end());
    if (frameTime) {
        const size_t at = 64 + size_t{frameTime->step} * frameTime->multiple;
        if (out.size() < at + 4) out.resize(at + 4, 0);
        put32(out, at, frameTime->word);
    }
    put32(out, 6, dataLength ? *dataLength : static_cast<uint32_t>(out.size() - 64));
    return out;
}

// One tracked device of a tracker frame.
struct TrackerRecord {
    int32_t devId = 0;
    std::array<float, 3> position{};
    std::array<float, 3> euler{};
};

// One tracker frame: 40 + 44 * N bytes, tokens 0xAAFF and 0xBBFF, the time double at 16.
struct TrackerFrame {
    double timeCode = 0;
    std::vector<TrackerRecord> records;
    uint16_t headerToken = 0xAAFF;
    uint16_t tailToken = 0xBBFF;

    std::vector<uint8_t> bytes() const
    {
        using namespace frame_builder_detail;
        std::vector<uint8_t> out(40 + 44 * records.size(), 0);
        put16(out, 0, headerToken);
        put16(out, 6, static_cast<uint16_t>(records.size()));
        std::memcpy(out.data() + 16, &timeCode, sizeof timeCode);
        put16(out, 32, tailToken);
        for (size_t i = 0; i < records.size(); ++i) {
            const size_t at = 36 + 44 * i;
            put32(out, at, static_cast<uint32_t>(records[i].devId));
            for (size_t k = 0; k < 3; ++k) {
                putFloat(out, at + 4 + 4 * k, records[i].position[k]);
                putFloat(out, at + 32 + 4 * k, records[i].euler[k]);
            }
        }
        return out;
    }
};

// One item of a hub section: the id, then the floats that follow it in the record (ten
// for a sensor module, eleven for a rigid body, three for a marker, seven for a PWR
// device), padded with zeros; `status` fills the last four bytes of a 36-byte PWR item.
struct HubItem {
    uint32_t id = 0;
    std::vector<float> values;
    int32_t status = 0;
};

// Section types of a hub frame.
enum : uint8_t { kHubImu = 1, kHubRigidBody = 2, kHubMarker = 4, kHubPwr = 8 };

// One section of a hub frame. `count` overrides the declared item count.
struct HubSection {
    uint8_t type = kHubImu;
    uint8_t layoutA = 2; // a PWR section with layout bytes 2 and 1 has 36-byte items
    uint8_t layoutB = 1;
    uint16_t marker = 0x9E9E;
    std::optional<uint32_t> count;
    std::vector<HubItem> items;

    // The size of one item as the type and layout bytes declare it (0 for other types).
    size_t itemBytes() const
    {
        switch (type) {
        case kHubImu: return 44;
        case kHubRigidBody: return 48;
        case kHubMarker: return 16;
        case kHubPwr: return layoutA == 2 && layoutB == 1 ? 36 : 32;
        default: return 0;
        }
    }
};

// One hub frame: the 32-byte header (tokens 0xDCDF and 0xECDF, the timestamp at 6, the
// payload length at 14), then the sections. `payloadLength` overrides the length.
struct HubFrame {
    uint64_t timestamp = 0;
    std::vector<HubSection> sections;
    std::optional<uint32_t> payloadLength;
    uint16_t startToken = 0xDCDF;
    uint16_t endToken = 0xECDF;

    std::vector<uint8_t> bytes() const
    {
        using namespace frame_builder_detail;
        std::vector<uint8_t> out(32, 0);
        put16(out, 0, startToken);
        put32(out, 6, static_cast<uint32_t>(timestamp));
        put32(out, 10, static_cast<uint32_t>(timestamp >> 32));
        put16(out, 30, endToken);
        for (const HubSection& section : sections) {
            const size_t at = out.size();
            const size_t item = section.itemBytes();
            out.resize(at + 11 + item * section.items.size(), 0);
            out[at] = section.type;
            out[at + 3] = section.layoutA;
            out[at + 4] = section.layoutB;
            put16(out, at + 5, section.marker);
            put32(out, at + 7, section.count ? *section.count : static_cast<uint32_t>(section.items.size()));
            for (size_t i = 0; i < section.items.size(); ++i) {
                const size_t base = at + 11 + item * i;
                const HubItem& record = section.items[i];
                put32(out, base, record.id);
                for (size_t k = 0; k < record.values.size() && 8 + 4 * k <= item; ++k)
                    putFloat(out, base + 4 + 4 * k, record.values[k]);
                if (section.type == kHubPwr && item == 36) put32(out, base + 32, static_cast<uint32_t>(record.status));
            }
        }
        put32(out, 14, payloadLength ? *payloadLength : static_cast<uint32_t>(out.size() - 32));
        return out;
    }
};

} // namespace test
} // namespace Tavelin
