#include "application/tvl_application_feed.h"

namespace Tavelin {

CTVLApplicationFeed::Manager* CTVLApplicationFeed::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLApplicationFeed::Manager::OpenApplicationFeed(uint64_t) { return TVLError_Unsupported; }
ETVLError CTVLApplicationFeed::Manager::FeedApplicationBytes(const uint8_t*, uint32_t, uint64_t, uint64_t)
{
    return TVLError_Unsupported;
}

} // namespace Tavelin
