// Reading the robot configuration from JSON. The rules are those of the JSON library's
// value-with-default access (a missing key takes the default, a number is truncated into
// an int field, a boolean counts as 0 or 1 where a number is expected, a number is never
// a boolean), with two more checks: a number must fit the field it goes into, since
// converting one that does not is undefined, and an axis must be 0, 1 or 2, since the
// decomposition indexes its axis table with it.
#include "robot/retargeting_config.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace eba {
namespace {

using json = nlohmann::json;

[[noreturn]] void wrongType(const json& value, const char* key, const char* expected)
{
    throw json::type_error::create(302, std::string("\"") + key + "\" must be " + expected + ", not " +
                                            value.type_name(),
                                   &value);
}

[[noreturn]] void outOfRange(const json& value, const char* key, const char* range)
{
    throw json::out_of_range::create(406, std::string("\"") + key + "\" must lie in " + range, &value);
}

int32_t intOf(const json& value, const char* key)
{
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHighest = std::numeric_limits<int32_t>::max();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(kHighest)) outOfRange(value, key, "the 32-bit integers");
        return static_cast<int32_t>(number);
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number < kLowest || number > kHighest) outOfRange(value, key, "the 32-bit integers");
        return static_cast<int32_t>(number);
    }
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        if (!(truncated >= static_cast<double>(kLowest) && truncated <= static_cast<double>(kHighest)))
            outOfRange(value, key, "the 32-bit integers");
        return static_cast<int32_t>(truncated);
    }
    wrongType(value, key, "a number");
}

float floatOf(const json& value, const char* key)
{
    if (value.is_boolean()) return value.get<bool>() ? 1.0f : 0.0f;
    if (!value.is_number()) wrongType(value, key, "a number");
    const double number = value.get<double>();
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) outOfRange(value, key, "the finite floats");
    return static_cast<float>(number);
}

bool boolOf(const json& value, const char* key)
{
    if (!value.is_boolean()) wrongType(value, key, "a boolean");
    return value.get<bool>();
}

std::string stringOf(const json& value, const char* key)
{
    if (!value.is_string()) wrongType(value, key, "a string");
    return value.get<std::string>();
}

void requireObject(const json& value, const char* what)
{
    if (!value.is_object()) wrongType(value, what, "an object");
}

// Reads `key` of the object `object` with `read` into `field`, which keeps its default
// when the key is absent.
template <class T, class Read>
void readMember(const json& object, const char* key, T& field, Read read)
{
    const auto it = object.find(key);
    if (it != object.end()) field = read(*it, key);
}

int32_t axisOf(const json& value, const char* key)
{
    const int32_t axis = intOf(value, key);
    if (axis < kAxisX || axis > kAxisZ) outOfRange(value, key, "0 to 2");
    return axis;
}

EulerOrder orderOf(const json& value, const char*) { return value.get<EulerOrder>(); }

} // namespace

void from_json(const json& j, EulerOrder& order)
{
    requireObject(j, "an Euler order");
    EulerOrder read; // a missing axis is X, whatever the order's default
    readMember(j, "axis1", read.axis1, axisOf);
    readMember(j, "axis2", read.axis2, axisOf);
    readMember(j, "axis3", read.axis3, axisOf);
    order = read;
}

void from_json(const json& j, RetargetJoint& joint)
{
    requireObject(j, "a retarget joint");
    RetargetJoint read;
    readMember(j, "rawJoint", read.rawJoint, intOf);
    readMember(j, "retargetJoint", read.retargetJoint, stringOf);
    readMember(j, "offset", read.offset, floatOf);
    readMember(j, "sign", read.sign, intOf);
    readMember(j, "min", read.min, floatOf);
    readMember(j, "max", read.max, floatOf);
    readMember(j, "maxSpeed", read.maxSpeed, floatOf);
    joint = std::move(read);
}

void from_json(const json& j, RetargetingConfig& config)
{
    requireObject(j, "the robot configuration");
    RetargetingConfig read;
    readMember(j, "shoulderAngle", read.shoulderAngle, floatOf);
    readMember(j, "lowerBodyMode", read.lowerBodyMode, intOf);
    readMember(j, "lowerBodyHeight", read.lowerBodyHeight, floatOf);
    readMember(j, "lowerLegLength", read.lowerLegLength, floatOf);
    readMember(j, "upperLegLength", read.upperLegLength, floatOf);
    readMember(j, "ankelHeight", read.ankelHeight, floatOf);
    readMember(j, "useSpeedLimit", read.useSpeedLimit, boolOf);
    readMember(j, "useAngleLimit", read.useAngleLimit, boolOf);
    readMember(j, "shoulderOrder", read.shoulderOrder, orderOf);
    readMember(j, "wristOrder", read.wristOrder, orderOf);
    readMember(j, "hipOrder", read.hipOrder, orderOf);
    readMember(j, "ankelOrder", read.ankelOrder, orderOf);
    readMember(j, "spineOrder", read.spineOrder, orderOf);
    readMember(j, "headOrder", read.headOrder, orderOf);

    if (const auto it = j.find("retargetJoints"); it != j.end()) {
        if (!it->is_array()) wrongType(*it, "retargetJoints", "an array");
        for (const json& entry : *it) read.retargetJoints.push_back(entry.get<RetargetJoint>());
    }
    if (const auto it = j.find("urdfJointNames"); it != j.end()) {
        if (!it->is_array()) wrongType(*it, "urdfJointNames", "an array");
        for (const json& name : *it) read.urdfJointNames.push_back(stringOf(name, "urdfJointNames"));
    }
    config = std::move(read);
}

bool parseRetargetingConfig(const char* text, RetargetingConfig& config)
{
    if (!text) return false;
    try {
        // Strict: no comments, and nothing but white space after the one value.
        const json value = json::parse(text, nullptr, true, false);
        config = value.get<RetargetingConfig>();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

} // namespace eba
