// Sensor modules worn outside any avatar: calc frames of the second sensor-suit
// generation whose avatar index is 0xFFFFFFFF carry one block per module. The builder
// keeps one module object per sensor, re-targets it to its block of each new frame and
// writes one TVLEvent_SensorModuleUpdated per block, in block order. Blocks that do not
// fit the caller's array wait for the next poll, ahead of any newer frame.
// Polling thread only; owned by its application for the application's life.
#pragma once

#include "common/event_context.h"
#include "entities/package_handler.h"
#include "formats/calc_package.h"
#include "formats/package_kinds.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tavelin {

class CTVLSensorModule;

class SensorModuleEventBuilder final : public PackageHandler<calc::Package> {
public:
    SensorModuleEventBuilder();
    ~SensorModuleEventBuilder() override;

    // A new frame: its blocks wait for delivery, stamped with `time` (set just before by
    // stamp()). Frames of the first generation make no events and are dropped.
    void operator()(const CalcPackagePtr& package) override;
    // The time the next frame handed over was stored.
    void stamp(double time) { nextTime_ = time; }

    // Writes one event per waiting block while the array has room; TVLError_MoreEvents
    // when blocks are still waiting.
    ETVLError build(EVENT_CONTEXT& context);
    // Blocks not delivered yet.
    uint64_t waiting() const;
    // Forgets the blocks not delivered yet (the application closed: unpolled data goes).
    void dropWaiting() { package_.reset(); }

    // The handles of every module seen, in the order they first appeared.
    ETVLError getModules(uint64_t* handles, uint32_t* count) const;

private:
    // A block names its sensor by id when the frame carries ids, else by its position.
    static uint64_t keyOf(const calc::Package::iterator& block, uint64_t position);

    CalcPackagePtr package_;
    calc::Package::iterator next_;
    uint64_t position_ = 0; // of next_ in package_
    double time_ = 0;
    double nextTime_ = 0;
    std::unordered_map<uint64_t, std::shared_ptr<CTVLSensorModule>> modules_;
    std::vector<std::shared_ptr<CTVLSensorModule>> order_;
};

} // namespace Tavelin
