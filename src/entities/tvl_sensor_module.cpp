// Sensor modules and body parts: reading one block of the newest calc frame.
#include "entities/tvl_body_part.h"
#include "entities/tvl_sensor_module.h"

namespace Tavelin {
namespace {

using Flag = calc::Package::TestFlag;

// The frame must exist and carry the item; the block's getter then reads it within the
// block's bounds, or answers no data for an item its blocks lack.
ETVLError readableFrom(const CalcPackagePtr& package, Flag flag)
{
    // A null package (no update yet) and a frame whose test for `flag` is false both give
    // TVLError_NoData, so a getter never touches block_ unless a frame is behind it.
    if (!package || !package->test(flag)) return TVLError_NoData;
    return TVLError_None;
}

// Turns a block getter's bool into an error code. A false result, such as an item lying outside
// the block's bounds, becomes TVLError_NoData.
ETVLError read(bool done) { return done ? TVLError_None : TVLError_NoData; }

} // namespace

// package_ and block_ are replaced together, so block_ always refers to a block of the frame held
// in package_.
void CTVLSensorModule::update(calc::Package::iterator block, CalcPackagePtr frame)
{
    package_ = std::move(frame);
    block_ = block;
}

// The handle comes from lazily_registered::handle against the single module Manager. The Manager
// answers the public ITVLSensorModule calls by that handle.
uint64_t CTVLSensorModule::handle() { return lazily_registered::handle(*Manager::get()); }

ETVLError CTVLSensorModule::readable(Flag flag) const { return readableFrom(package_, flag); }

ETVLError CTVLSensorModule::getPosture(float* x, float* y, float* z, float* w) const
{
    // Every getter follows the same two steps: check the frame's test flag, then read the block.
    // An error from readable returns before the block is read.
    if (ETVLError error = readable(calc::Package::TestFlag_SensorPosture)) return error;
    return read(block_.getSensorModulePosture(x, y, z, w));
}

ETVLError CTVLSensorModule::getAngularVelocity(float* x, float* y, float* z) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_SensorAngularVelocity)) return error;
    return read(block_.getSensorModuleAngularVelocity(x, y, z));
}

ETVLError CTVLSensorModule::getAcceleratedVelocity(float* x, float* y, float* z) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_SensorAcceleration)) return error;
    return read(block_.getSensorModuleAcceleratedVelocity(x, y, z));
}

ETVLError CTVLSensorModule::getId(uint32_t* id) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_SensorId)) return error;
    return read(block_.getSensorId(id));
}

ETVLError CTVLSensorModule::getCompassValue(float* x, float* y, float* z) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_SensorMagnetism)) return error;
    return read(block_.getSensorMagnetism(x, y, z));
}

ETVLError CTVLSensorModule::getTemperature(float* celsius) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_SensorTemperature)) return error;
    return read(block_.getSensorTemperature(celsius));
}

ETVLError CTVLSensorModule::getPostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                               uint32_t* rate) const
{
    // First-generation blocks carry no time word even where the frame's time test is
    // true; the block's reader answers no data for them.
    if (ETVLError error = readable(calc::Package::TestFlag_TimeCode)) return error;
    // Unlike the other getters, the block's time readers already return an ETVLError. Their own
    // answer, including no data for a block without a time word, is passed through unchanged.
    return block_.getPostureTimeCode(hour, minute, second, frame, rate);
}

ETVLError CTVLSensorModule::getPostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                           uint32_t* millisecond) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_PostureTime)) return error;
    // Passed through as is, like the time code above; the frame-level test only tells whether the
    // frame marks posture time.
    return block_.getPostureTime(hour, minute, second, millisecond);
}

// Same pairing as the module's update: the frame and the iterator into it are always replaced
// together.
void CTVLBodyPart::update(calc::Package::iterator block, CalcPackagePtr frame)
{
    package_ = std::move(frame);
    block_ = block;
}

uint64_t CTVLBodyPart::handle() { return lazily_registered::handle(*Manager::get()); }

// Shares readableFrom with the module, so body parts give TVLError_NoData for the same two cases:
// no frame yet, or the flag not set.
ETVLError CTVLBodyPart::readable(Flag flag) const { return readableFrom(package_, flag); }

ETVLError CTVLBodyPart::getPosition(float* x, float* y, float* z) const
{
    // Body-part getters use the same check-then-read steps as the module's getters, with the
    // body-part flags.
    if (ETVLError error = readable(calc::Package::TestFlag_BodyPartPosition)) return error;
    return read(block_.getBodyPartPosition(x, y, z));
}

ETVLError CTVLBodyPart::getDisplacementSpeed(float* x, float* y, float* z) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_BodyPartDisplacementSpeed)) return error;
    return read(block_.getBodyPartDisplacementSpeed(x, y, z));
}

ETVLError CTVLBodyPart::getPosture(float* x, float* y, float* z, float* w) const
{
    if (ETVLError error = readable(calc::Package::TestFlag_BodyPartPosture)) return error;
    return read(block_.getBodyPartPosture(x, y, z, w));
}

} // namespace Tavelin
