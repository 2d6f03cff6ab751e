// Settings objects: how an application reaches the host and which stream to expect.
// Written on callers' threads through ITVLSettings and read when an application opens
// and when it creates avatars; not locked (callers must not change a settings object
// while an application is reading it). Owned by the settings manager until destroyed,
// and shared by every application it was given to.
#pragma once

#include <Tavelin/ITVLSettings.h>

#include "common/handle_manager.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tavelin {

class CTVLSettings {
public:
    struct BVH_SETTINGS {
        int32_t data = TVLBvhData_Binary;                  // bit 4: legacy joint hierarchy
        int32_t rotation = TVLBvhRotation_YXZ;             // Euler order of the angles
        int32_t transformation = TVLBvhTransformation_Enable; // stored only
    };

    enum Transport : int32_t { kTransportNone = 0, kTransportUdp = 1, kTransportTcp = 2 };
    enum DataMode : int32_t { kDataModeBvh = 0, kDataModeCalc = 1 };

    class Manager;

    // Whether `text` is a dotted IPv4 address as the settings accept it: four octets of
    // 0-255, each one or two digits (a leading zero allowed, as in 07) or 100-255.
    static bool isAcceptedAddress(const char* text);
    // Whether `data` is a BVH data setting the settings store: the binary or text form,
    // each with or without the legacy-hierarchy flag (1, 2, 5, 6).
    static bool isAcceptedBvhData(int32_t data);

    ETVLError setUdp(uint16_t port);
    ETVLError setUdp(const char* address, uint16_t port);
    ETVLError setUdpServer(const char* address, uint16_t port);
    ETVLError setTcp(const char* address, uint16_t port);
    ETVLError setBvhData(int32_t data);
    void setBvhRotation(int32_t rotation) { bvhSettingsCreate().rotation = rotation; }
    void setBvhTransformation(int32_t value) { bvhSettingsCreate().transformation = value; }
    void setCalcData() { dataMode_ = kDataModeCalc; }

    // Whether the settings describe a configuration an application can be given.
    bool check() const;

    const BVH_SETTINGS& bvhSettings() const { return *bvhOptions_; }
    int32_t transport() const { return transport_; }
    int32_t dataMode() const { return dataMode_; }
    const std::string& remoteAddress() const { return remoteAddress_; }
    uint16_t remotePort() const { return remotePort_; }
    const std::string& localAddress() const { return localAddress_; }
    uint16_t localPort() const { return localPort_; }

private:
    BVH_SETTINGS& bvhSettingsCreate()
    {
        if (!bvhOptions_) bvhOptions_ = std::make_unique<BVH_SETTINGS>();
        return *bvhOptions_;
    }

    std::string remoteAddress_;
    uint16_t remotePort_ = 0;
    std::unique_ptr<BVH_SETTINGS> bvhOptions_ = std::make_unique<BVH_SETTINGS>();
    int32_t dataMode_ = kDataModeBvh;
    uint16_t localPort_ = 0;
    std::string localAddress_;
    int32_t transport_ = kTransportNone;
};

class CTVLSettings::Manager final : public ITVLSettings, public owning_handle_manager<CTVLSettings> {
public:
    static Manager* get();

    ETVLError CreateSettings(uint64_t* handle) override;
    ETVLError DestroySettings(uint64_t handle) override;
    ETVLError SetSettingsUDP(uint16_t port, uint64_t handle) override;
    ETVLError SetSettingsTCP(const char* address, uint16_t port, uint64_t handle) override;
    ETVLError SetSettingsBvhRotation(ETVLBvhRotation rotation, uint64_t handle) override;
    ETVLError SetSettingsBvhTransformation(ETVLBvhTransformation transformation, uint64_t handle) override;
    ETVLError SetSettingsBvhData(ETVLBvhData data, uint64_t handle) override;
    ETVLError SetSettingsCalcData(uint64_t handle) override;
    ETVLError SetSettingsUDPServer(const char* address, uint16_t port, uint64_t handle) override;
    ETVLError SetSettingsUDPEx(const char* address, uint16_t port, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
