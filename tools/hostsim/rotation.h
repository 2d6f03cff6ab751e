// Vectors, quaternions and Euler angles for the stand-in host's poses, in double
// precision. Quaternions are (x, y, z, w); an Euler order names the axis of each of the
// three angles in turn, and the rotation is R(first) * R(second) * R(third).
#pragma once

#include <array>
#include <optional>
#include <string>

namespace hostsim {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};

Quat operator*(const Quat& a, const Quat& b); // Hamilton product, a applied after b
Quat conjugate(const Quat& q);
Vec3 rotate(const Quat& q, const Vec3& v);

// The axes of the three Euler angles: 0 = X, 1 = Y, 2 = Z. Values 0..5 follow the
// order numbering of the stream (XYZ, XZY, YXZ, YZX, ZXY, ZYX).
struct EulerOrder {
    std::array<int, 3> axes{1, 0, 2}; // YXZ, the stream's default

    static EulerOrder fromIndex(int index);                             // 0..5
    static std::optional<EulerOrder> parse(const std::string& letters); // "YXZ", case-insensitive
    int index() const;
    std::string name() const;
};

Quat axisAngle(int axis, double degrees);
Quat fromEuler(const EulerOrder& order, const std::array<double, 3>& degrees);
// The angles, in degrees, whose fromEuler gives q (the middle angle within +-90).
std::array<double, 3> toEuler(const EulerOrder& order, const Quat& q);

} // namespace hostsim
