#include "common/recycling_bin.h"

#include <sanitizer/asan_interface.h>

#include <new>

namespace Tavelin::recycling {
namespace {

struct Slot {
    void* block = nullptr;
    std::size_t bytes = 0;
};

// Trivially destructible, so it can still be consulted while the thread ends: frames
// freed by other objects' destructors after the bin has been emptied (the main thread
// destroys static objects after its thread_local ones) go straight to the allocator.
struct Bin {
    Slot slots[kSlots];
    std::size_t next = 0; // the slot a block goes to when every slot is taken
    bool isClosed = false;
};

thread_local Bin bin;

// Kept blocks are poisoned under AddressSanitizer, so a frame read after it was freed
// is still reported while its block waits here.
void release(Slot& slot) noexcept
{
    if (!slot.block) return;
    ASAN_UNPOISON_MEMORY_REGION(slot.block, slot.bytes);
    ::operator delete(slot.block);
    slot = Slot{};
}

// Empties the bin when the thread ends; made when the thread first keeps a block.
struct Closer {
    ~Closer()
    {
        for (Slot& slot : bin.slots) release(slot);
        bin.isClosed = true;
    }
};

void closeAtThreadEnd()
{
    thread_local Closer closer;
    (void)closer;
}

} // namespace

void* take(std::size_t bytes)
{
    for (Slot& slot : bin.slots) {
        if (slot.block && slot.bytes == bytes) {
            void* block = slot.block;
            slot = Slot{};
            ASAN_UNPOISON_MEMORY_REGION(block, bytes);
            return block;
        }
    }
    return ::operator new(bytes);
}

void give(void* block, std::size_t bytes) noexcept
{
    if (!block) return;
    if (bytes > kLargestKept || bin.isClosed) {
        ::operator delete(block);
        return;
    }
    closeAtThreadEnd();
    Slot* slot = nullptr;
    for (Slot& candidate : bin.slots) {
        if (!candidate.block) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        slot = &bin.slots[bin.next];
        bin.next = (bin.next + 1) % kSlots;
        release(*slot);
    }
    ASAN_POISON_MEMORY_REGION(block, bytes);
    *slot = Slot{block, bytes};
}

std::size_t kept() noexcept
{
    std::size_t count = 0;
    for (const Slot& slot : bin.slots) count += slot.block != nullptr;
    return count;
}

} // namespace Tavelin::recycling
