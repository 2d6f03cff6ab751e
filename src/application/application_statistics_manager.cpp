// The ITVLApplicationStatistics operation: check the record, resolve the application,
// copy its counts.
#include "application/tvl_application_statistics.h"

#include "application/tvl_application.h"
#include "common/abi_guard.h"

namespace Tavelin {

CTVLApplicationStatistics::Manager* CTVLApplicationStatistics::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLApplicationStatistics::Manager::GetApplicationStatistics(TVLApplicationStatistics_t* statistics,
                                                                       uint64_t handle)
{
    // The record's size is looked at with the application, as a list's capacity is, so
    // that a bad handle is named as such whatever the record holds.
    return Entry(TVLError_Unsupported).needs(statistics).on(
        *CTVLApplication::Manager::get(), handle, [&](CTVLApplication& application) {
            if (statistics->size < sizeof(TVLApplicationStatistics_t)) return TVLError_BadArgument;
            application.readStatistics(statistics);
            return TVLError_None;
        });
}

} // namespace Tavelin
