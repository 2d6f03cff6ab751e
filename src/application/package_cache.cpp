// The event counter of the package caches.
#include "application/package_cache.h"

#include "formats/calc_package.h"


namespace Tavelin {

uint64_t PackageEventCounter::operator()(const CalcPackagePtr& package)
{
    // A second-generation frame of sensors outside any avatar makes one event per block,
    // even where blocks repeat a sensor.
    return package->fromQDB() ? package->count() : 1;
}

} // namespace Tavelin
