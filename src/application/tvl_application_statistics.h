// ITVLApplicationStatistics: the receive counts of the applications of CTVLApplication's
// registry.
#pragma once

#include <Tavelin/ITVLApplicationStatistics.h>

namespace Tavelin {

class CTVLApplicationStatistics {
public:
    class Manager;
};

// Any thread.
class CTVLApplicationStatistics::Manager final : public ITVLApplicationStatistics {
public:
    static Manager* get();

    ETVLError GetApplicationStatistics(TVLApplicationStatistics_t* statistics, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
