/** @file
 * @brief Tavelin::ITVLRenderSettings: the coordinate convention poses are read in.
 */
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

/**
 * ITVLRenderSettings: the coordinate convention in which a caller reads positions and
 * rotations. Obtain it with TVLGetGenericInterface("ITVLRenderSettings_1", &p).
 * Any thread may call it. Setters store what they are given without validation;
 * out-pointers must be valid. Every operation returns TVLError_None,
 * TVLError_UnknownHandle (4, unknown handle), TVLError_ObjectExpired (3, destroyed object)
 * or TVLError_BadArgument (5, a null out-pointer) unless noted. Render-settings objects
 * belong to the library; an application that uses one keeps it alive.
 */
class ITVLRenderSettings {
public:
    /// A new object in the host's convention (Y up, +Z front, right-handed,
    /// counter-clockwise, centimetres).
    virtual ETVLError CreateRenderSettings(uint64_t* handle) = 0;
    /// The handle of a predefined object (Default, Unreal4, Unity3D); the same kind
    /// always yields the same handle. TVLError_BadArgument for a kind above 2.
    virtual ETVLError GetPreDefRenderSettings(ETVLPreDefinedRenderSettings kind, uint64_t* handle) = 0;
    /** @{ */
    /// The parts of the convention, stored and read back as given (no value is checked):
    /// the up axis and its sign (ETVLUpVector), the front axis and its sign
    /// (ETVLFrontVector; sign above 0: positive direction), the handedness
    /// (ETVLCoordSystem), the rotating direction (ETVLRotatingDirection) and the unit
    /// (ETVLUnit). An application reads them when the render settings are attached.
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
    /** @} */
    /// Drops the caller's reference; applications using the object keep it. The three
    /// predefined objects are never dropped: destroying one answers TVLError_None and leaves it
    /// reachable. A second destroy answers TVLError_ObjectExpired.
    virtual ETVLError DestroyRenderSettings(uint64_t handle) = 0;
};

} // namespace Tavelin

#endif // TAVELIN_ITVL_RENDER_SETTINGS_H
