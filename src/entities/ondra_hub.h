// The tracking hub's data as callers read it: one bus for the whole process holding the
// newest items of each kind, the stores that answer the per-item interfaces from it, and
// the receivers through which each application's polls move hub packages into it.
//
// Items are named by computed handles, not registered ones: the kind's prefix in the
// upper 32 bits, the item id in the lower. A handle is of a kind only when its upper half
// equals that kind's prefix exactly. Values are handed out exactly as the hub sent them.
//
// Any thread: the bus locks its contents, so applications polled on different threads
// and readers on others never race; a read sees one whole update of its kind.
#pragma once

#include <Tavelin/ITVLMarker.h>
#include <Tavelin/ITVLOndraHub.h>
#include <Tavelin/ITVLPWR.h>
#include <Tavelin/ITVLRigidBody.h>
#include <Tavelin/ITVLSensorModule.h>

#include "common/handle_manager.h"
#include "entities/package_handler.h"
#include "formats/ondra_package.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace Tavelin {
namespace ondra {

// The kinds, as the bus's list operations number them.
enum class DataType : uint32_t { SensorModule = 0, Marker = 1, RigidBody = 2, PWR = 3 };

// The upper halves of hub item handles.
inline constexpr uint32_t kSensorModulePrefix = 0x77EE0001;
inline constexpr uint32_t kMarkerPrefix = 0x77EE0002;
inline constexpr uint32_t kRigidBodyPrefix = 0x77EE0003;
inline constexpr uint32_t kPWRPrefix = 0x77EE0004;

// What the bus keeps of each package kind: the prefix of its handles.
template <class Package>
struct KindOf;
template <>
struct KindOf<ImuPackage> {
    static constexpr uint32_t prefix = kSensorModulePrefix;
};
template <>
struct KindOf<MarkerPackage> {
    static constexpr uint32_t prefix = kMarkerPrefix;
};
template <>
struct KindOf<RigidbodyPackage> {
    static constexpr uint32_t prefix = kRigidBodyPrefix;
};
template <>
struct KindOf<TrackerPackage> {
    static constexpr uint32_t prefix = kPWRPrefix;
};

inline uint64_t itemHandle(uint32_t prefix, uint32_t id) { return (uint64_t{prefix} << 32) | id; }

// The newest items of every kind. Its list and timestamp operations are ITVLOndraHub.
class OndraDataBus final : public ITVLOndraHub {
public:
    // Replaces the items of the package's kind wholesale: ids missing from it are gone.
    template <class Package>
    void updateStore(std::shared_ptr<const Package> package);

    // Runs `read(item)` under the lock on the item `handle` names, and answers its
    // result: TVLError_UnknownHandle for a handle not of the kind, `absent` when the
    // newest data of the kind has no such id.
    template <class Package, class Read>
    ETVLError lookup(uint64_t handle, ETVLError absent, Read&& read) const;

    // Whether `handle` is of the kind of `Package` (whatever its id).
    template <class Package>
    static bool isOfKind(uint64_t handle)
    {
        return static_cast<uint32_t>(handle >> 32) == KindOf<Package>::prefix;
    }

    ETVLError GetItemList(DataType type, uint64_t* handles, uint32_t* count) const;

    ETVLError GetSensorModuleList(uint64_t* handles, uint32_t* count) override;
    ETVLError GetSensorModuleTimestamp(uint64_t* timestamp) override;
    ETVLError GetMarkerList(uint64_t* handles, uint32_t* count) override;
    ETVLError GetMarkerTimestamp(uint64_t* timestamp) override;
    ETVLError GetRigidBodyList(uint64_t* handles, uint32_t* count) override;
    ETVLError GetRigidBodyTimestamp(uint64_t* timestamp) override;
    ETVLError GetPWRList(uint64_t* handles, uint32_t* count) override;
    ETVLError GetPWRTimestamp(uint64_t* timestamp) override;

private:
    template <class Package>
    struct Items {
        std::shared_ptr<const Package> package; // ascending ids, one item each
        uint64_t timestamp = 0;
        std::vector<uint64_t> handles; // one per item, in the same order
    };

    template <class Package>
    Items<Package>& items()
    {
        return std::get<Items<Package>>(kinds_);
    }
    template <class Package>
    const Items<Package>& items() const
    {
        return std::get<Items<Package>>(kinds_);
    }

    template <class Package>
    ETVLError list(uint64_t* handles, uint32_t* count) const;
    template <class Package>
    ETVLError timestampOf(uint64_t* timestamp) const;

    mutable std::mutex mutex_; // guards kinds_
    std::tuple<Items<ImuPackage>, Items<MarkerPackage>, Items<RigidbodyPackage>, Items<TrackerPackage>> kinds_;
};

// A poll's way into the bus: one receiver per kind and application. Hands packages of
// its own kind to the bus and ignores the others. Its handle, issued by its kind's store
// on first need, names the kind's data in its application's events.
class CTVLBasicData : public PackageHandler<ImuPackage>,
                      public PackageHandler<MarkerPackage>,
                      public PackageHandler<RigidbodyPackage>,
                      public PackageHandler<TrackerPackage>,
                      public lazily_registered<CTVLBasicData> {
public:
    void operator()(const std::shared_ptr<const ImuPackage>&) override {}
    void operator()(const std::shared_ptr<const MarkerPackage>&) override {}
    void operator()(const std::shared_ptr<const RigidbodyPackage>&) override {}
    void operator()(const std::shared_ptr<const TrackerPackage>&) override {}
    virtual uint64_t handle() = 0;
};

template <class Package>
class CTVLReceiver final : public CTVLBasicData {
public:
    using CTVLBasicData::operator();
    void operator()(const std::shared_ptr<const Package>& package) override;
    uint64_t handle() override;
};

using CTVLIMUReceiver = CTVLReceiver<ImuPackage>;
using CTVLMarkerReceiver = CTVLReceiver<MarkerPackage>;
using CTVLRigidbodyReceiver = CTVLReceiver<RigidbodyPackage>;
using CTVLPWRReceiver = CTVLReceiver<TrackerPackage>;

// The receiver of the cache key `key` (0x77FF0000 + kind), or null for another key.
std::shared_ptr<CTVLBasicData> makeReceiver(uint32_t key);

// The stores: each answers its interface from the bus, and issues its receivers' handles.
class IMUDataStore final : public ITVLSensorModule {
public:
    handle_manager<CTVLBasicData> receivers;

    ETVLError GetSensorModulePosture(float* x, float* y, float* z, float* w, uint64_t handle) override;
    ETVLError GetSensorModuleAngularVelocity(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetSensorModuleAcceleratedVelocity(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetSensorModuleId(uint32_t* id, uint64_t handle) override;
    ETVLError GetSensorModuleCompassValue(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetSensorModuleTemperature(float* temperature, uint64_t handle) override;
    ETVLError GetSensorModulePostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second, uint32_t* frame,
                                             uint32_t* rate, uint64_t handle) override;
    ETVLError GetSensorModulePostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                         uint32_t* millisecond, uint64_t handle) override;
    ETVLError GetSensorModuleMagEnvValue(int32_t* value, uint64_t handle) override;
    ETVLError GetSesnorModulePacketRate(float* rate, uint64_t handle) override;
    ETVLError GetSensorModuleSerialNumber(const char** text, uint64_t handle) override;
    ETVLError GetSensorModuleFirmwareVersionString(const char** text, uint64_t handle) override;
    ETVLError GetSensorModuleFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision, uint32_t* build,
                                             uint64_t handle) override;
};

class MarkerDataStore final : public ITVLMarker {
public:
    handle_manager<CTVLBasicData> receivers;

    ETVLError GetMarkerPosition(float* x, float* y, float* z, uint64_t handle) override;
};

class RigidbodyDataStore final : public ITVLRigidBody {
public:
    handle_manager<CTVLBasicData> receivers;

    ETVLError GetRigidBodyRotation(float* x, float* y, float* z, float* w, uint64_t handle) override;
    ETVLError GetRigidBodyPosition(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetRigidBodyStatus(int32_t* status, uint64_t handle) override;
    ETVLError GetRigidBodyId(int32_t* id, uint64_t handle) override;
    ETVLError GetRigidBodyJointTag(ETVLJointTag* tag, uint64_t handle) override;
    ETVLError GetRigidBodyAxisAngle(float* x, float* y, float* z, float* angle, uint64_t handle) override;
};

class PWRDataStore final : public ITVLPWR {
public:
    handle_manager<CTVLBasicData> receivers;

    ETVLError GetPWRId(uint32_t* id, uint64_t handle) override;
    ETVLError GetPWRStatus(int32_t* status, uint64_t handle) override;
    ETVLError GetPWRPosition(float* x, float* y, float* z, uint64_t handle) override;
    ETVLError GetPWRQuaternion(float* x, float* y, float* z, float* w, uint64_t handle) override;
};

// The process's one hub: made on first use, kept until the process exits.
class Manager {
public:
    static Manager* get();

    IMUDataStore imuStore;
    MarkerDataStore markerStore;
    RigidbodyDataStore rigidbodyStore;
    PWRDataStore pwrStore;
    OndraDataBus bus;

private:
    Manager() = default;
};

template <class Package>
void OndraDataBus::updateStore(std::shared_ptr<const Package> package)
{
    // The handle list is built before the lock, so readers wait only for the swap.
    std::vector<uint64_t> handles;
    handles.reserve(package->items().size());
    for (const auto& item : package->items()) handles.push_back(itemHandle(KindOf<Package>::prefix, item.id));
    const uint64_t timestamp = package->timestamp();
    {
        std::lock_guard lock(mutex_);
        Items<Package>& kind = items<Package>();
        kind.package.swap(package);
        kind.timestamp = timestamp;
        kind.handles.swap(handles);
    }
    // The replaced package and list are released here, after the unlock.
}

template <class Package, class Read>
ETVLError OndraDataBus::lookup(uint64_t handle, ETVLError absent, Read&& read) const
{
    if (!isOfKind<Package>(handle)) return TVLError_UnknownHandle;
    std::lock_guard lock(mutex_);
    const Items<Package>& kind = items<Package>();
    const auto* item = kind.package ? kind.package->find(static_cast<uint32_t>(handle)) : nullptr;
    if (!item) return absent;
    return read(*item);
}

} // namespace ondra

// The registered names of the hub's interfaces: each hands out a part of the one hub.
struct CTVLOndraHub {
    struct Manager {
        static ondra::OndraDataBus* get() { return &ondra::Manager::get()->bus; }
    };
};
struct CTVLMarker {
    struct Manager {
        static ondra::MarkerDataStore* get() { return &ondra::Manager::get()->markerStore; }
    };
};
struct CTVLPWR {
    struct Manager {
        static ondra::PWRDataStore* get() { return &ondra::Manager::get()->pwrStore; }
    };
};

} // namespace Tavelin
