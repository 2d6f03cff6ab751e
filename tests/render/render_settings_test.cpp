// Render settings through ITVLRenderSettings: defaults, engine presets, handles.
#include <Tavelin/Tavelin.h>

#include "render/tvl_render_settings.h"

#include <gtest/gtest.h>

namespace {

using Tavelin::CTVLRenderSettings;
using Tavelin::ITVLRenderSettings;

// Plain mirror of the seven fields so a whole convention can be compared in one EXPECT_EQ. Field
// order is up, upSign, front, frontSign, coordSystem, rotatingDirection, unit.
struct Convention {
    int32_t up, upSign, front, frontSign, coordSystem, rotatingDirection, unit;
    bool operator==(const Convention& o) const
    {
        return up == o.up && upSign == o.upSign && front == o.front && frontSign == o.frontSign &&
               coordSystem == o.coordSystem && rotatingDirection == o.rotatingDirection && unit == o.unit;
    }
};

// Lets gtest print both conventions when they differ.
std::ostream& operator<<(std::ostream& os, const Convention& c)
{
    return os << "{" << c.up << "," << c.upSign << "," << c.front << "," << c.frontSign << "," << c.coordSystem
              << "," << c.rotatingDirection << "," << c.unit << "}";
}

// Expected contents of a new object and of the three preset kinds, in the field order of
// Convention.
constexpr Convention kHost{2, 1, 1, 1, 0, 1, 0};
constexpr Convention kUnreal4{3, 1, 1, 1, 1, 0, 0};
constexpr Convention kUnity3D{2, 1, 1, 1, 1, 0, 1};

class RenderSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* out = nullptr;
        // The interface is looked up by its name string. A failing ASSERT here stops the test
        // before api is used.
        ASSERT_EQ(TVLGetGenericInterface("ITVLRenderSettings_1", &out), TVLError_None);
        api = static_cast<ITVLRenderSettings*>(out);
    }

    // Reads every field through the interface getters. EXPECT keeps going after a failed getter,
    // so the comparison still shows what was read.
    Convention read(uint64_t handle) const
    {
        ETVLUpVector up{};
        ETVLFrontVector front{};
        ETVLCoordSystem system{};
        ETVLRotatingDirection direction{};
        ETVLUnit unit{};
        Convention c{};
        EXPECT_EQ(api->GetUpVector(&up, &c.upSign, handle), TVLError_None);
        EXPECT_EQ(api->GetFrontVector(&front, &c.frontSign, handle), TVLError_None);
        EXPECT_EQ(api->GetCoordSystem(&system, handle), TVLError_None);
        EXPECT_EQ(api->GetRotatingDirection(&direction, handle), TVLError_None);
        EXPECT_EQ(api->GetUnit(&unit, handle), TVLError_None);
        c.up = up;
        c.front = front;
        c.coordSystem = system;
        c.rotatingDirection = direction;
        c.unit = unit;
        return c;
    }

    ITVLRenderSettings* api = nullptr;
};

// Asking twice for the same kind must return the same handle, not a new object.
TEST_F(RenderSettingsTest, PresetsHoldTheirConventions)
{
    const struct {
        ETVLPreDefinedRenderSettings kind;
        Convention expected;
    } cases[] = {{TVLPreDefinedRenderSettings_Default, kHost},
                 {TVLPreDefinedRenderSettings_Unreal4, kUnreal4},
                 {TVLPreDefinedRenderSettings_Unity3D, kUnity3D}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        uint64_t first = 0, second = 0;
        ASSERT_EQ(api->GetPreDefRenderSettings(c.kind, &first), TVLError_None);
        ASSERT_EQ(api->GetPreDefRenderSettings(c.kind, &second), TVLError_None);
        EXPECT_EQ(first, second);
        EXPECT_EQ(read(first), c.expected);
    }
    // Kinds 3 and -1 are out of range and must be rejected with BadArgument without writing the
    // sentinel 77.
    uint64_t untouched = 77;
    EXPECT_EQ(api->GetPreDefRenderSettings(static_cast<ETVLPreDefinedRenderSettings>(3), &untouched),
              TVLError_BadArgument);
    EXPECT_EQ(api->GetPreDefRenderSettings(static_cast<ETVLPreDefinedRenderSettings>(-1), &untouched),
              TVLError_BadArgument);
    EXPECT_EQ(untouched, 77u);
}

TEST_F(RenderSettingsTest, NewObjectIsTheHostConventionAndStoresWhateverItIsGiven)
{
    uint64_t handle = 0;
    ASSERT_EQ(api->CreateRenderSettings(&handle), TVLError_None);
    EXPECT_EQ(read(handle), kHost);

    // The setters store values as given, without validation: X up with sign -1 and front value 9
    // with sign 0 read back exactly.
    EXPECT_EQ(api->SetUpVector(TVLUpVector_XAxis, -1, handle), TVLError_None);
    EXPECT_EQ(api->SetFrontVector(static_cast<ETVLFrontVector>(9), 0, handle), TVLError_None);
    EXPECT_EQ(api->SetCoordSystem(TVLCoordSystem_LeftHanded, handle), TVLError_None);
    EXPECT_EQ(api->SetRotatingDirection(TVLRotatingDirection_Clockwise, handle), TVLError_None);
    EXPECT_EQ(api->SetUnit(TVLUnit_Meter, handle), TVLError_None);
    EXPECT_EQ(read(handle), (Convention{1, -1, 9, 0, 1, 0, 1}));
    EXPECT_EQ(api->DestroyRenderSettings(handle), TVLError_None);
}

// A destroyed handle must answer ObjectExpired, and handles 0 and 0x1000 UnknownHandle. This holds
// for every setter, getter and destroy alike, so no slot skips the handle check.
TEST_F(RenderSettingsTest, EverySlotAnswersUnknownAndExpiredHandles)
{
    uint64_t gone = 0;
    ASSERT_EQ(api->CreateRenderSettings(&gone), TVLError_None);
    ASSERT_EQ(api->DestroyRenderSettings(gone), TVLError_None);

    for (uint64_t handle : {gone, uint64_t{0}, uint64_t{0x1000}}) {
        SCOPED_TRACE(handle);
        const ETVLError expected = handle == gone ? TVLError_ObjectExpired : TVLError_UnknownHandle;
        ETVLUpVector up{};
        ETVLFrontVector front{};
        ETVLCoordSystem system{};
        ETVLRotatingDirection direction{};
        ETVLUnit unit{};
        int32_t sign = 0;
        EXPECT_EQ(api->SetUpVector(TVLUpVector_YAxis, 1, handle), expected);
        EXPECT_EQ(api->GetUpVector(&up, &sign, handle), expected);
        EXPECT_EQ(api->SetFrontVector(TVLFrontVector_Primary, 1, handle), expected);
        EXPECT_EQ(api->GetFrontVector(&front, &sign, handle), expected);
        EXPECT_EQ(api->SetCoordSystem(TVLCoordSystem_LeftHanded, handle), expected);
        EXPECT_EQ(api->GetCoordSystem(&system, handle), expected);
        EXPECT_EQ(api->SetRotatingDirection(TVLRotatingDirection_Clockwise, handle), expected);
        EXPECT_EQ(api->GetRotatingDirection(&direction, handle), expected);
        EXPECT_EQ(api->SetUnit(TVLUnit_Meter, handle), expected);
        EXPECT_EQ(api->GetUnit(&unit, handle), expected);
        EXPECT_EQ(api->DestroyRenderSettings(handle), expected);
    }
}

// Destroying a predefined object reports success, yet its handle keeps reading the preset and
// GetPreDefRenderSettings keeps returning it.
TEST_F(RenderSettingsTest, PredefinedObjectsSurviveDestroy)
{
    uint64_t handles[3] = {};
    for (int kind = 0; kind < 3; ++kind)
        ASSERT_EQ(api->GetPreDefRenderSettings(static_cast<ETVLPreDefinedRenderSettings>(kind), &handles[kind]),
                  TVLError_None);
    // A caller may destroy what it was handed; the predefined objects stay in place,
    // under the same handles and kinds.
    for (uint64_t handle : handles) EXPECT_EQ(api->DestroyRenderSettings(handle), TVLError_None);
    EXPECT_EQ(read(handles[0]), kHost);
    EXPECT_EQ(read(handles[1]), kUnreal4);
    EXPECT_EQ(read(handles[2]), kUnity3D);
    for (int kind = 0; kind < 3; ++kind) {
        uint64_t again = 0;
        ASSERT_EQ(api->GetPreDefRenderSettings(static_cast<ETVLPreDefinedRenderSettings>(kind), &again),
                  TVLError_None);
        EXPECT_EQ(again, handles[kind]);
    }
}

TEST_F(RenderSettingsTest, SharedObjectOutlivesDestroyAndSecondDestroyLeavesOthersAlone)
{
    uint64_t held = 0, other = 0;
    ASSERT_EQ(api->CreateRenderSettings(&held), TVLError_None);
    ASSERT_EQ(api->CreateRenderSettings(&other), TVLError_None);
    std::shared_ptr<CTVLRenderSettings> application; // what an application would keep
    // Holds a shared_ptr to the object outside the handle table, as an application would.
    ASSERT_EQ(CTVLRenderSettings::Manager::get()->resolve(held, application), TVLError_None);

    EXPECT_EQ(api->DestroyRenderSettings(held), TVLError_None);
    // After the first destroy, the handle still works while the shared_ptr keeps the object alive,
    // and the change reaches that same object.
    EXPECT_EQ(api->SetUnit(TVLUnit_Meter, held), TVLError_None) << "still shared, still usable";
    EXPECT_EQ(application->unit, TVLUnit_Meter);
    // A second destroy of the same handle must fail as expired. The next line checks it did not
    // remove the other object's entry.
    EXPECT_EQ(api->DestroyRenderSettings(held), TVLError_ObjectExpired);
    EXPECT_EQ(api->SetUnit(TVLUnit_Meter, other), TVLError_None) << "the second destroy removed another entry";

    application.reset();
    // Once the last outside reference is released, the handle answers expired.
    EXPECT_EQ(api->SetUnit(TVLUnit_Meter, held), TVLError_ObjectExpired);
    EXPECT_EQ(api->DestroyRenderSettings(other), TVLError_None);
}

} // namespace
