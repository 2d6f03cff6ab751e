// The robot configuration: how the solver decomposes body rotations, which lower-body
// model it runs, and how raw joint angles become the angles of the robot description's
// named joints. Read from the caller's JSON text; every key is optional. Plain values,
// copied into the solver; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace eba {

// Three axis indices, 0 (X), 1 (Y) or 2 (Z); the rotation about axis1 is the leftmost
// factor. Orders with axis1 == axis3 (Y, X, Y) are valid too.
struct EulerOrder {
    int32_t axis1 = 0;
    int32_t axis2 = 0;
    int32_t axis3 = 0;
};

constexpr bool operator==(const EulerOrder& a, const EulerOrder& b)
{
    return a.axis1 == b.axis1 && a.axis2 == b.axis2 && a.axis3 == b.axis3;
}
constexpr bool operator!=(const EulerOrder& a, const EulerOrder& b) { return !(a == b); }

constexpr int32_t kAxisX = 0;
constexpr int32_t kAxisY = 1;
constexpr int32_t kAxisZ = 2;

// One retargeted angle: sign * raw angle + offset, limited to [min, max].
struct RetargetJoint {
    int32_t rawJoint = 0;       // the ETVLRobotJointType whose raw angle is used
    std::string retargetJoint;  // the name the result is stored and looked up under
    float offset = 0;           // degrees
    int32_t sign = 1;
    float min = -3.1415927f;    // radians
    float max = 3.1415927f;     // radians
    float maxSpeed = 31.415928f; // kept; the solver's step limit is fixed
};

struct RetargetingConfig {
    float shoulderAngle = 0;   // degrees: mounting angle of the robot's shoulders
    int32_t lowerBodyMode = 0; // 1 squatting legs, 2 wheeled base, else legs follow the avatar
    // Kept with the configuration; the solver takes leg lengths from its own calibration.
    float lowerBodyHeight = 0;
    float lowerLegLength = 0;
    float upperLegLength = 0;
    float ankelHeight = 0;
    bool useSpeedLimit = true; // kept; the step limit always applies to body joints
    bool useAngleLimit = true; // clamp retargeted body angles into [min, max]
    EulerOrder shoulderOrder{kAxisY, kAxisX, kAxisZ}; // kept; shoulders use a fixed order
    EulerOrder wristOrder{kAxisY, kAxisX, kAxisZ};
    EulerOrder hipOrder{kAxisZ, kAxisY, kAxisX};
    EulerOrder ankelOrder{kAxisY, kAxisX, kAxisZ};
    EulerOrder spineOrder{kAxisZ, kAxisX, kAxisY};
    EulerOrder headOrder{kAxisZ, kAxisX, kAxisY};
    std::vector<std::string> urdfJointNames; // in the order the JSON frame lists them
    std::vector<RetargetJoint> retargetJoints;
};

// The mappings nlohmann's get<>() uses. A missing key takes its default; inside an order
// a missing axis is 0. An int field takes a number truncated toward zero or a boolean; a
// float field a number or a boolean; a bool field only a boolean; names only strings.
// A value of the wrong JSON type, a number that the field's type cannot hold, or an
// axis outside 0 to 2 throws nlohmann::json::exception.
void from_json(const nlohmann::json& j, EulerOrder& order);
void from_json(const nlohmann::json& j, RetargetJoint& joint);
void from_json(const nlohmann::json& j, RetargetingConfig& config);

// Parses the whole text (strict JSON, one value, nothing but white space after it) into
// `config`. False for a syntax or mapping error, leaving `config` unchanged.
bool parseRetargetingConfig(const char* text, RetargetingConfig& config);

} // namespace eba
