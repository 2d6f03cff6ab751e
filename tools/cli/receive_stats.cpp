// Reading the receive counts and telling a mismatched data mode from them.
#include "receive_stats.h"

namespace tavelin_cli {

std::optional<TVLApplicationStatistics_t> readStatistics(const Api& api, uint64_t application)
{
    TVLApplicationStatistics_t counts{};
    // The record is zeroed and its size field set to the record's own size before the library
    // fills it. Any result other than TVLError_None gives no reading at all, never partial counts.
    counts.size = sizeof counts;
    if (api.statistics->GetApplicationStatistics(&counts, application) != TVLError_None) return std::nullopt;
    return counts;
}

const char* dataModeHint(const TVLApplicationStatistics_t& before, const TVLApplicationStatistics_t& now, bool calc)
{
    // Only the frames of the asked kind count. For example, with calc false, skeletonFrames going
    // from 7 to 7 gives 0, whatever calcFrames did.
    const uint64_t asked = calc ? now.calcFrames - before.calcFrames : now.skeletonFrames - before.skeletonFrames;
    const bool arriving = now.bytesReceived > before.bytesReceived;
    const bool skipping = now.bytesSkipped > before.bytesSkipped;
    // A hint needs all three: received bytes grew, skipped bytes grew, and no frame of the asked
    // kind formed. For example, bytesReceived 1000→1500, bytesSkipped 0→480 and skeletonFrames 7→7
    // suggest --calc.
    if (!arriving || !skipping || asked != 0) return nullptr;
    return calc ? "bytes are arriving but none form a frame of the kind you asked for: is the host sending "
                  "skeleton data? try without --calc"
                : "bytes are arriving but none form a frame of the kind you asked for: is the host sending "
                  "calc data? try --calc";
}

nlohmann::ordered_json statisticsJson(const TVLApplicationStatistics_t& counts)
{
    // ordered_json keeps the keys in this order when printed, and each key is the record field's
    // own name.
    return {{"bytesReceived", counts.bytesReceived},
            {"skeletonFrames", counts.skeletonFrames},
            {"calcFrames", counts.calcFrames},
            {"trackerFrames", counts.trackerFrames},
            {"hubFrames", counts.hubFrames},
            {"jsonMessages", counts.jsonMessages},
            {"bytesSkipped", counts.bytesSkipped},
            {"sourceLimitDrops", counts.sourceLimitDrops},
            {"malformedMessages", counts.malformedMessages}};
}

} // namespace tavelin_cli
