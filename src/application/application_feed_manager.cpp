// The ITVLApplicationFeed operations: check the arguments, resolve the application, then
// open it for feeding or hand it the bytes.
#include "application/tvl_application_feed.h"

#include "application/tvl_application.h"
#include "common/abi_guard.h"

namespace Tavelin {

CTVLApplicationFeed::Manager* CTVLApplicationFeed::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLApplicationFeed::Manager::OpenApplicationFeed(uint64_t handle)
{
    return Entry(TVLError_Unsupported).on(*CTVLApplication::Manager::get(), handle,
                                          [](CTVLApplication& application) { return application.openFeed(); });
}

ETVLError CTVLApplicationFeed::Manager::FeedApplicationBytes(const uint8_t* bytes, uint32_t size, uint64_t arrivalNs,
                                                             uint64_t handle)
{
    return Entry(TVLError_Unsupported).needs(bytes).on(
        *CTVLApplication::Manager::get(), handle,
        [&](CTVLApplication& application) { return application.feed(bytes, size, arrivalNs); });
}

} // namespace Tavelin
