// Render settings: the coordinate convention in which a caller reads poses.
// Plain values written and read on callers' threads without a lock (32-bit stores);
// converters copy them when they are built. Owned by the render-settings manager until
// destroyed, and shared by every application that uses them.
#pragma once

#include <Tavelin/ITVLRenderSettings.h>

#include "common/handle_manager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Tavelin {

class Entry;

class CTVLRenderSettings {
public:
    class Manager;

    // The host's own convention, which converts nothing.
    CTVLRenderSettings() = default;

    static std::shared_ptr<CTVLRenderSettings> create_unreal4_Render_Settings();
    static std::shared_ptr<CTVLRenderSettings> create_unity3d_Render_Settings();

    int32_t upVector = TVLUpVector_YAxis;
    int32_t upVectorSign = 1;
    int32_t frontVector = TVLFrontVector_Primary;
    int32_t frontVectorSign = 1;
    int32_t coordSystem = TVLCoordSystem_RightHanded;
    int32_t rotatingDirection = TVLRotatingDirection_CounterClockwise;
    int32_t unit = TVLUnit_Centimeter;
};

static_assert(sizeof(CTVLRenderSettings) == 7 * sizeof(int32_t), "seven 32-bit fields, no more");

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
