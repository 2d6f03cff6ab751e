// Calc frame layout: a 64-byte header (token CF DC ... tail CF EC), then the blocks,
// one per joint, each holding the items of its layout whose flag bit is set, in bit
// order. Bits marked "reserved" occupy four zero bytes.
#include "calc_frame.h"

namespace hostsim {
namespace {

void floats(ByteWriter& out, const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i) out.f32(values[i]);
}

// Items are written in flag-bit order, lowest bit first; each size here must equal the matching
// kQda entry in calcBlockSize.
void writeQdaBlock(ByteWriter& out, const CalcBlock& block, uint8_t items)
{
    if (items & 0x01) out.u32(0); // reserved
    if (items & 0x02) floats(out, block.sensorPosture.data(), 4);
    if (items & 0x04) floats(out, block.sensorAngularVelocity.data(), 3);
    if (items & 0x08) floats(out, block.sensorAcceleration.data(), 3);
    if (items & 0x10) floats(out, block.bodyPartDisplacementSpeed.data(), 3);
    if (items & 0x20) floats(out, block.bodyPartPosition.data(), 3);
    if (items & 0x40) floats(out, block.bodyPartPosture.data(), 4);
    if (items & 0x80) out.u32(0); // reserved
}

// The time word closes every QDB block when either time bit is set, which is the extra 4 bytes
// calcBlockSize adds for QDB.
void writeQdbBlock(ByteWriter& out, const CalcBlock& block, uint8_t items, uint8_t timeFlags)
{
    if (items & 0x01) out.u32(0); // reserved
    if (items & 0x02) out.u32(block.sensorId);
    if (items & 0x04) out.u32(0); // reserved
    if (items & 0x08) floats(out, block.sensorPosture.data(), 4);
    if (items & 0x10) floats(out, block.sensorAngularVelocity.data(), 3);
    if (items & 0x20) floats(out, block.sensorAcceleration.data(), 3);
    if (items & 0x40) floats(out, block.sensorMagnetism.data(), 3);
    if (items & 0x80) out.f32(block.sensorTemperature);
    if (timeFlags & 0x03) out.u32(block.timeWord);
}

} // namespace

// Both fields are cleared first, so a TimeWord other than TimeCode or PostureTime leaves the frame
// with no time flag and a zero word.
void setCalcTime(CalcFrame& frame, TimeWord time, const StreamTick& tick)
{
    frame.timeFlags = 0;
    frame.timeWord = 0;
    if (time == TimeWord::TimeCode) {
        frame.timeFlags = CalcFrame::kTimeCode;
        frame.timeWord = tick.timeCode;
    } else if (time == TimeWord::PostureTime) {
        frame.timeFlags = CalcFrame::kPostureTime;
        frame.timeWord = tick.postureTime;
    }
}

// The block size is the sum of the sizes of the set bits: for QDA with flags 0x42 it is 16 + 16 =
// 32 bytes. An unknown source gives 0, and encodeCalcFrame then writes no block bytes.
size_t calcBlockSize(uint32_t source, uint8_t itemFlags, uint8_t timeFlags)
{
    static const size_t kQda[8] = {4, 16, 12, 12, 12, 12, 16, 4};
    static const size_t kQdb[8] = {4, 4, 4, 16, 12, 12, 12, 4};
    if (source != CalcFrame::kQDA && source != CalcFrame::kQDB) return 0;
    const size_t* sizes = source == CalcFrame::kQDA ? kQda : kQdb;
    size_t size = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (itemFlags & (1u << bit)) size += sizes[bit];
    if (source == CalcFrame::kQDB && (timeFlags & 0x03)) size += 4;
    return size;
}

std::vector<uint8_t> encodeCalcFrame(const CalcFrame& frame)
{
    const size_t blockSize = calcBlockSize(frame.source, frame.itemFlags, frame.timeFlags);
    const size_t blocksBytes = blockSize * frame.blocks.size();
    // From 2.0.1.0 a QDA frame's time word follows the blocks; the header names its
    // offset as the product of two bytes: the block size times the block count.
    const bool timeInData = frame.source == CalcFrame::kQDA && frame.version >= kCalcDataTime &&
                            (frame.timeFlags & 0x03) && blockSize <= 255 && frame.blocks.size() <= 255;

    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    // Written little-endian, so the bytes on the wire are CF DC.
    out.u16(0xDCCF);
    out.u32(frame.version.word());
    // The data length covers the blocks plus the trailing time word when there is one.
    out.u32(static_cast<uint32_t>(blocksBytes + (timeInData ? 4 : 0)));
    out.u32(frame.avatarIndex);
    // The avatar name is cut to 31 bytes and padded with NULs to 32.
    out.text(frame.avatarName, 32);
    out.u32(frame.frameIndex);
    out.u32(frame.source);
    out.u8(frame.itemFlags);
    out.u8(frame.timeFlags);
    out.zeros(2);
    if (timeInData) {
        out.u8(static_cast<uint8_t>(blockSize));
        out.u8(static_cast<uint8_t>(frame.blocks.size()));
        out.zeros(2);
    } else if (frame.version >= kCalcDataTime) {
        out.zeros(4);
    } else {
        // Versions before kCalcDataTime carry the time word inside the header.
        out.u32(frame.timeWord);
    }
    // This closes the header at 64 bytes: 2+4+4+4+32+4+4+1+1+2+4+2.
    out.u16(0xECCF);

    for (const CalcBlock& block : frame.blocks) {
        if (frame.source == CalcFrame::kQDA)
            writeQdaBlock(out, block, frame.itemFlags);
        else if (frame.source == CalcFrame::kQDB)
            writeQdbBlock(out, block, frame.itemFlags, frame.timeFlags);
    }
    // This comes after all blocks, at the offset the header gave as block size times block count.
    if (timeInData) out.u32(frame.timeWord);
    return bytes;
}

} // namespace hostsim
