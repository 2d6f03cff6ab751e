// The ITVLApplicationWait operations: check the arguments, resolve the application, then
// wait on it.
#include "application/tvl_application_wait.h"

#include "application/tvl_application.h"
#include "common/abi_guard.h"

namespace Tavelin {

CTVLApplicationWait::Manager* CTVLApplicationWait::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLApplicationWait::Manager::WaitApplicationEvent(bool* pending, uint32_t timeoutMs, uint64_t handle)
{
    // The wait holds the application, so what it asks stays readable throughout; a
    // destruction meanwhile ends the wait, and the application goes when it returns.
    return Entry(TVLError_Unsupported).needs(pending).on(
        *CTVLApplication::Manager::get(), handle,
        [&](CTVLApplication& application) { return application.waitForEvent(pending, timeoutMs); });
}

ETVLError CTVLApplicationWait::Manager::InterruptApplicationWait(uint64_t handle)
{
    return Entry(TVLError_Unsupported).on(*CTVLApplication::Manager::get(), handle, [](CTVLApplication& application) {
        application.interruptWaits();
        return TVLError_None;
    });
}

} // namespace Tavelin
