// The ITVLRenderSettings operations and the three predefined objects they hand out.
#include "render/tvl_render_settings.h"

#include "common/abi_guard.h"

namespace Tavelin {

// The order of predefined_ fixes each kind's index: slot 0 holds a default-built record, slot 1
// the create_unreal4 preset and slot 2 the create_unity3d preset. predefined() and
// GetPreDefRenderSettings index by this order, so it must match ETVLPreDefinedRenderSettings.
CTVLRenderSettings::Manager::Manager()
    : predefined_{std::make_shared<CTVLRenderSettings>(), create_unreal4_Render_Settings(),
                  create_unity3d_Render_Settings()}
{
}

CTVLRenderSettings::Manager* CTVLRenderSettings::Manager::get()
{
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction thread-safe. Every caller then shares one Manager, with its predefined objects
    // and their cached handles.
    static Manager instance;
    return &instance;
}

std::shared_ptr<CTVLRenderSettings> CTVLRenderSettings::Manager::predefined(uint32_t kind) const
{
    // Any kind of 3 or more returns null instead of indexing past the array. A hit hands back
    // shared ownership of the predefined object itself, not a copy.
    return kind < predefined_.size() ? predefined_[kind] : nullptr;
}

template <class F>
ETVLError CTVLRenderSettings::Manager::access(const Entry& entry, uint64_t handle, F&& op)
{
    // op returns nothing, so the wrapper reports TVLError_None once op has run. Any other code
    // this call returns comes from entry.on, not from op.
    return entry.on(*this, handle, [&](CTVLRenderSettings& settings) {
        op(settings);
        return TVLError_None;
    });
}

ETVLError CTVLRenderSettings::Manager::CreateRenderSettings(uint64_t* handle)
{
    // *handle is written only inside run, after the checks chained on Entry. adopt takes the new
    // object into the manager's owned list.
    return Entry(TVLError_Unsupported).needs(handle).run([&] {
        *handle = adopt(std::make_shared<CTVLRenderSettings>());
        return TVLError_None;
    });
}

ETVLError CTVLRenderSettings::Manager::GetPreDefRenderSettings(ETVLPreDefinedRenderSettings kind,
                                                               uint64_t* handle)
{
    // expects() keeps index below 3, so the unchecked indexing of predefined_ and
    // predefinedHandles_ inside run stays in range.
    const auto index = static_cast<uint32_t>(kind);
    return Entry(TVLError_Unsupported).needs(handle).expects(index < predefined_.size()).run([&] {
        // Each predefined object gets one handle, made on first request; racing first
        // requests may both register, and the winner's handle is kept from then on.
        uint64_t cached = predefinedHandles_[index].load(std::memory_order_acquire);
        if (!cached) {
            // registerObject is used here rather than adopt; the object also stays held by
            // predefined_ whatever becomes of the handle.
            const uint64_t made = registerObject(predefined_[index]);
            // On failure compare_exchange_strong loads the stored handle into cached, so the loser
            // returns the winner's handle. Example: A and B both read 0, A stores 7, B's exchange
            // fails and B also returns 7.
            cached = predefinedHandles_[index].compare_exchange_strong(cached, made) ? made : cached;
        }
        *handle = cached;
        return TVLError_None;
    });
}

ETVLError CTVLRenderSettings::Manager::SetUpVector(ETVLUpVector up, int32_t sign, uint64_t handle)
{
    // Neither value is range-checked. select in the render system treats a sign of 0 like a
    // negative one, since it tests sign > 0.
    return access(Entry(TVLError_Unsupported), handle, [&](CTVLRenderSettings& s) {
        s.upVector = up;
        s.upVectorSign = sign;
    });
}

ETVLError CTVLRenderSettings::Manager::GetUpVector(ETVLUpVector* up, int32_t* sign, uint64_t handle)
{
    // The stored values are cast back to their enum types, whatever was set.
    return access(Entry(TVLError_Unsupported).needs(up, sign), handle, [&](const CTVLRenderSettings& s) {
        *up = static_cast<ETVLUpVector>(s.upVector);
        *sign = s.upVectorSign;
    });
}

ETVLError CTVLRenderSettings::Manager::SetFrontVector(ETVLFrontVector front, int32_t sign, uint64_t handle)
{
    // cc_zuv reads a sign of 0 or less as the negative front and pairs it with right-handed axes;
    // a positive sign needs left-handed axes.
    return access(Entry(TVLError_Unsupported), handle, [&](CTVLRenderSettings& s) {
        s.frontVector = front;
        s.frontVectorSign = sign;
    });
}

ETVLError CTVLRenderSettings::Manager::GetFrontVector(ETVLFrontVector* front, int32_t* sign, uint64_t handle)
{
    return access(Entry(TVLError_Unsupported).needs(front, sign), handle, [&](const CTVLRenderSettings& s) {
        *front = static_cast<ETVLFrontVector>(s.frontVector);
        *sign = s.frontVectorSign;
    });
}

ETVLError CTVLRenderSettings::Manager::SetCoordSystem(ETVLCoordSystem system, uint64_t handle)
{
    // Converters copy this when they are built, so a change affects only RenderSystem objects made
    // afterwards.
    return access(Entry(TVLError_Unsupported), handle, [&](CTVLRenderSettings& s) { s.coordSystem = system; });
}

ETVLError CTVLRenderSettings::Manager::GetCoordSystem(ETVLCoordSystem* system, uint64_t handle)
{
    return access(Entry(TVLError_Unsupported).needs(system), handle, [&](const CTVLRenderSettings& s) {
        *system = static_cast<ETVLCoordSystem>(s.coordSystem);
    });
}

ETVLError CTVLRenderSettings::Manager::SetRotatingDirection(ETVLRotatingDirection direction, uint64_t handle)
{
    return access(Entry(TVLError_Unsupported), handle,
                  [&](CTVLRenderSettings& s) { s.rotatingDirection = direction; });
}

ETVLError CTVLRenderSettings::Manager::GetRotatingDirection(ETVLRotatingDirection* direction, uint64_t handle)
{
    return access(Entry(TVLError_Unsupported).needs(direction), handle, [&](const CTVLRenderSettings& s) {
        *direction = static_cast<ETVLRotatingDirection>(s.rotatingDirection);
    });
}

ETVLError CTVLRenderSettings::Manager::SetUnit(ETVLUnit unit, uint64_t handle)
{
    // build leaves the position function null for any unit other than centimetres or metres;
    // rotations still convert.
    return access(Entry(TVLError_Unsupported), handle, [&](CTVLRenderSettings& s) { s.unit = unit; });
}

ETVLError CTVLRenderSettings::Manager::GetUnit(ETVLUnit* unit, uint64_t handle)
{
    return access(Entry(TVLError_Unsupported).needs(unit), handle,
                  [&](const CTVLRenderSettings& s) { *unit = static_cast<ETVLUnit>(s.unit); });
}

ETVLError CTVLRenderSettings::Manager::DestroyRenderSettings(uint64_t handle)
{
    return Entry(TVLError_Unsupported).run([&] {
        std::shared_ptr<CTVLRenderSettings> object;
        // Resolving first means an unknown handle reports resolve's error, not success.
        if (ETVLError error = resolve(handle, object)) return error;
        // shared_ptr equality compares the objects pointed to, so a handle from
        // GetPreDefRenderSettings returns success while its object and cached handle stay valid.
        for (const auto& kept : predefined_)
            if (kept == object) return TVLError_None; // predefined objects stay in place
        return destroy(handle);
    });
}

} // namespace Tavelin
