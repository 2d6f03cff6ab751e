// Fuzzes the skeleton frame reader alone: the input is a stream of bytes cut into frames
// as the stream reader would. Every frame read is read back through every accessor a
// caller's joint, rigid body and grounding queries use. Traps when the reader answers
// beyond its input, when a frame object's length differs from the bytes consumed, when
// the motion block's readers disagree with dataCount, when a record view yields a record
// past its count, or when a name runs past its 32 bytes.
#include "formats/bvh.h"

#include "fuzz_checks.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Tavelin;
using Tavelin::fuzz::check;

namespace {

template <typename Record>
void readAll(const bvh::RecordView<Record>& view)
{
    for (uint64_t i = 0; i < view.count() && i < 256; ++i) check(view.at(i).has_value());
    check(!view.at(view.count()).has_value());
    check(!view.at(uint64_t{1} << 40).has_value());
}

void readFrame(const bvh::PackageBase& frame)
{
    check(std::strlen(frame.avatarName()) <= bvh::kAvatarNameBytes);
    check(frame.motionData() != nullptr);
    const uint32_t count = frame.dataCount();
    std::vector<float> motion(count + 1);
    check(frame.motionFloats(0, count, motion.data()));
    check(!frame.motionFloats(count, 1, motion.data()));
    check(!frame.motionFloats(0, uint64_t{count} + 1, motion.data()));
    check(!frame.motionFloats(~uint64_t{0}, 2, motion.data()));
    for (uint32_t joint = 0; joint < 60; ++joint) {
        const auto tag = static_cast<ETVLJointTag>(joint);
        float values[3];
        const ETVLError euler = frame.eulerAngles(joint, tag, values);
        check(euler == TVLError_None || euler == TVLError_NoData);
        const ETVLError move = frame.translation(joint, tag, values);
        check(move == TVLError_None || move == TVLError_NoData || move == TVLError_NoTransformation);
        check(frame.numberOfChannels(tag) == (frame.hasTransformation(tag) ? 6 : 3));
    }
    float values[3];
    check(frame.eulerAngles(~uint64_t{0} / 2, JointTag_Hips, values) == TVLError_NoData);
    frame.hasPostureTime();
    check((frame.extendedHeader() == nullptr) == frame.isLessVer_1_1_0_0());
    if (const bvh::Package_V2* v2 = frame.asV2()) {
        check(!frame.isLessVer_2());
        readAll(v2->getRigidBodyDatas());
        readAll(v2->groundablePoints());
        readAll(v2->groundingBones());
        if (!v2->hasGroundingInfo()) check(v2->groundablePoints().count() == 0 && v2->groundingBones().count() == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<const bvh::PackageBase> delivered;
    size_t deliveries = 0;
    bvh::PackageParser parser([&](std::shared_ptr<const bvh::PackageBase> frame) {
        check(frame != nullptr);
        delivered = std::move(frame);
        ++deliveries;
    });
    fuzz::walkFrames(
        data, size, bvh::kHeaderBytes,
        [&](const uint8_t* bytes, size_t length) {
            const size_t before = deliveries;
            const uint32_t consumed = parser.parse(bytes, length);
            // A frame consumed whole was handed on exactly once, with its own length.
            if (consumed > kSkipOneByte) {
                check(deliveries == before + 1);
                check(delivered->length() == consumed);
            } else {
                check(deliveries == before);
            }
            return consumed;
        },
        [&](const uint8_t*, size_t) { readFrame(*delivered); });
    return 0;
}
