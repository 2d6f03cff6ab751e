// Feeding a recording to the library through ITVLApplicationFeed.
#include "feed.h"

#include <time.h>

#include <cstdio>
#include <limits>

namespace tavelin_cli {
namespace {

uint64_t monotonicNow()
{
    // CLOCK_MONOTONIC is unaffected by changes to the wall clock. The result is in nanoseconds, so
    // 2 s and 500 ns give 2000000500.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

bool openFeed(const Api& api, const Source& source, Feed& feed)
{
    // The caller's source is copied and the copy is marked for feeding. openApplication then takes
    // the socketless path, and the caller's Source is left unchanged.
    Source fed = source;
    fed.feed = true;
    feed.api = &api;
    feed.application = openApplication(api, fed);
    // The start is taken after the application opens. A chunk recorded at 0 µs is therefore
    // stamped with the moment feeding became possible.
    feed.startNs = monotonicNow();
    return feed.application != 0;
}

bool Feed::send(const Chunk& chunk) const
{
    if (chunk.bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
    // Recorded microseconds become nanoseconds on the replay clock. A chunk at 1500 µs is stamped
    // startNs + 1500000.
    const uint64_t arrival = startNs + chunk.timeMicroseconds * 1000u;
    // A computed stamp of zero is never passed; it is sent as 1 instead.
    const ETVLError result = api->feed->FeedApplicationBytes(
        chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), arrival ? arrival : 1, application);
    if (result == TVLError_None) return true;
    std::fprintf(stderr, "tavelin: feeding the library: %s\n", describe(result));
    return false;
}

} // namespace tavelin_cli
