// An allocator for std::allocate_shared that puts `extra` bytes after the block it is
// asked for (the shared count with the object in it) and tells where those start: a
// frame object and what it keeps of its bytes live and die in one allocation. The blocks
// are recycled: the next frame of the same size on the thread that freed one reuses it.
// Any thread; a value type.
#pragma once

#include "common/recycling_bin.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace Tavelin {

template <class T>
class TrailingBytes {
public:
    using value_type = T;

    TrailingBytes(uint64_t extra, uint8_t** start) : extra_(extra), start_(start) {}
    template <class U>
    TrailingBytes(const TrailingBytes<U>& other) : extra_(other.extra_), start_(other.start_)
    {
    }

    T* allocate(size_t n)
    {
        const size_t head = headBytes(n);
        auto* block = static_cast<uint8_t*>(recycling::take(head + extra_));
        if (start_) *start_ = block + head;
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) { recycling::give(block, headBytes(n) + extra_); }

    // Any of them frees what any other allocated.
    template <class U>
    bool operator==(const TrailingBytes<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const TrailingBytes<U>&) const
    {
        return false;
    }

private:
    template <class U>
    friend class TrailingBytes;

    static size_t headBytes(size_t n)
    {
        // The extra bytes start on a boundary fit for any value they may hold.
        return (n * sizeof(T) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    }

    uint64_t extra_;
    uint8_t** start_;
};

} // namespace Tavelin
