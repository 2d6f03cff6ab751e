// What every per-format fuzz target checks beyond "no crash": a frame reader never reads
// past the bytes it is given, never says it consumed more than it was given, and reads a
// frame the same way from the frame's own bytes as from the stream around it.
#pragma once

#include "formats/frame_reading.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Tavelin::fuzz {

inline void check(bool condition)
{
    if (!condition) __builtin_trap();
}

// A heap block of exactly `size` bytes holding a copy of `data`, so that AddressSanitizer
// reports a read one byte past the end instead of it landing in the rest of the input.
class ExactCopy {
public:
    ExactCopy(const uint8_t* data, size_t size) : bytes_(new uint8_t[size == 0 ? 1 : size]), size_(size)
    {
        if (size > 0) std::memcpy(bytes_.get(), data, size);
    }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// Walks `size` bytes as the stream reader does: the reader is offered the rest of the
// input from each position (`data` must be a block of exactly `size` bytes, as the
// fuzzer's input is). Each answer must lie within what was offered. A frame the reader took whole (more than one byte) is then offered
// alone, in a block of exactly its length, and must be taken whole again; frames no
// longer than `alwaysWaits` may instead ask for more, which readers do for anything not
// longer than their header. `onFrame(bytes, length)` runs after each frame read from the
// stream, before the frame is read again alone.
template <class Reader, class OnFrame>
void walkFrames(const uint8_t* data, size_t size, size_t alwaysWaits, Reader&& read, OnFrame&& onFrame)
{
    size_t offset = 0;
    while (offset < size) {
        const uint8_t* rest = data + offset;
        const uint32_t consumed = read(rest, size - offset);
        check(consumed <= size - offset);
        if (consumed == kWaitForMore) break;
        if (consumed > kSkipOneByte) {
            onFrame(rest, consumed);
            const ExactCopy alone(rest, consumed);
            const uint32_t again = read(alone.data(), alone.size());
            check(again == consumed || (again == kWaitForMore && consumed <= alwaysWaits));
        }
        offset += consumed;
    }
}

} // namespace Tavelin::fuzz
