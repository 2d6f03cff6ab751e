// Shared byte buffers. Every byte sequence that moves through the networking code travels
// in these, so that passing, copying and slicing a buffer never copies its content.
//
// Layers, from the bottom: a storage block (`libdu::buffer_t`, header and content in one
// allocation), a reference-counted owner of one block (`base::ref`), the storage shared
// by a family of views (`InternalBuffer`, whose block growth replaces), and the value
// types the rest of the library uses (`Buffer`, `MutableBuffer`, `Buffer::Piece`).
//
// Copies of a buffer are further views of the same storage: a write through one
// `MutableBuffer` is seen by every copy and by every `Buffer` or `Piece` made from it,
// also after growth moved the content to a new block. There is no copy-on-write.
//
// Threads: reference counts are atomic, so views of one storage may be made, copied and
// released on different threads (a buffer built by a caller is released on the network
// thread). The content is not synchronised: do not write a storage while another thread
// uses it, and never grow it while any other view of it is in use elsewhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace zozud {

namespace base {

// Any thread; the count is atomic. Owned by the `ref`s that share it; the last one
// runs `destroy()` and then deletes the control object.
template <class T>
class CtrlBlockBase {
public:
    explicit CtrlBlockBase(T* owned) noexcept : pointer(owned) {}
    CtrlBlockBase(const CtrlBlockBase&) = delete;
    CtrlBlockBase& operator=(const CtrlBlockBase&) = delete;
    virtual ~CtrlBlockBase() = default;

    // Runs the deleter once and forgets the pointer.
    virtual void destroy() noexcept = 0;

    T* pointer;
    std::atomic<std::size_t> count{1};
};

// Any thread; as CtrlBlockBase, with the deleter kept by value so it needs no allocation.
template <class T, class Deleter>
class CtrlBlock final : public CtrlBlockBase<T> {
public:
    CtrlBlock(T* owned, Deleter deleter) noexcept
        : CtrlBlockBase<T>(owned), deleter_(std::move(deleter)) {}

    void destroy() noexcept override
    {
        if (this->pointer) deleter_(this->pointer);
        this->pointer = nullptr;
    }

private:
    Deleter deleter_;
};

// Any thread; shared ownership of one object with a deleter. Unlike std::shared_ptr it
// can give its object up without deleting it (`release`), which the receive path needs
// to lend a block to the event loop and adopt it back later.
template <class T>
class ref {
public:
    ref() noexcept = default;

    // Takes ownership of `owned`; if the control object cannot be made, `owned` is
    // deleted before the allocation failure propagates.
    template <class Deleter>
    ref(T* owned, Deleter deleter)
    {
        try {
            ctrl_ = new CtrlBlock<T, Deleter>(owned, deleter);
        } catch (...) {
            deleter(owned);
            throw;
        }
    }

    ref(const ref& other) noexcept : ctrl_(other.ctrl_)
    {
        if (ctrl_) ctrl_->count.fetch_add(1, std::memory_order_relaxed);
    }
    ref(ref&& other) noexcept : ctrl_(std::exchange(other.ctrl_, nullptr)) {}
    ref& operator=(ref other) noexcept
    {
        std::swap(ctrl_, other.ctrl_);
        return *this;
    }
    ~ref() { reset(); }

    void reset() noexcept
    {
        CtrlBlockBase<T>* ctrl = std::exchange(ctrl_, nullptr);
        if (ctrl && ctrl->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            ctrl->destroy();
            delete ctrl;
        }
    }

    // Drops this reference without running the deleter and returns the object, which
    // nobody owns any more. Only the sole owner may call it: other references to the
    // same object would see it vanish.
    T* release() noexcept
    {
        if (!ctrl_) return nullptr;
        T* owned = ctrl_->pointer;
        ctrl_->pointer = nullptr;
        reset();
        return owned;
    }

    // Whether this is the only reference; a reference dropped on another thread is seen
    // with the writes made before it.
    bool unique() const noexcept { return ctrl_ && ctrl_->count.load(std::memory_order_acquire) == 1; }

    T* get() const noexcept { return ctrl_ ? ctrl_->pointer : nullptr; }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    CtrlBlockBase<T>* ctrl_ = nullptr;
};

} // namespace base

namespace libdu {

// Any thread; owned by the `base::ref`s made by its static members. One allocation of
// 16 header bytes followed by `capacity` content bytes. The header sits right before the
// content so that a block lent to the event loop as a bare content pointer can be found
// again (`get`). Content is never zero-filled: bytes past `size` are indeterminate.
struct buffer_t {
    std::uint64_t capacity;
    std::uint64_t size;

    char* content() noexcept { return reinterpret_cast<char*>(this) + sizeof(buffer_t); }

    // New block of capacity n and size 0.
    static base::ref<buffer_t> createWithReserve(std::size_t n);
    // New block of capacity 1 and size 0, so a default buffer always has room for a byte.
    static base::ref<buffer_t> create();
    // New block of capacity and size n; the content is indeterminate.
    static base::ref<buffer_t> create(std::size_t n);
    // New block holding a copy of the text's bytes; capacity = size = its length.
    static base::ref<buffer_t> create(const std::string& text);
    // Adopts the block whose content starts at `content` (made by this struct and given
    // up with `ref::release`). `n` is the length that was lent out; it is not used.
    static base::ref<buffer_t> get(char* content, std::size_t n);
    // New block of capacity exactly n holding the old content and size. The old block is
    // untouched, so a failed allocation leaves the caller with what it had.
    static base::ref<buffer_t> reserve(const base::ref<buffer_t>& block, std::size_t n);
    // The same block with size n if it has room, else `reserve(block, n)` with size n.
    static base::ref<buffer_t> resize(const base::ref<buffer_t>& block, std::size_t n);
    static void destroy(buffer_t* block) noexcept;
};

static_assert(sizeof(buffer_t) == 16, "the content starts 16 bytes into a block");

} // namespace libdu

using Block = base::ref<libdu::buffer_t>;

// Any thread for sharing (see the file comment); owned by every view made from one
// buffer. Holds the current block; growth replaces it, so all views see the new block.
// Every operation throws std::runtime_error with an empty message if the block is
// missing, which cannot happen for storage made by the buffer constructors.
class InternalBuffer {
public:
    explicit InternalBuffer(Block block) noexcept : block_(std::move(block)) {}

    std::size_t size() const;
    std::size_t capacity() const;
    char* data() const;
    char* offset_data(std::size_t pos) const;
    // Bytes from `pos` to the end of the content; 0 when `pos` is at or past the end
    // (a view kept across a trim must not see a wrapped-around size).
    std::size_t offset_valid(std::size_t pos) const;
    // Removes n bytes at pos; a range that runs past the end removes nothing.
    void remove(std::size_t pos, std::size_t n);
    void resize(std::size_t n);
    void reserve(std::size_t n);
    // Grows the size by n and returns the first added byte.
    char* appendBlock(std::size_t n);
    // A further reference to the current block, which keeps its bytes alive (send and
    // write requests hold one until the system is done with the bytes).
    Block buffer() const;
    // Whether no other reference to the current block exists (none handed out by `buffer`).
    bool isSoleOwner() const noexcept { return block_.unique(); }

private:
    libdu::buffer_t& block() const;

    Block block_;
};

class MutableBuffer;

// Any thread (see the file comment); a value type. The read-only face of a shared
// buffer: a view of an `InternalBuffer` from a start position to the end of its content.
// A default-constructed `Buffer` is empty (no view): it converts to false.
class Buffer {
public:
    // Owned by its Buffer (or MutableBuffer), used on that value's thread: the shared
    // storage and the position of the view's first byte in its content.
    class Impl {
    public:
        std::shared_ptr<InternalBuffer> storage;
        std::uint64_t start = 0;
    };

    // A value type, with the threading of the buffer it came from: a position inside a
    // buffer's content, made by indexing. It shares the storage, so it stays valid across
    // growth of the buffer it came from.
    class Piece {
    public:
        // Owned by its Piece: the shared storage and the absolute position in its content.
        class Impl {
        public:
            std::shared_ptr<InternalBuffer> storage;
            std::uint64_t position = 0;
        };

        // The byte at the position; `n`, the number of bytes the caller will touch, is
        // not checked against the size.
        char* data(std::size_t n = 0);
        const char* data(std::size_t n = 0) const;
        // Bytes from the position to the end of the content; 0 past the end.
        std::size_t size() const;
        // Writes n bytes at the position. Throws std::out_of_range, writing nothing, if
        // they would not fit in the block's capacity.
        Piece& copy(const void* source, std::size_t n);
        // Copies n bytes from the position. Throws std::out_of_range, copying nothing, if
        // n exceeds `size()`.
        void copyTo(void* destination, std::size_t n) const;
        // A `Buffer` view of the same storage that starts at the position.
        operator Buffer() const;

    private:
        friend class Buffer;
        friend class MutableBuffer;
        explicit Piece(Impl impl) noexcept : impl_(std::move(impl)) {}

        Impl impl_;
    };

    Buffer() noexcept = default;
    // New storage holding the text's bytes (capacity = size = length), start 0.
    explicit Buffer(const std::string& text);
    // Takes over the mutable buffer's view; pass an lvalue to share its storage, an
    // rvalue to take it.
    Buffer(MutableBuffer buffer) noexcept;
    // A view (start 0) of a new storage over a block: how received bytes are delivered.
    explicit Buffer(Block block);

    Buffer(const Buffer& other) = default;
    Buffer(Buffer&& other) noexcept;
    // Copying an empty buffer empties the target, as copy construction would.
    Buffer& operator=(const Buffer& other) = default;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer() = default;

    // The first byte of the view (null for an empty buffer). `n` states how many bytes
    // the caller will read; it is not checked: callers compare with `size()` first.
    const char* data(std::size_t n = 0) const;
    // Storage size minus start; 0 for an empty buffer.
    std::size_t size() const;
    // A piece at position start + i of the shared content.
    Piece operator[](std::size_t i) const;
    // Copies the first n bytes of the view. Throws std::out_of_range, copying nothing,
    // if n exceeds `size()`.
    void copyTo(void* destination, std::size_t n) const;
    // Whether the view holds at least n bytes and its first n bytes equal those at p.
    bool equal(const void* p, std::size_t n) const;

    explicit operator bool() const noexcept { return impl_.storage != nullptr; }
    bool operator!() const noexcept { return impl_.storage == nullptr; }

    // The view, for the event-loop wrappers; null for an empty buffer.
    const Impl* impl() const noexcept { return impl_.storage ? &impl_ : nullptr; }

private:
    friend class MutableBuffer;

    Impl impl_;
};

// Any thread (see the file comment); a value type. The writable face: its own storage
// or one shared with other `MutableBuffer` copies, always viewed from position 0.
// Growth is exact (a new block of exactly the needed capacity), and trimming keeps the
// capacity, so an accumulator stops reallocating once it has reached its working size.
// A moved-from `MutableBuffer` is empty and converts to false.
class MutableBuffer {
public:
    // New storage of capacity 1 and size 0.
    MutableBuffer();
    // New storage of capacity and size n; the content is indeterminate.
    explicit MutableBuffer(std::size_t n);

    MutableBuffer(const MutableBuffer& other) = default;
    MutableBuffer(MutableBuffer&& other) noexcept;
    MutableBuffer& operator=(const MutableBuffer& other) = default;
    MutableBuffer& operator=(MutableBuffer&& other) noexcept;
    ~MutableBuffer() = default;

    char* data() const;
    std::size_t size() const;
    std::size_t capacity() const;

    // Sets the size to n. A larger n than the capacity moves the content to a new block
    // of capacity exactly n; the added bytes are indeterminate. A smaller n keeps the block.
    MutableBuffer& resize(std::size_t n);
    // Moves the content to a new block of capacity exactly n, keeping size and content.
    // An n below the size is raised to the size, so no content is ever cut off.
    MutableBuffer& reserve(std::size_t n);
    // Grows the size by n (exactly, as `resize`) and returns the first added byte.
    char* appendBlock(std::size_t n);
    // Appends n bytes from p; p may point into this buffer's own content.
    MutableBuffer& append(const void* p, std::size_t n);
    // Appends the whole of b's view; b may share this buffer's storage.
    MutableBuffer& append(const Buffer& b);
    // Writes n bytes over the first n bytes of the content without changing the size.
    // Throws std::out_of_range, writing nothing, if n exceeds the capacity.
    MutableBuffer& copy(const void* p, std::size_t n);
    // Drops the first n bytes: all of them when n equals the size, nothing when n
    // exceeds it. The capacity is kept.
    MutableBuffer& removeLeft(std::size_t n);

    Buffer::Piece operator[](std::size_t i);
    Buffer::Piece operator[](std::size_t i) const;

    explicit operator bool() const noexcept { return impl_.storage != nullptr; }
    bool operator!() const noexcept { return impl_.storage == nullptr; }

    const Buffer::Impl* impl() const noexcept { return impl_.storage ? &impl_ : nullptr; }

private:
    friend class Buffer;

    InternalBuffer& storage() const;

    Buffer::Impl impl_;
};

} // namespace zozud
