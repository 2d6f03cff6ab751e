// ITVLApplicationWait: blocking until an application has something to deliver, over the
// applications of CTVLApplication's registry.
#pragma once

#include <Tavelin/ITVLApplicationWait.h>

namespace Tavelin {

class CTVLApplicationWait {
public:
    class Manager;
};

// Any thread.
class CTVLApplicationWait::Manager final : public ITVLApplicationWait {
public:
    static Manager* get();

    ETVLError WaitApplicationEvent(bool* pending, uint32_t timeoutMs, uint64_t handle) override;
    ETVLError InterruptApplicationWait(uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
