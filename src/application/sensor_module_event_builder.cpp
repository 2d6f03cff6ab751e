// Delivering the blocks of stand-alone sensor-module frames as events.
#include "application/sensor_module_event_builder.h"

#include "common/list_protocol.h"
#include "entities/tvl_sensor_module.h"

namespace Tavelin {

SensorModuleEventBuilder::SensorModuleEventBuilder() = default;

SensorModuleEventBuilder::~SensorModuleEventBuilder() = default;

void SensorModuleEventBuilder::operator()(const CalcPackagePtr& package)
{
    if (!package->fromQDB()) return;
    package_ = package;
    next_ = package->begin();
    position_ = 0;
    time_ = nextTime_;
}

uint64_t SensorModuleEventBuilder::waiting() const { return package_ ? package_->count() - position_ : 0; }

uint64_t SensorModuleEventBuilder::keyOf(const calc::Package::iterator& block, uint64_t position)
{
    uint32_t id = 0;
    if (block.getSensorId(&id)) return id;
    return (uint64_t{1} << 32) | position;
}

ETVLError SensorModuleEventBuilder::build(EVENT_CONTEXT& context)
{
    while (package_ && next_ != package_->end()) {
        if (context.full()) return TVLError_MoreEvents;
        // Blocks repeating a sensor each make an event; the module then reads the last.
        std::shared_ptr<CTVLSensorModule>& module = modules_[keyOf(next_, position_)];
        if (!module) {
            module = makeReclaimed<CTVLSensorModule>();
            order_.push_back(module);
        }
        module->update(next_, package_);
        context.appendHandleEvent(TVLEvent_SensorModuleUpdated, time_, module->handle());
        ++next_;
        ++position_;
    }
    package_.reset(); // every block is out; the modules keep the frame alive
    return TVLError_None;
}

ETVLError SensorModuleEventBuilder::getModules(uint64_t* handles, uint32_t* count) const
{
    return listHandles(order_, handles, count, [](const auto& module) { return module->handle(); });
}

} // namespace Tavelin
