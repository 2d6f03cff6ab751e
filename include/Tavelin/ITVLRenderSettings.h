// ITVLRenderSettings: the coordinate convention in which a caller reads positions and
// rotations. Obtain it with TVLGetGenericInterface("ITVLRenderSettings_1", &p).
// Any thread may call it. Setters store what they are given without validation;
// out-pointers must be valid. Every operation returns 0, 4 (unknown handle) or
// 3 (destroyed object) unless noted.
#ifndef TAVELIN_ITVL_RENDER_SETTINGS_H
#define TAVELIN_ITVL_RENDER_SETTINGS_H

#include <Tavelin/TVLTypes.h>

namespace Tavelin {

using ::ETVLCoordSystem;
using ::ETVLError;
using ::ETVLFrontVector;
using ::ETVLPreDefinedRenderSettings;
using ::ETVLRotatingDirection;
using ::ETVLUnit;
using ::ETVLUpVector;

class ITVLRenderSettings {
public:
    // A new object in the host's convention (Y up, +Z front, right-handed,
    // counter-clockwise, centimetres).
    virtual ETVLError CreateRenderSettings(uint64_t* handle) = 0;
    // The handle of a predefined object (Default, Unreal4, Unity3D); the same kind
    // always yields the same handle. 5 for a kind above 2.
    virtual ETVLError GetPreDefRenderSettings(ETVLPreDefinedRenderSettings kind, uint64_t* handle) = 0;
    virtual ETVLError SetUpVector(ETVLUpVector up, int32_t sign, uint64_t handle) = 0;
    virtual ETVLError GetUpVector(ETVLUpVector* up, int32_t* sign, uint64_t handle) = 0;
    virtual ETVLError SetFrontVector(ETVLFrontVector front, int32_t sign, uint64_t handle) = 0;
    virtual ETVLError GetFrontVector(ETVLFrontVector* front, int32_t* sign, uint64_t handle) = 0;
    virtual ETVLError SetCoordSystem(ETVLCoordSystem system, uint64_t handle) = 0;
    virtual ETVLError GetCoordSystem(ETVLCoordSystem* system, uint64_t handle) = 0;
    virtual ETVLError SetRotatingDirection(ETVLRotatingDirection direction, uint64_t handle) = 0;
    virtual ETVLError GetRotatingDirection(ETVLRotatingDirection* direction, uint64_t handle) = 0;
    virtual ETVLError SetUnit(ETVLUnit unit, uint64_t handle) = 0;
    virtual ETVLError GetUnit(ETVLUnit* unit, uint64_t handle) = 0;
    // Drops the caller's reference; applications using the object keep it. The three
    // predefined objects are never dropped: destroying one answers 0 and leaves it
    // reachable. A second destroy answers 3.
    virtual ETVLError DestroyRenderSettings(uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_RENDER_SETTINGS_H
