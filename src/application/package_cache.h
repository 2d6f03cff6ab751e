// The store between the network thread and the poller: per source key, the newest
// package of each kind, stamped with the processor time it arrived.
#pragma once

#include "common/arrival_stamp.h"
#include "common/event_context.h"
#include "entities/package_handler.h"
#include "formats/ondra_package.h"
#include "formats/package_kinds.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Tavelin {

// A latest-only cache over the package kinds it is declared with, one slot per kind.
// Shared by its application's map of caches; thread-safe: filled on the network thread,
// drained on the polling thread. `mutex_` guards the slots and the stamp; no handler or
// counter ever runs under it.
template <class... Packages>
class PackageCacheImpl {
public:
    // Caches keep only the newest package of each kind; an existing cache is kept.
    static std::shared_ptr<PackageCacheImpl> createEventCache(std::shared_ptr<PackageCacheImpl> existing = nullptr)
    {
        if (existing) return existing;
        return std::make_shared<PackageCacheImpl>();
    }

    // What a poll learns of a source besides its packages: when the newest arrived, and
    // how many arrived and were replaced unpolled since the previous poll took them.
    struct Stamp {
        ArrivalReading arrival;
        uint64_t replacedUnread = 0;
    };

    // Network thread: keeps `package` as the newest of its kind (an older one that was
    // never polled is dropped, and counted) and stamps the time.
    template <class Package>
    void cache(std::shared_ptr<const Package> package)
    {
        // The processor-time clock is a system call: read before locking, so a poller
        // never waits for it. Only the network thread stores, so stamps follow stores;
        // the packages of one receive call share one reading.
        const ArrivalReading now = ArrivalScope::reading();
        {
            std::lock_guard lock(mutex_);
            std::shared_ptr<const Package>& slot = std::get<std::shared_ptr<const Package>>(slots_);
            if (slot) ++replacedUnread_;
            slot.swap(package);
            arrival_ = now;
            isFilled_.store(true, std::memory_order_release);
        }
        // The replaced package, now in `package`, is released here, after the unlock.
    }

    // When something is stored: writes the stamp of the last store and answers true.
    // `count` is left as the caller set it.
    bool peekEventTime(double& time, uint64_t* /*count*/)
    {
        if (!isFilled_.load(std::memory_order_acquire)) return false;
        std::lock_guard lock(mutex_);
        if (!anyFilled(slots_)) return false;
        time = arrival_.seconds;
        return true;
    }

    // The number of events the first filled slot, in slot order, will produce:
    // `counter(package)` for that package; 0 when nothing is stored.
    template <class Counter>
    uint64_t countEvents(Counter& counter)
    {
        if (!isFilled_.load(std::memory_order_acquire)) return 0;
        Slots first;
        {
            std::lock_guard lock(mutex_);
            copyFirstFilled(slots_, first, std::index_sequence_for<Packages...>{});
        }
        uint64_t events = 0;
        std::apply([&](const auto&... slot) { ((slot ? (void)(events = counter(slot)) : void()), ...); }, first);
        return events;
    }

    // Polling thread: takes every stored package out, then hands them, in slot order, to
    // `handler` for each kind it is a PackageHandler of; packages of other kinds are
    // dropped. Writes the stamp of what it took to `stamp` when given. Always true.
    template <class Handler>
    bool handle(Handler& handler, Stamp* stamp = nullptr)
    {
        Slots taken;
        if (isFilled_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            taken.swap(slots_);
            isFilled_.store(false, std::memory_order_relaxed);
            if (stamp) *stamp = {arrival_, replacedUnread_};
            replacedUnread_ = 0;
        }
        std::apply([&](const auto&... slot) { (handOver(handler, slot), ...); }, taken);
        return true;
    }

    // Any thread: whether a package is waiting.
    bool isFilled() const { return isFilled_.load(std::memory_order_acquire); }

private:
    using Slots = std::tuple<std::shared_ptr<const Packages>...>;

    static bool anyFilled(const Slots& slots)
    {
        return std::apply([](const auto&... slot) { return (static_cast<bool>(slot) || ...); }, slots);
    }

    template <size_t... I>
    static void copyFirstFilled(const Slots& from, Slots& to, std::index_sequence<I...>)
    {
        bool found = false;
        ((!found && std::get<I>(from) ? (void)(found = true, std::get<I>(to) = std::get<I>(from)) : void()), ...);
    }

    template <class Handler, class Package>
    static void handOver(Handler& handler, const std::shared_ptr<const Package>& package)
    {
        if constexpr (std::is_base_of_v<PackageHandler<Package>, Handler>) {
            if (package) static_cast<PackageHandler<Package>&>(handler)(package);
        }
    }

    std::mutex mutex_;
    Slots slots_;
    ArrivalReading arrival_;
    uint64_t replacedUnread_ = 0; // packages replaced unpolled since the last take
    // Whether any slot holds a package; written under mutex_, read without it, so that a
    // poll finding nothing never takes the lock the network thread stores under.
    std::atomic<bool> isFilled_{false};
};

// The caches of an application: one slot per kind of package the stream delivers, in the
// order a poll applies them (calc, skeleton, then a tracker's device list before its
// frame, so that a frame arriving after a list cannot push the list out, then the hub's
// kinds). A new kind is one entry here plus the PackageHandler of the entity that
// consumes it.
using PackageCache =
    PackageCacheImpl<calc::Package, bvh::PackageBase, tracker::MessagePackage, tracker::TrackerPackage,
                     ondra::ImuPackage, ondra::MarkerPackage, ondra::RigidbodyPackage, ondra::TrackerPackage>;

// Counts the events a package makes: one for every kind, except second-generation calc
// frames, which make one sensor-module event per block. Stateless, so counting twice
// (the size query, then the poll) agrees.
class PackageEventCounter {
public:
    template <class Package>
    uint64_t operator()(const std::shared_ptr<const Package>&)
    {
        return 1;
    }
    uint64_t operator()(const CalcPackagePtr& package);
};

} // namespace Tavelin
