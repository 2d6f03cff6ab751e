#include "application/tvl_application_wait.h"

namespace Tavelin {

CTVLApplicationWait::Manager* CTVLApplicationWait::Manager::get()
{
    static Manager instance;
    return &instance;
}

ETVLError CTVLApplicationWait::Manager::WaitApplicationEvent(bool*, uint32_t, uint64_t) { return TVLError_Unsupported; }
ETVLError CTVLApplicationWait::Manager::InterruptApplicationWait(uint64_t) { return TVLError_Unsupported; }

} // namespace Tavelin
