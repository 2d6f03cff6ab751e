// Settings objects through ITVLSettings: transport choices, address checks, BVH options.
#include <Tavelin/Tavelin.h>

#include "application/tvl_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Tavelin::CTVLSettings;
using Tavelin::ITVLSettings;

// Each test gets one settings object created through the interface in SetUp and destroyed in
// TearDown.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* out = nullptr;
        ASSERT_EQ(TVLGetGenericInterface("ITVLSettings_1", &out), TVLError_None);
        api = static_cast<ITVLSettings*>(out);
        ASSERT_EQ(api->CreateSettings(&handle), TVLError_None);
    }
    void TearDown() override { api->DestroySettings(handle); }

    // Resolves the public handle to the object behind it, so tests can read state that the
    // interface has no getter for.
    std::shared_ptr<CTVLSettings> object() const
    {
        std::shared_ptr<CTVLSettings> settings;
        EXPECT_EQ(CTVLSettings::Manager::get()->resolve(handle, settings), TVLError_None);
        return settings;
    }

    ITVLSettings* api = nullptr;
    uint64_t handle = 0;
};

TEST_F(SettingsTest, FreshObjectHasNoTransportAndPassesCheck)
{
    auto settings = object();
    // A fresh object has no transport and data mode 0, BVH data 2, rotation 2 and transformation
    // 1, and it still passes check.
    EXPECT_EQ(settings->transport(), 0);
    EXPECT_EQ(settings->dataMode(), 0);
    EXPECT_EQ(settings->bvhSettings().data, 2);
    EXPECT_EQ(settings->bvhSettings().rotation, 2);
    EXPECT_EQ(settings->bvhSettings().transformation, 1);
    EXPECT_TRUE(settings->check());
}

TEST_F(SettingsTest, TransportSwitchesReportTheReplacedChoice)
{
    // Each switch between TCP and UDP succeeds but returns a code naming the transport it
    // replaced. UDPEx counts as UDP, so repeating it reports None.
    EXPECT_EQ(api->SetSettingsTCP("127.0.0.1", 7001, handle), TVLError_None);
    EXPECT_EQ(api->SetSettingsUDP(7002, handle), TVLError_TcpSettingReplaced);
    EXPECT_EQ(object()->transport(), CTVLSettings::kTransportUdp);
    EXPECT_EQ(api->SetSettingsTCP("127.0.0.1", 7001, handle), TVLError_UdpSettingReplaced);
    EXPECT_EQ(object()->transport(), CTVLSettings::kTransportTcp);
    EXPECT_EQ(api->SetSettingsUDPEx("127.0.0.1", 7003, handle), TVLError_TcpSettingReplaced);
    EXPECT_EQ(api->SetSettingsUDPEx("127.0.0.1", 7003, handle), TVLError_None);
    auto settings = object();
    // UDPEx stores its address and port as the local ones.
    EXPECT_EQ(settings->localAddress(), "127.0.0.1");
    EXPECT_EQ(settings->localPort(), 7003);
}

TEST_F(SettingsTest, UdpServerReplacesTcpWithoutComplaint)
{
    ASSERT_EQ(api->SetSettingsTCP("10.0.0.1", 7001, handle), TVLError_None);
    // Unlike SetSettingsUDP, the server form replaces TCP and still returns None.
    EXPECT_EQ(api->SetSettingsUDPServer("127.0.0.2", 7010, handle), TVLError_None);
    auto settings = object();
    EXPECT_EQ(settings->transport(), CTVLSettings::kTransportUdp);
    EXPECT_EQ(settings->remoteAddress(), "127.0.0.2");
    EXPECT_EQ(settings->remotePort(), 7010);
    // A UDP server target without a local port can open, but is not a complete setting.
    EXPECT_FALSE(settings->check());
}

TEST_F(SettingsTest, AddressPattern)
{
    // One leading zero in a two-digit octet ("07", "02") is accepted. Three-digit octets with a
    // leading zero ("001", "099"), values above 255, a wrong octet count, empty octets, spaces and
    // letters are all refused.
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"127.0.0.1", true},     {"0.0.0.0", true},       {"255.255.255.255", true},
        {"07.0.0.1", true},      {"199.249.250.251", true}, {"1.02.3.4", true},
        {"256.1.1.1", false},    {"1.2.3", false},        {"001.2.3.4", false},
        {"", false},             {"1.2.3.4.5", false},    {"1.2.3.4 ", false},
        {" 1.2.3.4", false},     {"a.b.c.d", false},      {"1..2.3", false},
        {"300.1.1.1", false},    {"1.2.3.260", false},    {"099.1.1.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Both setters and the static isAcceptedAddress must agree on every row.
        const ETVLError expected = c.accepted ? TVLError_None : TVLError_BadArgument;
        EXPECT_EQ(api->SetSettingsUDPServer(c.address, 1, handle), expected);
        EXPECT_EQ(api->SetSettingsUDPEx(c.address, 1, handle), expected);
        EXPECT_EQ(CTVLSettings::isAcceptedAddress(c.address), c.accepted);
    }
    // A caller's string of any length is answered, not recursed over.
    const std::string longText(1 << 20, '1');
    EXPECT_EQ(api->SetSettingsTCP(longText.c_str(), 1, handle), TVLError_BadArgument);
    const std::string manyDots = "1." + std::string(1 << 20, '.');
    EXPECT_EQ(api->SetSettingsTCP(manyDots.c_str(), 1, handle), TVLError_BadArgument);
}

TEST_F(SettingsTest, RefusedAddressChangesNothing)
{
    // After a valid UDP setting, each refused call (a bad octet or a null address) leaves the
    // transport, port and both addresses as they were.
    ASSERT_EQ(api->SetSettingsUDP(7000, handle), TVLError_None);
    EXPECT_EQ(api->SetSettingsTCP("256.0.0.1", 80, handle), TVLError_BadArgument);
    EXPECT_EQ(api->SetSettingsTCP(nullptr, 80, handle), TVLError_BadArgument);
    EXPECT_EQ(api->SetSettingsUDPServer(nullptr, 80, handle), TVLError_BadArgument);
    EXPECT_EQ(api->SetSettingsUDPEx(nullptr, 80, handle), TVLError_BadArgument);
    auto settings = object();
    EXPECT_EQ(settings->transport(), CTVLSettings::kTransportUdp);
    EXPECT_EQ(settings->localPort(), 7000);
    EXPECT_TRUE(settings->remoteAddress().empty());
    EXPECT_TRUE(settings->localAddress().empty());
}

// UDP needs a nonzero local port, and TCP needs a nonzero port. Calc mode counts as complete with
// no transport at all.
TEST_F(SettingsTest, Check)
{
    const struct {
        const char* name;
        void (*configure)(CTVLSettings&);
        bool complete;
    } cases[] = {
        {"udp without port", [](CTVLSettings& s) { s.setUdp(0); }, false},
        {"udp with port", [](CTVLSettings& s) { s.setUdp(7000); }, true},
        {"tcp with port 0", [](CTVLSettings& s) { s.setTcp("127.0.0.1", 0); }, false},
        {"tcp complete", [](CTVLSettings& s) { s.setTcp("127.0.0.1", 7001); }, true},
        {"calc without transport", [](CTVLSettings& s) { s.setCalcData(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row uses a fresh object directly, not one reached through the handle.
        CTVLSettings settings;
        c.configure(settings);
        EXPECT_EQ(settings.check(), c.complete);
    }
}

TEST_F(SettingsTest, BvhDataValues)
{
    // Each row first sets Binary, which reads back as 2. A refused value must leave that 2 in
    // place, while an accepted value is stored as given.
    const struct {
        int32_t value;
        ETVLError expected;
    } cases[] = {{1, TVLError_None}, {2, TVLError_None}, {5, TVLError_None}, {6, TVLError_None},
                 {3, TVLError_BadArgument}, {4, TVLError_BadArgument}, {7, TVLError_BadArgument},
                 {-1, TVLError_BadArgument}, {0, TVLError_Unsupported}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(api->SetSettingsBvhData(TVLBvhData_Binary, handle), TVLError_None);
        EXPECT_EQ(api->SetSettingsBvhData(static_cast<ETVLBvhData>(c.value), handle), c.expected);
        EXPECT_EQ(object()->bvhSettings().data, c.expected == TVLError_None ? c.value : 2);
    }
    // 0 is refused before the handle is examined.
    EXPECT_EQ(api->SetSettingsBvhData(static_cast<ETVLBvhData>(0), 0), TVLError_Unsupported);
    // A valid value with handle 0 gets past the value check and fails on the handle.
    EXPECT_EQ(api->SetSettingsBvhData(TVLBvhData_Binary, 0), TVLError_UnknownHandle);
}

TEST_F(SettingsTest, RotationAndTransformationAreStoredUnchecked)
{
    EXPECT_EQ(api->SetSettingsBvhRotation(TVLBvhRotation_ZYX, handle), TVLError_None);
    // 42 is stored as given, since the transformation is not range-checked.
    EXPECT_EQ(api->SetSettingsBvhTransformation(static_cast<ETVLBvhTransformation>(42), handle), TVLError_None);
    EXPECT_EQ(object()->bvhSettings().rotation, TVLBvhRotation_ZYX);
    EXPECT_EQ(object()->bvhSettings().transformation, 42);
    // The calc call switches the data mode, which the getter then reports as kDataModeCalc.
    EXPECT_EQ(api->SetSettingsCalcData(handle), TVLError_None);
    EXPECT_EQ(object()->dataMode(), CTVLSettings::kDataModeCalc);
}

// A destroyed handle reports ObjectExpired. Handle 0 and a handle of a different object kind, a
// render settings object here, report UnknownHandle.
TEST_F(SettingsTest, StaleAndForeignHandles)
{
    uint64_t other = 0;
    ASSERT_EQ(api->CreateSettings(&other), TVLError_None);
    EXPECT_NE(other, handle);
    ASSERT_EQ(api->DestroySettings(other), TVLError_None);

    uint64_t third = 0;
    ASSERT_EQ(api->CreateSettings(&third), TVLError_None);
    EXPECT_NE(third, other) << "a destroyed object's handle must not be reissued";
    api->DestroySettings(third);

    uint64_t renderHandle = 0;
    void* out = nullptr;
    ASSERT_EQ(TVLGetGenericInterface("ITVLRenderSettings_1", &out), TVLError_None);
    ASSERT_EQ(static_cast<Tavelin::ITVLRenderSettings*>(out)->CreateRenderSettings(&renderHandle), TVLError_None);

    const uint64_t stale = other;
    const struct {
        uint64_t handle;
        ETVLError expected;
    } cases[] = {{stale, TVLError_ObjectExpired}, {0, TVLError_UnknownHandle}, {renderHandle, TVLError_UnknownHandle}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        EXPECT_EQ(api->SetSettingsUDP(1, c.handle), c.expected);
        EXPECT_EQ(api->SetSettingsTCP("127.0.0.1", 1, c.handle), c.expected);
        EXPECT_EQ(api->SetSettingsUDPServer("127.0.0.1", 1, c.handle), c.expected);
        EXPECT_EQ(api->SetSettingsUDPEx("127.0.0.1", 1, c.handle), c.expected);
        EXPECT_EQ(api->SetSettingsBvhRotation(TVLBvhRotation_XYZ, c.handle), c.expected);
        EXPECT_EQ(api->SetSettingsBvhTransformation(TVLBvhTransformation_Enable, c.handle), c.expected);
        EXPECT_EQ(api->SetSettingsBvhData(TVLBvhData_Binary, c.handle), c.expected);
        EXPECT_EQ(api->SetSettingsCalcData(c.handle), c.expected);
        EXPECT_EQ(api->DestroySettings(c.handle), c.expected);
    }
    // Destroys the render settings object made only to supply a foreign handle.
    static_cast<Tavelin::ITVLRenderSettings*>(out)->DestroyRenderSettings(renderHandle);
}

} // namespace
