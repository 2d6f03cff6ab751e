// Fuzzes the robot configuration: the input is the caller's JSON text. A text that reads
// is loaded into a robot, which then computes one step and writes its ROS frame. Traps
// when a failed read changes the configuration it was given, when a configuration that
// reads holds a value its field cannot use (a float that is not finite, an axis outside
// 0 to 2), when the robot refuses a text the configuration reader took, or when the
// ROS frame it writes is not JSON.
#include "robot/retargeting_config.h"
#include "robot/robot.h"

#include "fuzz_checks.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

using Tavelin::fuzz::check;

namespace {

void checkOrder(const eba::EulerOrder& order)
{
    for (int32_t axis : {order.axis1, order.axis2, order.axis3}) check(axis >= 0 && axis <= 2);
}

void checkFinite(std::initializer_list<float> values)
{
    for (float value : values) check(std::isfinite(value));
}

void checkUsable(const eba::RetargetingConfig& config)
{
    checkFinite({config.shoulderAngle, config.lowerBodyHeight, config.lowerLegLength, config.upperLegLength,
                 config.ankelHeight});
    for (const auto* order : {&config.shoulderOrder, &config.wristOrder, &config.hipOrder, &config.ankelOrder,
                              &config.spineOrder, &config.headOrder})
        checkOrder(*order);
    for (const eba::RetargetJoint& joint : config.retargetJoints)
        checkFinite({joint.offset, joint.min, joint.max, joint.maxSpeed});
}

// A configuration no text of the fuzzer is likely to produce, to see that a failed read
// leaves it alone.
eba::RetargetingConfig marked()
{
    eba::RetargetingConfig config;
    config.shoulderAngle = 12.5f;
    config.lowerBodyMode = 77;
    config.headOrder = {1, 1, 1};
    config.urdfJointNames = {"kept"};
    config.retargetJoints.resize(3);
    return config;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    eba::RetargetingConfig config = marked();
    if (!eba::parseRetargetingConfig(text.c_str(), config)) {
        const eba::RetargetingConfig expected = marked();
        check(config.shoulderAngle == expected.shoulderAngle && config.lowerBodyMode == expected.lowerBodyMode);
        check(config.headOrder == expected.headOrder && config.urdfJointNames == expected.urdfJointNames);
        check(config.retargetJoints.size() == expected.retargetJoints.size());
        return 0;
    }
    checkUsable(config);

    eba::Robot robot;
    check(robot.Load(text.c_str()));
    robot.Calculate();
    for (const eba::RetargetJoint& joint : config.retargetJoints) {
        float angle = 0;
        robot.GetRetargetJointAngle(joint.retargetJoint, &angle);
    }
    std::string frame;
    robot.GetRosFrameJson(frame, true);
    check(!nlohmann::json::parse(frame, nullptr, false).is_discarded());
    return 0;
}
