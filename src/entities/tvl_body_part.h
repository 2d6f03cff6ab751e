// Body parts: what the host's processing derived for one body segment, read from the
// newest calc frame that reached the joint. Polling/caller thread, no lock (updated while
// the application is polled, read between polls). Owned by its joint.
#pragma once

#include <Tavelin/ITVLBodyPart.h>

#include "common/handle_manager.h"
#include "formats/calc_package.h"
#include "formats/package_kinds.h"

#include <cstdint>

namespace Tavelin {

class CTVLBodyPart : public reclaimed_object, public lazily_registered<CTVLBodyPart> {
public:
    class Manager;

    // Points the body part at `block` of `frame`.
    void update(calc::Package::iterator block, CalcPackagePtr frame);

    uint64_t handle();

    ETVLError getPosition(float* x, float* y, float* z) const;
    ETVLError getDisplacementSpeed(float* x, float* y, float* z) const;
    ETVLError getPosture(float* x, float* y, float* z, float* w) const;

private:
    ETVLError readable(calc::Package::TestFlag flag) const;

    CalcPackagePtr package_;
    calc::Package::iterator block_;
};

class CTVLBodyPart::Manager final : public ITVLBodyPart, public handle_manager<CTVLBodyPart> {
public:
    static Manager* get();

    ETVLError GetJointPosition(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetJointDisplacementSpeed(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetBodyPartPosture(float* x, float* y, float* z, float* w, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
