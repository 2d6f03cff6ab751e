// The tracker: the poses of the host's tracked devices by name. It combines the newest
// device list (a configuration message: names and ids) with the newest tracker frame
// (poses by id), and converts with the application's current converters.
// Polling/caller thread, no lock (updated while its application is polled, read between
// polls). Owned by its application for the application's life.
#pragma once

#include <Tavelin/ITVLTracker.h>

#include "common/handle_manager.h"
#include "common/name_index.h"
#include "entities/package_handler.h"
#include "formats/package_kinds.h"
#include "formats/tracker_package.h"
#include "zozud/base/message_sender.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tavelin {

class BvhEuler2Quat;
class CoordinateSystem;

class CTVLTracker : public PackageHandler<tracker::MessagePackage>,
                    public PackageHandler<tracker::TrackerPackage>,
                    public reclaimed_object,
                    public lazily_registered<CTVLTracker> {
public:
    class Manager;

    // `sender` (the application's socket, held weakly) takes SendMessageData's bytes.
    explicit CTVLTracker(std::weak_ptr<zozud::MessageSender> sender);

    // A device list replaces the previous one; a frame replaces the previous frame.
    void operator()(const TrackerConfigPtr& config) override;
    void operator()(const TrackerPackagePtr& frame) override;

    // The application's current connection, replaced at every open.
    void setSender(std::weak_ptr<zozud::MessageSender> sender) { sender_ = std::move(sender); }
    // The application's converters, replaced whenever its settings change.
    void setConverters(std::shared_ptr<const BvhEuler2Quat> bvhEuler2Quat,
                       std::shared_ptr<const CoordinateSystem> coordinateSystem);

    uint64_t handle();

    ETVLError sendMessageData(const uint8_t* bytes, int32_t length) const;
    ETVLError getRotation(float* x, float* y, float* z, float* w, const char* device) const;
    ETVLError getPosition(float* x, float* y, float* z, const char* device) const;
    ETVLError getEulerAngles(float* e0, float* e1, float* e2, const char* device) const;
    ETVLError getDeviceCount(int32_t* count) const;
    ETVLError getDeviceName(int32_t index, const char** name) const;

private:
    // The newest frame's record of a listed device; `zeroed` are set to 0 for a name the
    // host never listed.
    ETVLError findRecord(const char* device, const tracker::TrackerData** record,
                         std::initializer_list<float*> zeroed) const;
    // The listed devices the newest frame carries (every listed one before a frame), and
    // their names in ascending id order.
    void rebuildDevices();

    std::weak_ptr<zozud::MessageSender> sender_;
    std::shared_ptr<const BvhEuler2Quat> bvhEuler2Quat_;
    std::shared_ptr<const CoordinateSystem> coordinateSystem_;
    TrackerPackagePtr frame_;
    std::map<std::string, int32_t> nameToId_;
    // The same for the reads, which name a device on every call: nameToId_'s entries in
    // its order, each with the newest frame's record of the device (null when the frame
    // lacks it), remade with the list and refreshed with every frame, and found by name
    // through listedIndex_.
    struct Listed {
        int32_t id;
        const tracker::TrackerData* record;
    };
    std::vector<Listed> listed_;
    NameIndex listedIndex_;
    std::map<int32_t, std::string> configuredDevices_;
    std::map<int32_t, std::string> devices_;
    std::vector<std::string> deviceNames_;
};

class CTVLTracker::Manager final : public ITVLTracker, public handle_manager<CTVLTracker> {
public:
    static Manager* get();

    ETVLError SendMessageData(const uint8_t* bytes, int32_t length, uint64_t handle) override;
    ETVLError GetTrackerRotation(float* x, float* y, float* z, float* w, const char* device,
                                 uint64_t handle) override;
    ETVLError GetTrackerPosition(float* x, float* y, float* z, const char* device, uint64_t handle) override;
    ETVLError GetTrackerEulerAng(float* e0, float* e1, float* e2, const char* device, uint64_t handle) override;
    ETVLError GetDeviceCount(int32_t* count, uint64_t handle) override;
    ETVLError GetDeviceName(int32_t index, const char** name, uint64_t handle) override;

private:
    Manager() = default;
};

} // namespace Tavelin
