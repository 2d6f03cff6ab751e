// Streams one hub frame per tick: the tracking hub's sensor modules, rigid bodies,
// markers and PWR devices, each kind only when asked for.
#pragma once

#include "hub_frame.h"
#include "stream_source.h"

#include <cstdint>

namespace hostsim {

// How many items of each kind a hub frame holds; ids run from 1.
constexpr uint32_t kHubSensorModules = 4;
constexpr uint32_t kHubRigidBodies = 2;
constexpr uint32_t kHubMarkers = 6;
constexpr uint32_t kHubPwrDevices = 3;

// The kinds a hub frame carries; the frame has a section for each of them.
struct HubKinds {
    bool imu = false;
    bool rigidBodies = false;
    bool markers = false;
    bool pwr = false;

    bool any() const { return imu || rigidBodies || markers || pwr; }
};

class HubSource : public StreamSource {
public:
    explicit HubSource(HubKinds kinds) : kinds_(kinds) {}
    void emit(const StreamTick& tick, FrameSink& sink) override;

    // The frame of `tick`, as emit sends it.
    HubFrame frame(const StreamTick& tick) const;

private:
    HubKinds kinds_;
};

} // namespace hostsim
