// Handle registry: issues 64-bit handles for objects and turns them back into objects.
// Any thread. Registration takes the registry's mutex; resolution takes no lock.
//
// Each registration gets a slot of a grow-only table, and its handle names the registry
// and the slot. Slots are never reused, so a handle stays recognisable (and is never
// issued again) for the rest of the process: a handle that was never issued answers
// TVLError_UnknownHandle, one whose object is gone TVLError_ObjectExpired. The table is
// a fixed directory of chunks; a chunk, once published, never moves.
//
// Two kinds of objects:
// - Stream entities (joints, avatars, ...) derive from `reclaimed_object` and are made
//   with `makeReclaimed`. Resolving one is a few loads inside a ReadSection, with no
//   reference count touched; when the entity's last owner lets go, its slots are marked
//   expired and its destruction waits for the readers that might still hold it.
// - Everything else (applications, settings, commands, ...) is resolved into a strong
//   reference from the slot's weak reference, and dies with its last owner as usual.
#pragma once

#include "common/read_section.h"

#include <Tavelin/TVLTypes.h>

#include <algorithm>
#include <cassert>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace Tavelin {

template <class T, class H>
class handle_manager;

// The base of stream entities: remembers the one handle that leads to the entity, so
// that its slot can be marked expired when the entity dies.
class reclaimed_object {
public:
    reclaimed_object() = default;
    reclaimed_object(const reclaimed_object&) = delete;
    reclaimed_object& operator=(const reclaimed_object&) = delete;

protected:
    ~reclaimed_object() = default;

private:
    template <class T, class H>
    friend class handle_manager;
    template <class T>
    friend struct reclaiming_deleter;

    // The slot that leads here; null while unregistered. Set once, by the registration
    // that wins; cleared when the entity dies.
    std::atomic<std::atomic<uintptr_t>*> slot_{nullptr};
};

// The deleter of every stream entity: marks its slot expired (new readers see "expired"),
// then lets the reclamation domain destroy it once current readers are done.
template <class T>
struct reclaiming_deleter {
    void operator()(T* object) const noexcept
    {
        const reclaimed_object& base = *object;
        if (std::atomic<uintptr_t>* slot = base.slot_.load(std::memory_order_acquire))
            slot->store(kExpiredSlot, std::memory_order_seq_cst);
        retireObject(object, [](void* p) { delete static_cast<T*>(p); });
    }
    static constexpr uintptr_t kExpiredSlot = 1;
};

// Makes a stream entity: the only way one should come into being.
template <class T, class... A>
std::shared_ptr<T> makeReclaimed(A&&... arguments)
{
    static_assert(std::is_base_of_v<reclaimed_object, T>, "a stream entity derives from reclaimed_object");
    return std::shared_ptr<T>(new T(std::forward<A>(arguments)...), reclaiming_deleter<T>{});
}

namespace handle_detail {

// A registry's number, the upper half of its handles: different for every registry of
// the process, and never 0, so small integers are nobody's handles.
uint32_t nextRegistryId() noexcept;

} // namespace handle_detail

template <class T, class H = uint64_t>
class handle_manager {
    static constexpr bool kReclaimed = std::is_base_of_v<reclaimed_object, T>;

public:
    using handle_type = H;

    handle_manager() = default;
    handle_manager(const handle_manager&) = delete;
    handle_manager& operator=(const handle_manager&) = delete;

    // 0 when the registry is full (64 million registrations) or memory runs out.
    H registerObject(std::weak_ptr<T> object)
    {
        std::lock_guard lock(mutex_);
        return handles_.insert(std::move(object));
    }

    // Registers `object` unless `cached` already holds its handle; either way returns
    // the handle in `cached`. Two threads asking at once get the same handle.
    H registerOnce(std::atomic<H>& cached, std::weak_ptr<T> object)
    {
        std::lock_guard lock(mutex_);
        H handle = cached.load(std::memory_order_acquire);
        if (!handle) {
            handle = handles_.insert(std::move(object));
            cached.store(handle, std::memory_order_release);
        }
        return handle;
    }

    // A strong reference to the object behind `handle`.
    ETVLError resolve(H handle, std::shared_ptr<T>& out) const
    {
        if constexpr (kReclaimed) {
            ReadSection section;
            T* object = nullptr;
            if (ETVLError error = handles_.find(handle, object)) return error;
            out = object->weak_from_this().lock();
        } else {
            const typename table::Slot* slot = nullptr;
            if (ETVLError error = handles_.findSlot(handle, slot)) return error;
            out = slot->weak.lock();
        }
        return out ? TVLError_None : TVLError_ObjectExpired;
    }

    // Resolves `handle` and runs `op(T&)` while the object cannot be destroyed.
    template <class F>
    ETVLError invoke(H handle, F&& op) const
    {
        if constexpr (kReclaimed) {
            ReadSection section;
            T* object = nullptr;
            if (ETVLError error = handles_.find(handle, object)) return error;
            return op(*object);
        } else {
            std::shared_ptr<T> object;
            if (ETVLError error = resolve(handle, object)) return error;
            return op(*object);
        }
    }

    // As invoke, but a handle this registry never issued is handed to `fallback()`,
    // for interfaces served by a second registry.
    template <class F, class G>
    ETVLError invokeOr(H handle, F&& op, G&& fallback) const
    {
        const ETVLError error = invoke(handle, std::forward<F>(op));
        if (error == TVLError_UnknownHandle && !handles_.issued(handle)) return fallback();
        return error;
    }

protected:
    // The table of slots. insert() under mutex_; every other call from any thread.
    class table {
    public:
        struct Slot {
            // 0: never issued; kExpiredSlot: the entity died; else the entity's address
            // (stream entities) or 2 (other objects: the weak reference says).
            std::atomic<uintptr_t> value{0};
            std::weak_ptr<T> weak; // other objects only; written before `value`
        };

        table() : id_(handle_detail::nextRegistryId()) {}

        H insert(std::weak_ptr<T> object)
        {
            if (count_ >= kChunks * kChunkSlots) return 0;
            const uint32_t index = count_;
            std::atomic<Slot*>& chunk = directory_[index / kChunkSlots];
            Slot* slots = chunk.load(std::memory_order_relaxed);
            if (!slots) {
                slots = new (std::nothrow) Slot[kChunkSlots];
                if (!slots) return 0;
                chunk.store(slots, std::memory_order_release);
            }
            Slot& slot = slots[index % kChunkSlots];
            const H handle = (static_cast<H>(id_) << 32) | (static_cast<H>(index + 1) << 3);
            if constexpr (kReclaimed) {
                const std::shared_ptr<T> strong = object.lock();
                if (!strong) {
                    slot.value.store(reclaiming_deleter<T>::kExpiredSlot, std::memory_order_release);
                } else {
                    // Only the reclaiming deleter marks the slot and defers the destruction
                    // that lock-free readers rely on.
                    assert(std::get_deleter<reclaiming_deleter<T>>(strong) && "entities are made by makeReclaimed");
                    slot.value.store(reinterpret_cast<uintptr_t>(strong.get()), std::memory_order_seq_cst);
                    // An entity follows one slot; a second registration of it (none is
                    // made: entities register once) would answer "expired".
                    reclaimed_object& base = *strong;
                    std::atomic<uintptr_t>* expected = nullptr;
                    if (!base.slot_.compare_exchange_strong(expected, &slot.value, std::memory_order_acq_rel))
                        slot.value.store(reclaiming_deleter<T>::kExpiredSlot, std::memory_order_release);
                }
            } else {
                slot.weak = std::move(object);
                slot.value.store(kWeakSlot, std::memory_order_release);
            }
            ++count_;
            return handle;
        }

        // The entity behind `handle` (stream entities; call inside a ReadSection).
        ETVLError find(H handle, T*& object) const
        {
            const Slot* slot = slotOf(handle);
            const uintptr_t value = slot ? slot->value.load(kOrder) : 0;
            if (value == 0) return TVLError_UnknownHandle;
            if (value == reclaiming_deleter<T>::kExpiredSlot) return TVLError_ObjectExpired;
            object = reinterpret_cast<T*>(value);
            return TVLError_None;
        }

        // The slot of an issued handle.
        ETVLError findSlot(H handle, const Slot*& found) const
        {
            const Slot* slot = slotOf(handle);
            if (!slot || slot->value.load(kOrder) == 0) return TVLError_UnknownHandle;
            found = slot;
            return TVLError_None;
        }

        bool issued(H handle) const
        {
            const Slot* slot = nullptr;
            return findSlot(handle, slot) == TVLError_None;
        }

        ~table()
        {
            for (uint32_t c = 0; c < kChunks; ++c) {
                Slot* slots = directory_[c].load(std::memory_order_relaxed);
                if constexpr (kReclaimed) {
                    // Entities that outlive the registry (at exit, the registries go
                    // before the applications that own entities) must not mark a slot
                    // that is gone. A slot still holding its entity's address means the
                    // entity has not begun to die.
                    for (uint32_t i = 0; slots && i < kChunkSlots; ++i) {
                        const uintptr_t value = slots[i].value.load(std::memory_order_acquire);
                        if (value > kWeakSlot) {
                            reclaimed_object& entity = *reinterpret_cast<T*>(value);
                            entity.slot_.store(nullptr, std::memory_order_release);
                        }
                    }
                }
                delete[] slots;
            }
        }

    private:
        // The slot `handle` names, whether or not it was issued; null for a value that
        // cannot be a handle of this registry.
        const Slot* slotOf(H handle) const
        {
            const uint64_t value = static_cast<uint64_t>(handle);
            const uint64_t index = ((value & 0xFFFFFFFFu) >> 3) - 1;
            if ((value >> 32) != id_ || (value & 7) != 0 || index >= uint64_t{kChunks} * kChunkSlots) return nullptr;
            const Slot* slots = directory_[index / kChunkSlots].load(std::memory_order_acquire);
            return slots ? &slots[index % kChunkSlots] : nullptr;
        }

        static constexpr uint32_t kChunkSlots = 1024;
        static constexpr uint32_t kChunks = 65536;
        static constexpr uintptr_t kWeakSlot = 2;
        // Readers pair with the dying entity's store; under ThreadSanitizer the pair is
        // sequentially consistent, as the section's start is.
        static constexpr std::memory_order kOrder =
            read_section_detail::kSanitizingThreads ? std::memory_order_seq_cst : std::memory_order_acquire;

        alignas(64) const uint32_t id_;
        std::unique_ptr<std::atomic<Slot*>[]> directoryStorage_{new std::atomic<Slot*>[kChunks]()};
        std::atomic<Slot*>* const directory_ = directoryStorage_.get();
        alignas(64) uint32_t count_ = 0; // registration only
    };

    // Resolution reads the table's fixed part; registration writes the count and takes
    // the mutex. They sit on separate cache lines, so threads that register do not take
    // the line that every resolution reads.
    table handles_;
    alignas(64) mutable std::mutex mutex_;
};

// A registry whose objects callers create and destroy: the owner list holds the only
// long-lived strong references.
template <class T, class H = uint64_t>
class owning_handle_manager : public handle_manager<T, H> {
public:
    H adopt(std::shared_ptr<T> object)
    {
        std::lock_guard lock(this->mutex_);
        const H handle = this->handles_.insert(object);
        if (handle) owners_.push_back(std::move(object));
        return handle;
    }

    // Removes the owner-list entry of the object behind `handle`. An object that is
    // alive only because someone else (an application) shares it has no entry any more
    // after its first destroy; a second destroy answers TVLError_ObjectExpired and
    // leaves the list alone.
    ETVLError destroy(H handle)
    {
        std::shared_ptr<T> object;
        if (ETVLError error = this->resolve(handle, object)) return error;
        std::shared_ptr<T> last; // released after the lock: its destructor may take others
        std::lock_guard lock(this->mutex_);
        auto it = std::find(owners_.begin(), owners_.end(), object);
        if (it == owners_.end()) return TVLError_ObjectExpired;
        last = std::move(*it);
        owners_.erase(it);
        return TVLError_None;
    }

private:
    std::list<std::shared_ptr<T>> owners_;
};

// Objects that the library creates from the stream register on their first handle()
// call and return that handle ever after.
template <class T, class H = uint64_t>
class lazily_registered : public std::enable_shared_from_this<T> {
public:
    H handle(handle_manager<T, H>& registry)
    {
        const H cached = cachedHandle_.load(std::memory_order_acquire);
        return cached ? cached : registry.registerOnce(cachedHandle_, this->weak_from_this());
    }

private:
    std::atomic<H> cachedHandle_{0};
};

} // namespace Tavelin
