// Render settings: the registry of the coordinate conventions in which callers read
// poses. The record itself (CTVLRenderSettings, public) holds plain values written and
// read on callers' threads without a lock (32-bit stores); converters copy them when they
// are built. Owned by the render-settings manager until destroyed, and shared by every
// application that uses them.
#pragma once

#include <Tavelin/CTVLRenderSettings.h>
#include <Tavelin/ITVLRenderSettings.h>

#include "common/handle_manager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Tavelin {

class Entry;

// The three predefined objects live for the whole process: they are kept apart from the
// owner list of created objects, so destroying one through its handle cannot make them
// unreachable or shift which kind names which object.
class CTVLRenderSettings::Manager final : public ITVLRenderSettings,
                                         public owning_handle_manager<CTVLRenderSettings> {
public:
    static Manager* get();

    // The object of a predefined kind (0 default, 1 Unreal4, 2 Unity3D); null above 2.
    std::shared_ptr<CTVLRenderSettings> predefined(uint32_t kind) const;

    ETVLError CreateRenderSettings(uint64_t* handle) override;
    ETVLError GetPreDefRenderSettings(ETVLPreDefinedRenderSettings kind, uint64_t* handle) override;
    ETVLError SetUpVector(ETVLUpVector up, int32_t sign, uint64_t handle) override;
    ETVLError GetUpVector(ETVLUpVector* up, int32_t* sign, uint64_t handle) override;
    ETVLError SetFrontVector(ETVLFrontVector front, int32_t sign, uint64_t handle) override;
    ETVLError GetFrontVector(ETVLFrontVector* front, int32_t* sign, uint64_t handle) override;
    ETVLError SetCoordSystem(ETVLCoordSystem system, uint64_t handle) override;
    ETVLError GetCoordSystem(ETVLCoordSystem* system, uint64_t handle) override;
    ETVLError SetRotatingDirection(ETVLRotatingDirection direction, uint64_t handle) override;
    ETVLError GetRotatingDirection(ETVLRotatingDirection* direction, uint64_t handle) override;
    ETVLError SetUnit(ETVLUnit unit, uint64_t handle) override;
    ETVLError GetUnit(ETVLUnit* unit, uint64_t handle) override;
    ETVLError DestroyRenderSettings(uint64_t handle) override;

private:
    Manager();

    // Runs `op` on the object behind `handle` once `entry`'s checks pass; the common
    // shape of slots 3 to 12.
    template <class F>
    ETVLError access(const Entry& entry, uint64_t handle, F&& op);

    const std::array<std::shared_ptr<CTVLRenderSettings>, 3> predefined_;
    std::array<std::atomic<uint64_t>, 3> predefinedHandles_{};
};

} // namespace Tavelin
