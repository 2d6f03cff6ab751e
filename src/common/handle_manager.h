// Handle registry: issues 64-bit handles for objects and turns them back into objects.
// Any thread; each registry guards its set (and owner list) with its own reader-writer
// lock, held only for a lookup, an insertion or an owner-list change.
//
// A handle is the address of a heap record holding a weak reference to its object.
// Records are never removed while the registry lives, so a handle stays recognisable
// (and is never reused) for the rest of the process: a handle that was never issued
// answers TVLError_UnknownHandle, one whose object is gone TVLError_ObjectExpired.
#pragma once

#include <Tavelin/TVLTypes.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <utility>

namespace Tavelin {

// The set of issued records. Owns them: its destructor deletes every record.
template <class T, class H = uint64_t>
class handle_set {
public:
    handle_set() = default;
    handle_set(const handle_set&) = delete;
    handle_set& operator=(const handle_set&) = delete;
    ~handle_set()
    {
        for (H handle : records_) delete reinterpret_cast<std::weak_ptr<T>*>(handle);
    }

    H insert(std::weak_ptr<T> object)
    {
        auto record = std::make_unique<std::weak_ptr<T>>(std::move(object));
        H handle = reinterpret_cast<H>(record.get());
        records_.insert(handle);
        record.release();
        return handle;
    }

    // The record behind `handle`, or null when this set never issued it. The value is
    // only compared, never dereferenced, unless it is found.
    const std::weak_ptr<T>* find(H handle) const
    {
        return records_.count(handle) ? reinterpret_cast<const std::weak_ptr<T>*>(handle) : nullptr;
    }

    template <class F>
    void forEach(F&& visit) const
    {
        for (H handle : records_) visit(handle, *reinterpret_cast<const std::weak_ptr<T>*>(handle));
    }

private:
    std::unordered_set<H> records_;
};

template <class T, class H = uint64_t>
class handle_manager {
public:
    using handle_type = H;

    H registerObject(std::weak_ptr<T> object)
    {
        std::unique_lock lock(mutex_);
        return handles_.insert(std::move(object));
    }

    ETVLError resolve(H handle, std::shared_ptr<T>& out) const
    {
        std::shared_lock lock(mutex_);
        const std::weak_ptr<T>* record = handles_.find(handle);
        if (!record) return TVLError_UnknownHandle;
        out = record->lock();
        return out ? TVLError_None : TVLError_ObjectExpired;
    }

    // Resolves `handle` and runs `op(T&)` with a strong reference held (no lock held).
    template <class F>
    ETVLError invoke(H handle, F&& op) const
    {
        std::shared_ptr<T> object;
        if (ETVLError error = resolve(handle, object)) return error;
        return op(*object);
    }

    // As invoke, but a handle this registry never issued is handed to `fallback()`,
    // for interfaces served by a second registry.
    template <class F, class G>
    ETVLError invokeOr(H handle, F&& op, G&& fallback) const
    {
        std::shared_ptr<T> object;
        ETVLError error = resolve(handle, object);
        if (error == TVLError_UnknownHandle) return fallback();
        if (error) return error;
        return op(*object);
    }

protected:
    mutable std::shared_mutex mutex_;
    handle_set<T, H> handles_;
};

// A registry whose objects callers create and destroy: the owner list holds the only
// long-lived strong references.
template <class T, class H = uint64_t>
class owning_handle_manager : public handle_manager<T, H> {
public:
    H adopt(std::shared_ptr<T> object)
    {
        std::unique_lock lock(this->mutex_);
        owners_.push_back(object);
        return this->handles_.insert(object);
    }

    // Removes the owner-list entry of the object behind `handle`. An object that is
    // alive only because someone else (an application) shares it has no entry any more
    // after its first destroy; a second destroy answers TVLError_ObjectExpired and
    // leaves the list alone.
    ETVLError destroy(H handle)
    {
        std::shared_ptr<T> object;
        if (ETVLError error = this->resolve(handle, object)) return error;
        std::unique_lock lock(this->mutex_);
        auto it = std::find(owners_.begin(), owners_.end(), object);
        if (it == owners_.end()) return TVLError_ObjectExpired;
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
        H cached = cachedHandle_.load(std::memory_order_acquire);
        if (cached) return cached;
        // Two threads racing here both register; either record leads to this object.
        cached = registry.registerObject(this->weak_from_this());
        cachedHandle_.store(cached, std::memory_order_release);
        return cached;
    }

private:
    std::atomic<H> cachedHandle_{0};
};

} // namespace Tavelin
