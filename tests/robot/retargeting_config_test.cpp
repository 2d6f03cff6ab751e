// Reading the robot configuration: every default, every key, the value-with-default
// reading rules, and the texts that must be refused (syntax, wrong types, numbers that
// do not fit, axes outside 0 to 2).
#include "robot/retargeting_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace eba;

// Each of the three axes is checked on its own, and `what` names which of the six orders failed,
// since all six share this helper.
void expectEqual(const EulerOrder& actual, const EulerOrder& expected, const char* what)
{
    EXPECT_EQ(actual.axis1, expected.axis1) << what;
    EXPECT_EQ(actual.axis2, expected.axis2) << what;
    EXPECT_EQ(actual.axis3, expected.axis3) << what;
}

// Every field is compared exactly, floats included. An expected value must therefore be written as
// the very float the parser stores, such as 0.8f for a text value of 0.8.
void expectEqual(const RetargetingConfig& actual, const RetargetingConfig& expected)
{
    EXPECT_EQ(actual.shoulderAngle, expected.shoulderAngle);
    EXPECT_EQ(actual.lowerBodyMode, expected.lowerBodyMode);
    EXPECT_EQ(actual.lowerBodyHeight, expected.lowerBodyHeight);
    EXPECT_EQ(actual.lowerLegLength, expected.lowerLegLength);
    EXPECT_EQ(actual.upperLegLength, expected.upperLegLength);
    EXPECT_EQ(actual.ankelHeight, expected.ankelHeight);
    EXPECT_EQ(actual.useSpeedLimit, expected.useSpeedLimit);
    EXPECT_EQ(actual.useAngleLimit, expected.useAngleLimit);
    expectEqual(actual.shoulderOrder, expected.shoulderOrder, "shoulderOrder");
    expectEqual(actual.wristOrder, expected.wristOrder, "wristOrder");
    expectEqual(actual.hipOrder, expected.hipOrder, "hipOrder");
    expectEqual(actual.ankelOrder, expected.ankelOrder, "ankelOrder");
    expectEqual(actual.spineOrder, expected.spineOrder, "spineOrder");
    expectEqual(actual.headOrder, expected.headOrder, "headOrder");
    EXPECT_EQ(actual.urdfJointNames, expected.urdfJointNames);
    // The size check is an ASSERT so that a length mismatch returns from this helper before the
    // loop below indexes past the end of the shorter vector.
    ASSERT_EQ(actual.retargetJoints.size(), expected.retargetJoints.size());
    for (size_t i = 0; i < actual.retargetJoints.size(); ++i) {
        // Labels each failure with the index of its entry, because entries often hold similar
        // values.
        SCOPED_TRACE("retarget entry " + std::to_string(i));
        const RetargetJoint& a = actual.retargetJoints[i];
        const RetargetJoint& e = expected.retargetJoints[i];
        EXPECT_EQ(a.rawJoint, e.rawJoint);
        EXPECT_EQ(a.retargetJoint, e.retargetJoint);
        EXPECT_EQ(a.offset, e.offset);
        EXPECT_EQ(a.sign, e.sign);
        EXPECT_EQ(a.min, e.min);
        EXPECT_EQ(a.max, e.max);
        EXPECT_EQ(a.maxSpeed, e.maxSpeed);
    }
}

// An empty object with surrounding whitespace and a trailing newline is accepted, and every field
// is read back at its default.
TEST(RetargetingConfigTest, AnEmptyObjectGivesEveryDefault)
{
    RetargetingConfig config;
    // Setting a non-default value beforehand shows that a load resets absent keys to their
    // defaults rather than only writing the keys that are present.
    config.lowerBodyMode = 7; // overwritten by the load
    ASSERT_TRUE(parseRetargetingConfig("  { }\n", config));
    EXPECT_EQ(config.shoulderAngle, 0.0f);
    EXPECT_EQ(config.lowerBodyMode, 0);
    EXPECT_EQ(config.lowerBodyHeight, 0.0f);
    EXPECT_EQ(config.lowerLegLength, 0.0f);
    EXPECT_EQ(config.upperLegLength, 0.0f);
    EXPECT_EQ(config.ankelHeight, 0.0f);
    EXPECT_TRUE(config.useSpeedLimit);
    EXPECT_TRUE(config.useAngleLimit);
    // The six orders have different defaults: hip is {2, 1, 0}, spine and head are {2, 0, 1}, and
    // the other three are {1, 0, 2}.
    expectEqual(config.shoulderOrder, {1, 0, 2}, "shoulderOrder");
    expectEqual(config.wristOrder, {1, 0, 2}, "wristOrder");
    expectEqual(config.hipOrder, {2, 1, 0}, "hipOrder");
    expectEqual(config.ankelOrder, {1, 0, 2}, "ankelOrder");
    expectEqual(config.spineOrder, {2, 0, 1}, "spineOrder");
    expectEqual(config.headOrder, {2, 0, 1}, "headOrder");
    EXPECT_TRUE(config.urdfJointNames.empty());
    EXPECT_TRUE(config.retargetJoints.empty());
}

TEST(RetargetingConfigTest, EachKeyAndTheReadingRules)
{
    // Each lambda edits a default-constructed config into the result its text should give. A case
    // therefore names only the fields its text changes, and every other field is still checked
    // against its default.
    const struct {
        const char* name;
        const char* text;
        std::function<void(RetargetingConfig&)> expect; // applied to a default config
    } cases[] = {
        {"shoulderAngle", R"({"shoulderAngle": -12.5})", [](auto& c) { c.shoulderAngle = -12.5f; }},
        {"lowerBodyMode", R"({"lowerBodyMode": 2})", [](auto& c) { c.lowerBodyMode = 2; }},
        {"an int is truncated toward zero", R"({"lowerBodyMode": 2.7})", [](auto& c) { c.lowerBodyMode = 2; }},
        {"negative too", R"({"lowerBodyMode": -1.9})", [](auto& c) { c.lowerBodyMode = -1; }},
        {"a boolean counts as 1", R"({"lowerBodyMode": true})", [](auto& c) { c.lowerBodyMode = 1; }},
        {"or as 0 in a float", R"({"shoulderAngle": false})", [](auto& c) { c.shoulderAngle = 0; }},
        {"the unused lengths are kept",
         R"({"lowerBodyHeight": 0.8, "lowerLegLength": 0.4, "upperLegLength": 0.45, "ankelHeight": 0.07})",
         [](auto& c) {
             // The lengths are written as float literals so that the exact comparison matches the
             // conversion of 0.8, 0.4, 0.45 and 0.07 to float.
             c.lowerBodyHeight = 0.8f;
             c.lowerLegLength = 0.4f;
             c.upperLegLength = 0.45f;
             c.ankelHeight = 0.07f;
         }},
        {"both flags", R"({"useSpeedLimit": false, "useAngleLimit": false})",
         [](auto& c) { c.useSpeedLimit = c.useAngleLimit = false; }},
        {"every order", R"({"shoulderOrder": {"axis1": 0, "axis2": 1, "axis3": 2},
                            "wristOrder": {"axis1": 2, "axis2": 1, "axis3": 2},
                            "hipOrder": {"axis1": 1, "axis2": 2, "axis3": 0},
                            "ankelOrder": {"axis1": 0, "axis2": 2, "axis3": 1},
                            "spineOrder": {"axis1": 1, "axis2": 0, "axis3": 2},
                            "headOrder": {"axis1": 2, "axis2": 1, "axis3": 0}})",
         [](auto& c) {
             c.shoulderOrder = {0, 1, 2};
             // Repeating an axis ({2, 1, 2}) is accepted, because only each axis's range is
             // checked and not whether the three differ.
             c.wristOrder = {2, 1, 2};
             c.hipOrder = {1, 2, 0};
             c.ankelOrder = {0, 2, 1};
             c.spineOrder = {1, 0, 2};
             c.headOrder = {2, 1, 0};
         }},
        {"a missing axis is X, not the order's default", R"({"hipOrder": {"axis1": 2}})",
         [](auto& c) { c.hipOrder = {2, 0, 0}; }},
        {"axes are truncated and take booleans", R"({"headOrder": {"axis1": 2.9, "axis2": true, "axis3": 0}})",
         [](auto& c) { c.headOrder = {2, 1, 0}; }},
        {"joint names in order, repeats kept", R"({"urdfJointNames": ["waist_yaw", "héad", "waist_yaw"]})",
         [](auto& c) { c.urdfJointNames = {"waist_yaw", "héad", "waist_yaw"}; }},
        {"a retarget entry with only its joint and name takes the entry defaults",
         R"({"retargetJoints": [{"rawJoint": 17, "retargetJoint": "left_knee"}]})",
         [](auto& c) {
             // A default-constructed entry with only these two fields set stands for every entry
             // default, whatever RetargetJoint's initialisers hold.
             RetargetJoint knee;
             knee.rawJoint = 17;
             knee.retargetJoint = "left_knee";
             c.retargetJoints = {knee};
         }},
        {"every key of a retarget entry",
         R"({"retargetJoints": [{"rawJoint": 3.5, "retargetJoint": "elbow", "offset": 10, "sign": -1,
                                 "min": -0.5, "max": 2, "maxSpeed": 4}, {}]})",
         [](auto& c) {
             RetargetJoint elbow;
             // The text gives rawJoint as 3.5, and it is stored as 3 because integer fields
             // truncate toward zero.
             elbow.rawJoint = 3;
             elbow.retargetJoint = "elbow";
             elbow.offset = 10;
             elbow.sign = -1;
             elbow.min = -0.5f;
             elbow.max = 2;
             elbow.maxSpeed = 4;
             // The empty object `{}` in the array becomes a fully defaulted entry, so an entry
             // needs none of its keys.
             c.retargetJoints = {elbow, RetargetJoint{}};
         }},
        {"unknown keys are ignored", R"({"robot": "h1", "shoulderAngle": 3, "lowerBodyMode": 1})",
         [](auto& c) {
             c.shoulderAngle = 3;
             c.lowerBodyMode = 1;
         }},
        {"numbers at the edges of their fields", R"({"lowerBodyMode": -2147483648.9,
             "retargetJoints": [{"sign": 2147483647, "max": 3.4028234663852886e38}]})",
         [](auto& c) {
             // This is the lowest int value. The text's -2147483648.9 truncates toward zero to
             // -2147483648, which still fits, whereas -2147483649 in the refused list does not.
             c.lowerBodyMode = -2147483647 - 1;
             RetargetJoint entry;
             // This is the largest int value, accepted for sign. One more, 2147483648, is refused
             // for lowerBodyMode.
             entry.sign = 2147483647;
             // This is the largest finite float. It still fits a float field, while 1e39 in the
             // refused list does not.
             entry.max = 3.4028234663852886e38f;
             c.retargetJoints = {entry};
         }},
    };
    // A fresh expected config and a fresh parsed config for each case keep the cases independent
    // of one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RetargetingConfig expected;
        c.expect(expected);
        RetargetingConfig config;
        // Because this is an ASSERT, a refused case ends the whole test, and the cases after it do
        // not run.
        ASSERT_TRUE(parseRetargetingConfig(c.text, config)) << c.text;
        expectEqual(config, expected);
    }
}

TEST(RetargetingConfigTest, RefusedTextsLeaveTheConfigurationAlone)
{
    // The refused texts cover several groups: top-level values that are not objects, trailing
    // content, comments, trailing commas, values of the wrong type, axes outside 0 to 2 (even 3.5,
    // which would truncate to 3), numbers that overflow their field, and a string that is not
    // valid UTF-8.
    const char* const refused[] = {
        "",
        "   ",
        "[]",
        "null",
        "17",
        R"("text")",
        "{} {}",                                 // a second value
        "{} // comment",                         // no comments
        "{/* comment */}",
        R"({"shoulderAngle": 1,})",              // trailing comma
        R"({"useAngleLimit": 1})",               // a number is not a boolean
        R"({"useSpeedLimit": "yes"})",
        R"({"shoulderAngle": "10"})",
        R"({"lowerBodyMode": null})",
        R"({"hipOrder": 2})",                    // an order must be an object
        R"({"spineOrder": [2, 0, 1]})",
        R"({"wristOrder": {"axis1": "Y"}})",
        R"({"hipOrder": {"axis1": 3}})",         // axes index a table of three
        R"({"headOrder": {"axis2": -1}})",
        R"({"ankelOrder": {"axis3": 3.5}})",
        R"({"shoulderOrder": {"axis1": 100000}})",
        R"({"retargetJoints": {}})",             // must be an array
        R"({"retargetJoints": [1]})",            // of objects
        R"({"retargetJoints": [{"retargetJoint": 5}]})",
        R"({"retargetJoints": [{"sign": "-1"}]})",
        R"({"retargetJoints": [{"min": null}]})",
        R"({"urdfJointNames": "waist"})",
        R"({"urdfJointNames": ["waist", 1]})",
        R"({"lowerBodyMode": 2147483648})",      // numbers the field cannot hold
        R"({"lowerBodyMode": -2147483649})",
        R"({"lowerBodyMode": 1e300})",
        R"({"retargetJoints": [{"rawJoint": 18446744073709551615}]})",
        R"({"retargetJoints": [{"offset": 1e39}]})",
        R"({"shoulderAngle": -1e300})",
        "{\"retargetJoints\": [{\"retargetJoint\": \"\xff\"}]}", // not UTF-8
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // The config is preloaded with non-default values, so a load that wrote fields before
        // hitting its error would show up as changed. Only these two fields are checked.
        RetargetingConfig config;
        config.shoulderAngle = 42;
        config.urdfJointNames = {"kept"};
        // Every text in the list must fail, and each iteration starts from the same preloaded
        // state.
        EXPECT_FALSE(parseRetargetingConfig(text, config));
        EXPECT_EQ(config.shoulderAngle, 42.0f);
        EXPECT_EQ(config.urdfJointNames, std::vector<std::string>{"kept"});
    }
    RetargetingConfig config;
    // A null text is refused as well, rather than being read as empty input.
    EXPECT_FALSE(parseRetargetingConfig(nullptr, config));
}

} // namespace
