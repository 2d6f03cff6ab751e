// Storage blocks, shared storage and the buffer value types.
#include "zozud/base/buffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace zozud {

namespace libdu {
namespace {

// The header and the content share one allocation, with the content right after the header; the
// check throws bad_alloc where sizeof(buffer_t) + capacity would wrap around.
buffer_t* allocate(std::size_t capacity)
{
    if (capacity > std::numeric_limits<std::size_t>::max() - sizeof(buffer_t)) throw std::bad_alloc();
    void* memory = ::operator new(sizeof(buffer_t) + capacity);
    auto* block = new (memory) buffer_t;
    block->capacity = capacity;
    block->size = 0;
    return block;
}

// The block is released through `destroy`, which matches the raw operator new in `allocate`.
Block own(buffer_t* block) { return Block(block, &buffer_t::destroy); }

} // namespace

Block buffer_t::createWithReserve(std::size_t n) { return own(allocate(n)); }

// A default block reserves one byte at size 0, so even an empty buffer has a block.
Block buffer_t::create() { return createWithReserve(1); }

// This gives capacity n and size n; the content bytes are left uninitialised.
Block buffer_t::create(std::size_t n)
{
    Block block = createWithReserve(n);
    block->size = n;
    return block;
}

Block buffer_t::create(const std::string& text)
{
    // With empty text, this gives a zero-capacity block and the copy is skipped.
    Block block = create(text.size());
    if (!text.empty()) std::memcpy(block->content(), text.data(), text.size());
    return block;
}

// This steps back over the header to recover the block, so `content` must be a content pointer of
// a block made by `allocate`; the returned Block owns that block and will destroy it.
Block buffer_t::get(char* content, std::size_t /*n*/)
{
    if (!content) return Block();
    return own(std::launder(reinterpret_cast<buffer_t*>(content - sizeof(buffer_t))));
}

// This always allocates a new block of capacity n and copies min(size, n) bytes, leaving the
// source block untouched. For example, size 10 and n 4 keep 4 bytes at size 4; a null block gives
// an empty one.
Block buffer_t::reserve(const Block& block, std::size_t n)
{
    const std::size_t size = block ? block->size : 0;
    Block grown = createWithReserve(n);
    const std::size_t kept = size < n ? size : n;
    if (kept) std::memcpy(grown->content(), block->content(), kept);
    grown->size = kept;
    return grown;
}

Block buffer_t::resize(const Block& block, std::size_t n)
{
    // The block grows in place whenever capacity allows: capacity 8, size 3 and n 6 keep the same
    // block at size 6. With n 20 there is a new block of exactly 20, its first 3 bytes copied and
    // its size 20.
    if (block && block->capacity >= n) {
        block->size = n;
        return block;
    }
    Block grown = reserve(block, n);
    grown->size = n;
    return grown;
}

void buffer_t::destroy(buffer_t* block) noexcept
{
    if (!block) return;
    block->~buffer_t();
    ::operator delete(block);
}

} // namespace libdu

// --- InternalBuffer ---

libdu::buffer_t& InternalBuffer::block() const
{
    // Every InternalBuffer accessor goes through this, so one without a block throws
    // runtime_error.
    if (!block_) throw std::runtime_error("");
    return *block_;
}

std::size_t InternalBuffer::size() const { return block().size; }

std::size_t InternalBuffer::capacity() const { return block().capacity; }

char* InternalBuffer::data() const { return block().content(); }

char* InternalBuffer::offset_data(std::size_t pos) const { return block().content() + pos; }

std::size_t InternalBuffer::offset_valid(std::size_t pos) const
{
    const std::size_t size = block().size;
    // This gives the bytes from pos up to size: size 10 and pos 4 give 6, and any pos at or past
    // size gives 0.
    return pos < size ? size - pos : 0;
}

void InternalBuffer::remove(std::size_t pos, std::size_t n)
{
    libdu::buffer_t& b = block();
    // An out-of-range request is ignored. It is written as n > size - pos so that pos + n cannot
    // overflow. For example, size 10, pos 2 and n 3 move the 5 tail bytes down from 5 to 2 and
    // leave size 7.
    if (pos > b.size || n > b.size - pos) return;
    const std::size_t tail = b.size - pos - n;
    if (tail) std::memmove(b.content() + pos, b.content() + pos + n, tail);
    b.size -= n;
}

void InternalBuffer::resize(std::size_t n)
{
    // This is called only so that a missing block throws before the resize.
    block();
    block_ = libdu::buffer_t::resize(block_, n);
}

void InternalBuffer::reserve(std::size_t n)
{
    const std::size_t size = block().size;
    // The reservation never drops below the current size, so no content is cut; size 10 with n 4
    // reserves 10.
    block_ = libdu::buffer_t::reserve(block_, n < size ? size : n);
}

char* InternalBuffer::appendBlock(std::size_t n)
{
    const std::size_t size = block().size;
    if (n > std::numeric_limits<std::size_t>::max() - size) throw std::length_error("buffer size overflow");
    resize(size + n);
    // The pointer is read again from block_, because resize may have replaced the block.
    return block_->content() + size;
}

Block InternalBuffer::buffer() const
{
    block();
    return block_;
}

// --- Buffer::Piece ---

char* Buffer::Piece::data(std::size_t /*n*/) { return impl_.storage->offset_data(impl_.position); }

const char* Buffer::Piece::data(std::size_t /*n*/) const
{
    return impl_.storage->offset_data(impl_.position);
}

// A position at or past the size gives 0 here, although `data` still returns the pointer.
std::size_t Buffer::Piece::size() const { return impl_.storage->offset_valid(impl_.position); }

Buffer::Piece& Buffer::Piece::copy(const void* source, std::size_t n)
{
    const std::size_t capacity = impl_.storage->capacity();
    // The bound is the capacity, not the size, and the size is left unchanged; memmove allows the
    // source to overlap the storage.
    if (impl_.position > capacity || n > capacity - impl_.position) {
        throw std::out_of_range("write past the end of the buffer");
    }
    if (n) std::memmove(impl_.storage->offset_data(impl_.position), source, n);
    return *this;
}

void Buffer::Piece::copyTo(void* destination, std::size_t n) const
{
    if (n > size()) throw std::out_of_range("read past the end of the buffer");
    if (n) std::memcpy(destination, impl_.storage->offset_data(impl_.position), n);
}

// The view shares the storage and starts at this piece's position.
Buffer::Piece::operator Buffer() const
{
    Buffer view;
    view.impl_.storage = impl_.storage;
    view.impl_.start = impl_.position;
    return view;
}

// --- Buffer ---

Buffer::Buffer(const std::string& text)
{
    impl_.storage = std::make_shared<InternalBuffer>(libdu::buffer_t::create(text));
}

Buffer::Buffer(MutableBuffer buffer) noexcept : impl_(std::move(buffer.impl_)) {}

Buffer::Buffer(Block block) { impl_.storage = std::make_shared<InternalBuffer>(std::move(block)); }

// The moved-from buffer is left without storage and with start 0, so it reads as empty.
Buffer::Buffer(Buffer&& other) noexcept : impl_(std::move(other.impl_)) { other.impl_.start = 0; }

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    impl_ = std::move(other.impl_);
    other.impl_.storage.reset();
    other.impl_.start = 0;
    return *this;
}

const char* Buffer::data(std::size_t /*n*/) const
{
    return impl_.storage ? impl_.storage->offset_data(impl_.start) : nullptr;
}

std::size_t Buffer::size() const { return impl_.storage ? impl_.storage->offset_valid(impl_.start) : 0; }

Buffer::Piece Buffer::operator[](std::size_t i) const
{
    if (!impl_.storage) throw std::runtime_error("");
    // The index is counted from the view's start, not from the storage's first byte.
    return Piece(Piece::Impl{impl_.storage, impl_.start + i});
}

void Buffer::copyTo(void* destination, std::size_t n) const
{
    if (n > size()) throw std::out_of_range("read past the end of the buffer");
    if (n) std::memcpy(destination, data(), n);
}

bool Buffer::equal(const void* p, std::size_t n) const
{
    // This compares only a prefix: n past the size gives false, and n of 0 gives true.
    if (n > size()) return false;
    return n == 0 || std::memcmp(data(), p, n) == 0;
}

// --- MutableBuffer ---

MutableBuffer::MutableBuffer()
{
    // As with buffer_t::create(), this gives 1 byte of capacity at size 0.
    impl_.storage = std::make_shared<InternalBuffer>(libdu::buffer_t::create());
}

MutableBuffer::MutableBuffer(std::size_t n)
{
    impl_.storage = std::make_shared<InternalBuffer>(libdu::buffer_t::create(n));
}

MutableBuffer::MutableBuffer(MutableBuffer&& other) noexcept : impl_(std::move(other.impl_)) {}

MutableBuffer& MutableBuffer::operator=(MutableBuffer&& other) noexcept
{
    impl_ = std::move(other.impl_);
    other.impl_.storage.reset();
    return *this;
}

InternalBuffer& MutableBuffer::storage() const
{
    if (!impl_.storage) throw std::runtime_error("");
    return *impl_.storage;
}

char* MutableBuffer::data() const { return storage().data(); }

std::size_t MutableBuffer::size() const { return impl_.storage ? impl_.storage->size() : 0; }

std::size_t MutableBuffer::capacity() const { return impl_.storage ? impl_.storage->capacity() : 0; }

MutableBuffer& MutableBuffer::resize(std::size_t n)
{
    storage().resize(n);
    return *this;
}

MutableBuffer& MutableBuffer::reserve(std::size_t n)
{
    storage().reserve(n);
    return *this;
}

char* MutableBuffer::appendBlock(std::size_t n) { return storage().appendBlock(n); }

MutableBuffer& MutableBuffer::append(const void* p, std::size_t n)
{
    InternalBuffer& store = storage();
    // Growth frees the old block, so a source inside it is found again by its offset.
    const char* source = static_cast<const char*>(p);
    const char* begin = store.data();
    // For example, a source at offset 2 of the current block is read after growth from the new
    // data() + 2.
    const bool isOwnContent = n && source >= begin && source < begin + store.capacity();
    const std::size_t offset = isOwnContent ? static_cast<std::size_t>(source - begin) : 0;
    char* destination = store.appendBlock(n);
    if (isOwnContent) source = store.data() + offset;
    if (n) std::memmove(destination, source, n);
    return *this;
}

MutableBuffer& MutableBuffer::append(const Buffer& b)
{
    const Buffer::Impl* view = b.impl();
    // A buffer without storage appends nothing; n is fixed before growing, so a buffer appended to
    // itself copies its earlier size.
    if (!view) return *this;
    const std::size_t n = b.size();
    char* destination = storage().appendBlock(n);
    // Read the source after growing: if b shares this storage its bytes have moved.
    if (n) std::memmove(destination, view->storage->offset_data(view->start), n);
    return *this;
}

MutableBuffer& MutableBuffer::copy(const void* p, std::size_t n)
{
    InternalBuffer& store = storage();
    // This writes from offset 0, bounded by the capacity; the size is not changed.
    if (n > store.capacity()) throw std::out_of_range("write past the end of the buffer");
    if (n) std::memmove(store.data(), p, n);
    return *this;
}

MutableBuffer& MutableBuffer::removeLeft(std::size_t n)
{
    // An n larger than the size removes nothing, because remove ignores out-of-range requests.
    storage().remove(0, n);
    return *this;
}

Buffer::Piece MutableBuffer::operator[](std::size_t i)
{
    storage();
    // Mutable pieces are positioned from offset 0 of the storage, since a MutableBuffer has no
    // start offset.
    return Buffer::Piece(Buffer::Piece::Impl{impl_.storage, i});
}

Buffer::Piece MutableBuffer::operator[](std::size_t i) const
{
    storage();
    return Buffer::Piece(Buffer::Piece::Impl{impl_.storage, i});
}

} // namespace zozud
