/** @file
 * @brief Tavelin::RenderSystem: a stand-alone converter into a coordinate convention.
 */
#ifndef TAVELIN_RENDER_SYSTEM_H
#define TAVELIN_RENDER_SYSTEM_H

#include <Tavelin/CTVLRenderSettings.h>
#include <Tavelin/Tavelin.h>

#include <memory>

namespace Tavelin {

/**
 * RenderSystem: a stand-alone converter for callers who carry their own positions and
 * rotations from the host's convention (Y up, front +Z, right-handed, counter-clockwise,
 * centimetres) into one of four named conventions. C++ only; link libTavelin.so.
 *
 * @code{.cpp}
 *     Tavelin::RenderSystem unity(*Tavelin::CTVLRenderSettings::create_unity3d_Render_Settings());
 *     float x = 1, y = 2, z = 3;
 *     unity(&x, &y, &z);              // (-0.01, 0.02, 0.03)
 *     float qx = 0, qy = 0.38268343f, qz = 0, qw = 0.92387953f;
 *     unity(&qx, &qy, &qz, &qw);      // the same turn, in Unity3D's axes and sense
 * @endcode
 *
 * The conventions served, chosen from the render settings when the object is built:
 * @verbatim
   Y up (+), front +Z, right-handed, counter-clockwise  positions (x, y, z)  (the host's)
 *   Y up (+), front +Z, left-handed, clockwise           positions (-x, y, z) (Unity3D)
 *   Z up (+), front +Y, left-handed, either direction    positions (x, z, y)  (Unreal4)
 *   Z up (+), front -Y, right-handed, either direction   positions (x, -z, y)
   @endverbatim
 * "(+)" means an up sign above 0. Unit 1 (metres) scales positions by 0.01 after the
 * mapping; unit 0 leaves them in centimetres; any other unit converts no position.
 * A rotation is read as X, Y, Z Euler angles; each angle is turned about its axis's image
 * in the convention and, for clockwise settings, reversed. Where handedness and sense
 * agree (right-handed counter-clockwise, left-handed clockwise) that is the same rotation
 * seen along the convention's axes. A quaternion may come back negated as a whole, which
 * is the same rotation.
 *
 * Threads: a RenderSystem never changes after it is built, so any number of threads may
 * convert with one object at once. It is not copyable; hold it by pointer to share it.
 * No operation throws.
 */
class TVL_EXPORT RenderSystem {
public:
    /// The chosen conversion; the library's own record.
    struct Impl;

    /// Chooses the convention from a copy of `render_settings`. Settings that name none of
    /// the conventions above build an object that converts nothing (`impl()` is null).
    explicit RenderSystem(const CTVLRenderSettings& render_settings) noexcept;
    /// Releases the chosen conversion.
    ~RenderSystem();

    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    /// Converts a position in place.
    /// @return true when converted; false, touching nothing, when there is no convention,
    /// the unit is neither 0 nor 1, or a pointer is null.
    bool operator()(float* x, float* y, float* z) const noexcept;

    /// Converts a rotation quaternion (vector part x, y, z; scalar w), expected of unit
    /// length, in place.
    /// @return true when converted; false, touching nothing, when there is no convention
    /// or a pointer is null.
    bool operator()(float* x, float* y, float* z, float* w) const noexcept;

    /// The chosen conversion; null when the settings name no supported convention. Valid
    /// while this object lives.
    Impl* impl() const noexcept;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace Tavelin

#endif // TAVELIN_RENDER_SYSTEM_H
