// Latest-only package caches.
#include "application/package_cache.h"

#include "formats/calc_package.h"

#include <ctime>

namespace Tavelin {

double processorSeconds() { return static_cast<double>(std::clock()) / 1000000.0; }

std::shared_ptr<PackageCache> PackageCache::createEventCache(std::shared_ptr<PackageCache> existing)
{
    if (existing) return existing;
    return std::make_shared<PackageCacheImpl>();
}

template <class PackagePtr>
void PackageCacheImpl::store(PackagePtr& slot, PackagePtr& package)
{
    // The processor-time clock is a system call: read before locking, so a poller never
    // waits for it. Only the network thread stores, so stamps still follow the stores.
    const double now = processorSeconds();
    std::lock_guard lock(mutex_);
    slot.swap(package);
    time_ = now;
    isFilled_.store(true, std::memory_order_release);
    // The replaced package, now in `package`, is released by cache() after the unlock.
}

void PackageCacheImpl::cache(BvhPackagePtr package) { store(bvhSlot_, package); }

void PackageCacheImpl::cache(CalcPackagePtr package) { store(calcSlot_, package); }

void PackageCacheImpl::cache(TrackerPackagePtr package) { store(trackerSlot_, package); }

bool PackageCacheImpl::peekEventTime(double& time, uint64_t* /*count*/)
{
    if (!isFilled_.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(mutex_);
    if (!bvhSlot_ && !calcSlot_ && !trackerSlot_) return false;
    time = time_;
    return true;
}

uint64_t PackageCacheImpl::countEvents(AbstractCounter& counter)
{
    if (!isFilled_.load(std::memory_order_acquire)) return 0;
    std::unique_lock lock(mutex_);
    if (calcSlot_) {
        CalcPackagePtr package = calcSlot_;
        lock.unlock();
        return counter(package);
    }
    if (bvhSlot_) {
        BvhPackagePtr package = bvhSlot_;
        lock.unlock();
        return counter(package);
    }
    if (trackerSlot_) {
        TrackerPackagePtr package = trackerSlot_;
        lock.unlock();
        return counter(package);
    }
    return 0;
}

bool PackageCacheImpl::handle(AbstractHandler& handler)
{
    CalcPackagePtr calc;
    BvhPackagePtr bvh;
    TrackerPackagePtr tracker;
    if (isFilled_.load(std::memory_order_acquire)) {
        std::lock_guard lock(mutex_);
        calc.swap(calcSlot_);
        bvh.swap(bvhSlot_);
        tracker.swap(trackerSlot_);
        isFilled_.store(false, std::memory_order_relaxed);
    }
    if (calc) handler(calc);
    if (bvh) handler(bvh);
    if (tracker) handler(tracker);
    return true;
}

uint64_t PackageEventCounter::operator()(const CalcPackagePtr& package)
{
    if (!package->fromQDB()) return 1;
    // One sensor-module event per block; the set remembers every sensor ever seen, so
    // the estimate never falls below what a frame of those sensors can produce.
    for (auto block = package->begin(); block != package->end(); ++block) {
        uint32_t id = 0;
        if (block.getSensorId(&id)) sensorIds_.insert(id);
    }
    return sensorIds_.size();
}

} // namespace Tavelin
