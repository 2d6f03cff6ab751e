/** @file
 * @brief Tavelin::ITVLApplicationStatistics: what an application has received.
 */
#ifndef TAVELIN_ITVL_APPLICATION_STATISTICS_H
#define TAVELIN_ITVL_APPLICATION_STATISTICS_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

/**
 * @brief Counts what reached an application since it was opened: bytes, frames of each
 * kind, JSON messages, and what was passed over or dropped on the way. For telling "no
 * data arrives" apart from "data arrives but forms no frame" (a host sending calc data
 * to an application set for skeleton data, or the reverse, shows as bytes skipped and
 * no frames).
 *
 * Obtain it with `TVLGetGenericInterface("ITVLApplicationStatistics_1", &p)`; C callers
 * use TVLApplicationStatistics_ProcTable. Bytes fed through ITVLApplicationFeed count
 * as received bytes.
 *
 * Operations check their pointers first (TVLError_BadArgument, 5), then the handle:
 * TVLError_UnknownHandle (4) for a handle never issued, TVLError_ObjectExpired (3) for
 * an application that is gone.
 *
 * Threads: any thread, also while the network thread (or a feeding thread) receives.
 * The counts are read one by one, not as one snapshot: one read may show a frame counted
 * whose bytes are not yet, or the reverse.
 */
class ITVLApplicationStatistics {
public:
    /**
     * @brief Reads the application's counts.
     * @param statistics the record to fill; its `size` must be set to the caller's
     *        sizeof(TVLApplicationStatistics_t). `size` itself is left as it is.
     * @param handle the application.
     * @retval TVLError_None read; an application never opened reads all 0.
     * @retval TVLError_BadArgument `statistics` is null, or its `size` is below the
     *         record's (nothing is written then).
     */
    virtual ETVLError GetApplicationStatistics(TVLApplicationStatistics_t* statistics, uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_APPLICATION_STATISTICS_H
