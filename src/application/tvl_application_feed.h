// ITVLApplicationFeed: applications opened without a socket and fed bytes by the caller,
// over the applications of CTVLApplication's registry.
#pragma once

#include <Tavelin/ITVLApplicationFeed.h>

namespace Tavelin {

class CTVLApplicationFeed {
public:
    class Manager;
};

// Callers' threads, under the application's own rules (one feeding thread at a time).
class CTVLApplicationFeed::Manager final : public ITVLApplicationFeed {
public:
    static Manager* get();

    ETVLError OpenApplicationFeed(uint64_t handle) override;
    ETVLError FeedApplicationBytes(const uint8_t* bytes, uint32_t size, uint64_t arrivalNs, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
