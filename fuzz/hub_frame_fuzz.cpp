// Fuzzes the hub frame reader alone: the input is a stream of bytes cut into frames as
// the stream reader would, every kind of section taken. Traps when the reader answers
// beyond its input or differently from the frame's announced length, when a package
// holds more items than its frame has room for, carries another timestamp than its
// frame's, lists ids out of ascending order or twice, or cannot find an id it lists.
#include "formats/ondra_package.h"

#include "common/little_endian.h"
#include "fuzz_checks.h"

#include <memory>

using namespace Tavelin;
using Tavelin::fuzz::check;

namespace {

struct Frame {
    uint64_t timestamp = 0;
    size_t payload = 0;
    size_t sections = 0;
};

template <class Package>
void checkPackage(const Package& package, Frame& frame)
{
    using Item = typename Package::item_type;
    ++frame.sections;
    check(package.timestamp() == frame.timestamp);
    check(package.numberOfEntites() == package.items().size());
    // The shortest item layout of any kind is 16 bytes (markers; PWR devices may take 32).
    check(package.items().size() * 16 <= frame.payload);
    const Item* previous = nullptr;
    for (const Item& item : package.items()) {
        if (previous) check(previous->id < item.id);
        check(package.find(item.id) == &item);
        previous = &item;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Frame current;
    const auto onPackage = [&](const auto& package) {
        check(package != nullptr);
        checkPackage(*package, current);
    };
    const ondra::Parser parser(
        [&](std::shared_ptr<const ondra::ImuPackage> p) { onPackage(p); },
        [&](std::shared_ptr<const ondra::RigidbodyPackage> p) { onPackage(p); },
        [&](std::shared_ptr<const ondra::TrackerPackage> p) { onPackage(p); },
        [&](std::shared_ptr<const ondra::MarkerPackage> p) { onPackage(p); });
    fuzz::walkFrames(
        data, size, 0,
        [&](const uint8_t* bytes, size_t length) {
            current = length >= ondra::kHeaderBytes ? Frame{le::readU64(bytes + 6), le::readU32(bytes + 14), 0}
                                                    : Frame{};
            const uint32_t consumed = parser.unpack(bytes, length);
            if (consumed > kSkipOneByte) {
                check(consumed == ondra::kHeaderBytes + current.payload);
                check(current.sections * ondra::kSectionHeaderBytes <= current.payload);
            } else {
                check(current.sections == 0);
            }
            return consumed;
        },
        [](const uint8_t*, size_t) {});
    return 0;
}
