// Reuse of the blocks frames live in. A frame is replaced by the next one from the same
// source a moment after it arrived, on the same thread, and the two are the same size:
// handing the freed block straight to the next frame skips the allocator on the
// receive path, where its large-block path cost as much as parsing the frame.
#pragma once

#include <cstddef>

namespace Tavelin::recycling {

// Blocks larger than this always go back to the allocator, so what a thread keeps
// stays small.
inline constexpr std::size_t kLargestKept = std::size_t{64} << 10;
// How many blocks of different sizes one thread keeps: one for each kind of frame a
// stream interleaves (skeleton frames, the hub's sections).
inline constexpr std::size_t kSlots = 4;

// A block of `bytes` bytes, aligned as ::operator new aligns: one this thread gave back
// at exactly that size if it kept one, else a new one. Throws std::bad_alloc as
// ::operator new does.
void* take(std::size_t bytes);

// Returns `block`, taken for `bytes` bytes on any thread: kept for this thread's next
// take of that size, or freed. A kept block is given back to the allocator when the
// thread ends, or when a newer block needs its slot.
void give(void* block, std::size_t bytes) noexcept;

// How many blocks this thread keeps now.
std::size_t kept() noexcept;

} // namespace Tavelin::recycling
