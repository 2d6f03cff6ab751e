// Writes the seed corpus of the receive-path fuzzer: a few valid frames of every kind
// from the tests' frame builder, each behind the fuzzer's one-byte mode prefix.
#include "support/frame_builder.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace Tavelin::test;

namespace {

void write(const std::string& folder, const std::string& name, uint8_t prefix, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.put(static_cast<char>(prefix));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_corpus FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    constexpr uint8_t kBvhWhole = 0, kBvhChunks = 2 * 37, kCalcWhole = 1;

    BvhFrame legacy;
    legacy.version = versionWord(1, 0, 0, 0);
    legacy.motion = indexedMotion(motionFloatCount(59, true));
    write(folder, "bvh_legacy", kBvhWhole, legacy.bytes());

    BvhFrame plain;
    plain.version = versionWord(1, 1, 0, 0);
    plain.withDisplacement = false;
    plain.motion = indexedMotion(motionFloatCount(59, false));
    plain.timeCode = timeCodeWord(1, 2, 3, 4, 25);
    write(folder, "bvh_1x_chunks", kBvhChunks, plain.bytes());

    BvhFrame full;
    full.motion = indexedMotion(motionFloatCount(59, true));
    full.frameFlags = BvhFrame::kFlagGrounding | BvhFrame::kFlagPostureTime;
    full.rigidBodies = {{1, 15, 0, {1, 2, 3}, {0, 0, 0, 1}}};
    full.grounding = true;
    full.groundablePoints = {{3, 1, {}}};
    full.groundingBones = {3, 6};
    BvhFrame second = full;
    second.avatarIndex = 1;
    write(folder, "bvh_v2_two_avatars", kBvhWhole, concat(full.bytes(), second.bytes()));

    std::vector<uint8_t> json = {0xDF, 0xD4, 0x4A, 0x00, 0x02, 0x00, 0x00, 0x00, '{', '}', 0xDF, 0xE4};
    write(folder, "json_then_bvh", kBvhWhole, concat(json, plain.bytes()));

    CalcFrame qda;
    qda.blocks.resize(4);
    write(folder, "calc_qda", kCalcWhole, qda.bytes());

    CalcFrame qdb;
    qdb.source = CalcFrame::kQDB;
    qdb.itemFlags = 0xFF;
    qdb.timeFlags = CalcFrame::kTimeCode | CalcFrame::kPostureTime;
    qdb.blocks.resize(3);
    qdb.frameTime = CalcFrameTime{4, 2, postureTimeWord(1, 2, 3, 4)};
    write(folder, "calc_qdb", kCalcWhole, qdb.bytes());
    return 0;
}
