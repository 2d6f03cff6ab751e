// The sensor-aware event counter of the package caches.
#include "application/package_cache.h"

#include "formats/calc_package.h"


namespace Tavelin {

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
