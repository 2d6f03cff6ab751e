// Fuzzes the calc frame reader alone: the input is a stream of bytes cut into frames as
// the stream reader would. Every block of every frame read is read back through every
// item getter and both time readers, as sensor modules and body parts do. Traps when the
// reader answers beyond its input, when a frame's size differs from the bytes consumed,
// when the block walk disagrees with count() or a getter answers differently from the
// item test, or when a name runs past its 32 bytes.
#include "formats/calc_package.h"

#include "fuzz_checks.h"

#include <cstring>
#include <memory>

using namespace Tavelin;
using Tavelin::fuzz::check;

namespace {

using Test = calc::Package::TestFlag;

void readBlock(const calc::Package& frame, const calc::Package::iterator& block)
{
    float f[4];
    uint32_t u[5];
    // A getter succeeds exactly when the frame's blocks carry its item.
    check(block.getSensorModulePosture(&f[0], &f[1], &f[2], &f[3]) == frame.test(Test::TestFlag_SensorPosture));
    check(block.getSensorModuleAngularVelocity(&f[0], &f[1], &f[2]) ==
          frame.test(Test::TestFlag_SensorAngularVelocity));
    check(block.getSensorModuleAcceleratedVelocity(&f[0], &f[1], &f[2]) ==
          frame.test(Test::TestFlag_SensorAcceleration));
    check(block.getBodyPartPosition(&f[0], &f[1], &f[2]) == frame.test(Test::TestFlag_BodyPartPosition));
    check(block.getBodyPartDisplacementSpeed(&f[0], &f[1], &f[2]) ==
          frame.test(Test::TestFlag_BodyPartDisplacementSpeed));
    check(block.getBodyPartPosture(&f[0], &f[1], &f[2], &f[3]) == frame.test(Test::TestFlag_BodyPartPosture));
    check(block.getSensorMagnetism(&f[0], &f[1], &f[2]) == frame.test(Test::TestFlag_SensorMagnetism));
    check(block.getSensorTemperature(&f[0]) == frame.test(Test::TestFlag_SensorTemperature));
    check(block.getSensorId(&u[0]) == frame.test(Test::TestFlag_SensorId));
    block.getPostureTime(&u[0], &u[1], &u[2], &u[3]);
    block.getPostureTimeCode(&u[0], &u[1], &u[2], &u[3], &u[4]);
}

void readFrame(const calc::Package& frame)
{
    check(std::strlen(frame.avatarName()) <= calc::kAvatarNameBytes);
    check(frame.dataVersion() != nullptr);
    uint64_t blocks = 0;
    for (auto block = frame.begin(); block != frame.end() && blocks <= frame.count(); ++block) {
        readBlock(frame, block);
        ++blocks;
    }
    check(blocks == frame.count());
    // Past the end, nothing reads and advancing stays put.
    auto end = frame.end();
    float f[4];
    check(!end.getSensorModulePosture(&f[0], &f[1], &f[2], &f[3]));
    check(++end == frame.end());
    for (int32_t flag = -1; flag <= Test::TestFlag_PostureTime + 1; ++flag) frame.test(static_cast<Test>(flag));
    uint32_t u[5];
    frame.timecode(&u[0]);
    frame.getPostureTime(&u[0], &u[1], &u[2], &u[3]);
    frame.getPostureTimeCode(&u[0], &u[1], &u[2], &u[3], &u[4]);
    frame.getPostureTimeCompat(&u[0], &u[1], &u[2], &u[3]);
    frame.getPostureTimeCodeCompat(&u[0], &u[1], &u[2], &u[3], &u[4]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<const calc::Package> delivered;
    size_t deliveries = 0;
    calc::Parser parser([&](std::shared_ptr<const calc::Package> frame) {
        check(frame != nullptr);
        delivered = std::move(frame);
        ++deliveries;
    });
    fuzz::walkFrames(
        data, size, calc::kHeaderBytes,
        [&](const uint8_t* bytes, size_t length) {
            const size_t before = deliveries;
            const uint32_t consumed = parser.parseWithoutCache(bytes, length);
            // Frames below 2.0.0.0 are consumed and dropped; every other frame consumed
            // whole is handed on once, with its own size.
            check(deliveries <= before + 1);
            if (deliveries > before) check(consumed > kSkipOneByte && delivered->size() == consumed);
            if (consumed <= kSkipOneByte) check(deliveries == before);
            return consumed;
        },
        [&](const uint8_t*, size_t length) {
            if (delivered && delivered->size() == length) readFrame(*delivered);
        });
    return 0;
}
