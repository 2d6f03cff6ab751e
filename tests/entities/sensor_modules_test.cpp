// Body parts and sensor modules of an avatar's joints: which calc frames make them, which
// items each sensor-suit generation carries, and the values read back exactly as streamed.
#include <Tavelin/Tavelin.h>

#include "entities/tvl_avatar.h"
#include "entities/tvl_joint.h"
#include "formats/calc_package.h"
#include "testkit/frame_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;
using test::CalcBlock;
using test::CalcFrame;

// Same lookup as in the hub tests: the name picks the object, and the cast assumes it is of type
// Interface.
template <class Interface>
Interface& face(const char* name)
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface(name, &out), TVLError_None) << name;
    return *static_cast<Interface*>(out);
}

ITVLSensorModule& modules() { return face<ITVLSensorModule>("ITVLSensorModule_2"); }
ITVLBodyPart& bodyParts() { return face<ITVLBodyPart>("ITVLBodyPart_1"); }
ITVLJoint& joints() { return face<ITVLJoint>("ITVLJoint_4"); }

// The parser calls back with each frame it completes. The whole buffer must be consumed, and the
// result stays null if no frame came out.
CalcPackagePtr parseCalcFrame(const std::vector<uint8_t>& bytes)
{
    CalcPackagePtr parsed;
    calc::Parser parser([&](std::shared_ptr<const calc::Package> frame) { parsed = std::move(frame); });
    EXPECT_EQ(parser.parseWithoutCache(bytes.data(), bytes.size()), bytes.size());
    return parsed;
}

// Block i carries values made from i, so a read shows which block it came from.
CalcBlock block(uint32_t i)
{
    const float f = static_cast<float>(i);
    CalcBlock b;
    b.sensorPosture = {f, 0.5f, 0.25f, 1};
    b.sensorAngularVelocity = {f, 2, 3};
    b.sensorAcceleration = {f, -9.8f, 0};
    b.bodyPartDisplacementSpeed = {f, 4, 5};
    b.bodyPartPosition = {f, 95, 0};
    b.bodyPartPosture = {0, f, 0, 1};
    // Id and temperature also follow i: block 2 gives id 102 and temperature 32, as checked below.
    b.sensorId = 100 + i;
    b.sensorMagnetism = {f, 0.4f, 0};
    b.sensorTemperature = 30 + f;
    // Every block carries the same time word, read back as 1, 2, 3, 4 where the generation carries
    // it.
    b.timeWord = test::postureTimeWord(1, 2, 3, 4);
    return b;
}

// Three blocks by default reach joints 0 to 2 only, so joint 3 gets nothing.
CalcFrame frameOf(uint32_t source, uint8_t items, uint32_t blocks = 3)
{
    CalcFrame frame;
    frame.source = source;
    frame.itemFlags = items;
    for (uint32_t i = 0; i < blocks; ++i) frame.blocks.push_back(block(i));
    return frame;
}

class JointObjects : public ::testing::Test {
protected:
    // Parses the builder's bytes and passes the package to the avatar's call operator.
    void apply(const CalcFrame& frame) { (*avatar)(parseCalcFrame(frame.bytes())); }

    // at throws for an index past the avatar's joints.
    uint64_t joint(size_t i) const { return avatar->joints().at(i)->handle(); }
    // expected lets a caller check for a NoData result with the same helper; the handle variable
    // is returned either way.
    uint64_t moduleOf(size_t i, ETVLError expected = TVLError_None)
    {
        uint64_t module = 0;
        EXPECT_EQ(joints().GetJointSensorModule(&module, joint(i)), expected);
        return module;
    }
    uint64_t bodyPartOf(size_t i, ETVLError expected = TVLError_None)
    {
        uint64_t part = 0;
        EXPECT_EQ(joints().GetJointBodyPart(&part, joint(i)), expected);
        return part;
    }

    // A fresh avatar per test, so objects and handles from one test never reach another.
    std::shared_ptr<CTVLAvatar> avatar = makeReclaimed<CTVLAvatar>();
};

TEST_F(JointObjects, MadeByTheFirstCalcFrameThatReachesTheJoint)
{
    // Before any frame, joint 0 has neither object.
    moduleOf(0, TVLError_NoData);
    bodyPartOf(0, TVLError_NoData);

    // A first-generation frame without sensor items: a body part, no sensor module.
    apply(frameOf(CalcFrame::kQDA, 0x70));
    const uint64_t part = bodyPartOf(1);
    moduleOf(1, TVLError_NoData);
    bodyPartOf(3, TVLError_NoData); // only the joints that got a block

    // With sensor items the module comes; both keep their handles from then on.
    apply(frameOf(CalcFrame::kQDA, 0x7E));
    // A later frame keeps the body part's handle.
    EXPECT_EQ(bodyPartOf(1), part);
    const uint64_t module = moduleOf(1);
    apply(frameOf(CalcFrame::kQDA, 0x70));
    EXPECT_EQ(moduleOf(1), module);
    float x, y, z, w;
    // The module reads the newest frame, which lacks the sensor items, so posture is NoData
    // although the module still exists.
    EXPECT_EQ(modules().GetSensorModulePosture(&x, &y, &z, &w, module), TVLError_NoData)
        << "a module keeps reading later frames, which may lack its items";
}

// Which items answer in each generation, with every item flag of that generation set.
TEST_F(JointObjects, ItemsPerGeneration)
{
    const struct {
        const char* name;
        uint32_t source;
        uint8_t items;
        uint8_t timeFlags;
        bool bodyPart, sensorIdCompassTemperature, blockTime;
    } cases[] = {
        {"first generation", CalcFrame::kQDA, 0x7E, CalcFrame::kPostureTime | CalcFrame::kTimeCode, true, false, false},
        {"second generation", CalcFrame::kQDB, 0xFA, CalcFrame::kPostureTime | CalcFrame::kTimeCode, false, true, true},
        {"second generation, no time flags", CalcFrame::kQDB, 0xFA, 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh avatar per case, so objects made by an earlier case's frame cannot answer for
        // this one.
        avatar = makeReclaimed<CTVLAvatar>();
        CalcFrame frame = frameOf(c.source, c.items);
        frame.timeFlags = c.timeFlags;
        apply(frame);
        const uint64_t module = moduleOf(2);
        float v[4] = {};
        ASSERT_EQ(modules().GetSensorModulePosture(&v[0], &v[1], &v[2], &v[3], module), TVLError_None);
        // Block i carries i in its first posture value, so 2.0 shows the block was matched to
        // joint 2 by position.
        EXPECT_EQ(v[0], 2.0f) << "block 2 belongs to joint 2";
        EXPECT_EQ(v[3], 1.0f);
        ASSERT_EQ(modules().GetSensorModuleAngularVelocity(&v[0], &v[1], &v[2], module), TVLError_None);
        EXPECT_EQ(v[1], 2.0f);
        ASSERT_EQ(modules().GetSensorModuleAcceleratedVelocity(&v[0], &v[1], &v[2], module), TVLError_None);
        EXPECT_EQ(v[1], -9.8f);

        // Only the second generation carries id, compass and temperature; the first answers NoData
        // for them.
        const ETVLError sensorOnly = c.sensorIdCompassTemperature ? TVLError_None : TVLError_NoData;
        uint32_t id = 0;
        EXPECT_EQ(modules().GetSensorModuleId(&id, module), sensorOnly);
        EXPECT_EQ(modules().GetSensorModuleCompassValue(&v[0], &v[1], &v[2], module), sensorOnly);
        float temperature = 0;
        EXPECT_EQ(modules().GetSensorModuleTemperature(&temperature, module), sensorOnly);
        if (c.sensorIdCompassTemperature) {
            EXPECT_EQ(id, 102u);
            EXPECT_EQ(temperature, 32.0f);
        }

        uint32_t t[5] = {};
        // The per-block time needs both the second generation and the frame's time flags.
        EXPECT_EQ(modules().GetSensorModulePostureTime(&t[0], &t[1], &t[2], &t[3], module),
                  c.blockTime ? TVLError_None : TVLError_NoData);
        if (c.blockTime) {
            EXPECT_EQ((std::vector<uint32_t>{t[0], t[1], t[2], t[3]}), (std::vector<uint32_t>{1, 2, 3, 4}));
        }

        // The body-part object is made in every case here, but in the second generation its reads
        // answer NoData.
        const uint64_t part = bodyPartOf(2);
        const ETVLError partResult = c.bodyPart ? TVLError_None : TVLError_NoData;
        EXPECT_EQ(bodyParts().GetJointPosition(&v[0], &v[1], &v[2], part), partResult);
        if (c.bodyPart) {
            EXPECT_EQ(v[1], 95.0f);
        }
        EXPECT_EQ(bodyParts().GetJointDisplacementSpeed(&v[0], &v[1], &v[2], part), partResult);
        EXPECT_EQ(bodyParts().GetBodyPartPosture(&v[0], &v[1], &v[2], &v[3], part), partResult);
    }
}

TEST_F(JointObjects, AnItemWhoseFlagIsClearAnswersNoData)
{
    // First generation with only the sensor posture and the body-part position.
    apply(frameOf(CalcFrame::kQDA, 0x22));
    float v[4];
    EXPECT_EQ(modules().GetSensorModulePosture(&v[0], &v[1], &v[2], &v[3], moduleOf(0)), TVLError_None);
    EXPECT_EQ(modules().GetSensorModuleAngularVelocity(&v[0], &v[1], &v[2], moduleOf(0)), TVLError_NoData);
    EXPECT_EQ(bodyParts().GetJointPosition(&v[0], &v[1], &v[2], bodyPartOf(0)), TVLError_None);
    // Block 0's position x is 0, the i it was built from.
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(bodyParts().GetBodyPartPosture(&v[0], &v[1], &v[2], &v[3], bodyPartOf(0)), TVLError_NoData);
}

TEST_F(JointObjects, WhatTheStreamNeverCarriesAndForeignHandles)
{
    apply(frameOf(CalcFrame::kQDB, 0xFA));
    const uint64_t module = moduleOf(0);
    int32_t env = 7;
    float rate = 0;
    const char* text = nullptr;
    uint32_t version[4] = {9, 9, 9, 9};
    // These items are Unsupported for the joint's own module and for handle 0 alike, and the
    // outputs keep their prior values.
    for (uint64_t handle : {module, uint64_t{0}}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(modules().GetSensorModuleMagEnvValue(&env, handle), TVLError_Unsupported);
        EXPECT_EQ(modules().GetSesnorModulePacketRate(&rate, handle), TVLError_Unsupported);
        EXPECT_EQ(modules().GetSensorModuleSerialNumber(&text, handle), TVLError_Unsupported);
        EXPECT_EQ(modules().GetSensorModuleFirmwareVersionString(&text, handle), TVLError_Unsupported);
        EXPECT_EQ(modules().GetSensorModuleFirmwareVersion(&version[0], &version[1], &version[2], &version[3], handle),
                  TVLError_Unsupported);
    }
    EXPECT_EQ(env, 7);
    EXPECT_EQ(version[0], 9u);

    // A handle no joint's module has goes to the hub's store, which this library does
    // not have yet: unknown. A body part has no such fall-back.
    uint32_t id = 0;
    // A body-part handle is no joint's module, so the lookup goes to the hub's store and comes
    // back unknown.
    EXPECT_EQ(modules().GetSensorModuleId(&id, bodyPartOf(0)), TVLError_UnknownHandle);
    float v[3];
    EXPECT_EQ(bodyParts().GetJointPosition(&v[0], &v[1], &v[2], module), TVLError_UnknownHandle);

    avatar.reset();
    // Once the avatar is gone, its module's handle is still recognized but reports ObjectExpired.
    EXPECT_EQ(modules().GetSensorModuleId(&id, module), TVLError_ObjectExpired);
}

TEST_F(JointObjects, FirstGenerationBlocksHaveNoTimeWordEvenWhenTheFrameSaysTime)
{
    CalcFrame frame = frameOf(CalcFrame::kQDA, 0x7E);
    frame.version = test::versionWord(2, 0, 0, 1);
    frame.timeFlags = CalcFrame::kPostureTime | CalcFrame::kTimeCode;
    apply(frame);
    uint32_t t[5];
    // Both time reads stay NoData for a first-generation frame, despite the version word and both
    // time flags.
    EXPECT_EQ(modules().GetSensorModulePostureTime(&t[0], &t[1], &t[2], &t[3], moduleOf(0)), TVLError_NoData);
    EXPECT_EQ(modules().GetSensorModulePostureTimeCode(&t[0], &t[1], &t[2], &t[3], &t[4], moduleOf(0)),
              TVLError_NoData);
}

} // namespace
