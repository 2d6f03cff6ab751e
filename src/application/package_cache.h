// The store between the network thread and the poller: per source key, the newest
// package of each kind, stamped with the processor time it arrived.
#pragma once

#include "application/event_context.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace Tavelin {

namespace bvh { class PackageBase; }
namespace calc { class Package; }
namespace tracker { class TrackerBase; }

using BvhPackagePtr = std::shared_ptr<const bvh::PackageBase>;
using CalcPackagePtr = std::shared_ptr<const calc::Package>;
using TrackerPackagePtr = std::shared_ptr<tracker::TrackerBase>;

// One cache per source key; shared by the application's map of caches.
// Thread-safe: filled on the network thread, drained on the polling thread.
class PackageCache {
public:
    // The consumers of packages: avatars, the tracker, hub receivers, the sensor-module
    // event builder. Called on the polling thread, never under a cache's lock.
    class AbstractHandler {
    public:
        virtual void operator()(const BvhPackagePtr& package) = 0;
        virtual void operator()(const CalcPackagePtr& package) = 0;
        virtual void operator()(const TrackerPackagePtr& package) = 0;
        virtual ~AbstractHandler() = default;
    };

    // How many events a package will produce when it is handled.
    class AbstractCounter {
    public:
        virtual uint64_t operator()(const BvhPackagePtr& package) = 0;
        virtual uint64_t operator()(const CalcPackagePtr& package) = 0;
        virtual uint64_t operator()(const TrackerPackagePtr& package) = 0;
        virtual ~AbstractCounter() = default;
    };

    virtual ~PackageCache() = default;
    virtual void cache(BvhPackagePtr package) = 0;
    virtual void cache(CalcPackagePtr package) = 0;
    virtual void cache(TrackerPackagePtr package) = 0;
    // When something is stored: writes the stamp of the last store and answers true.
    // `count` is left as the caller set it.
    virtual bool peekEventTime(double& time, uint64_t* count) = 0;
    virtual uint64_t countEvents(AbstractCounter& counter) = 0;
    // Takes every stored package out, then hands them to `handler`.
    virtual bool handle(AbstractHandler& handler) = 0;

    // Caches keep only the newest package of each kind; an existing cache is kept.
    static std::shared_ptr<PackageCache> createEventCache(std::shared_ptr<PackageCache> existing = nullptr);
};

class PackageCacheImpl final : public PackageCache {
public:
    void cache(BvhPackagePtr package) override;
    void cache(CalcPackagePtr package) override;
    void cache(TrackerPackagePtr package) override;
    bool peekEventTime(double& time, uint64_t* count) override;
    uint64_t countEvents(AbstractCounter& counter) override;
    bool handle(AbstractHandler& handler) override;

private:
    template <class PackagePtr>
    void store(PackagePtr& slot, PackagePtr& package);

    std::mutex mutex_; // guards every field below but isFilled_
    BvhPackagePtr bvhSlot_;
    double time_ = 0;
    CalcPackagePtr calcSlot_;
    TrackerPackagePtr trackerSlot_;
    // Whether any slot holds a package; written under mutex_, read without it, so that a
    // poll finding nothing never takes the lock the network thread stores under.
    std::atomic<bool> isFilled_{false};
};

// Counts events per package: one for every kind, except second-generation calc frames,
// which produce one sensor-module event per distinct sensor id seen so far.
class PackageEventCounter final : public PackageCache::AbstractCounter {
public:
    uint64_t operator()(const BvhPackagePtr&) override { return 1; }
    uint64_t operator()(const CalcPackagePtr& package) override;
    uint64_t operator()(const TrackerPackagePtr&) override { return 1; }

private:
    std::unordered_set<uint32_t> sensorIds_;
};

} // namespace Tavelin
