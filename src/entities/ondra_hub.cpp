// The hub's one bus, its stores' interface operations and the receivers.
#include "entities/ondra_hub.h"

#include "common/abi_guard.h"
#include "common/list_protocol.h"

#include <algorithm>

namespace Tavelin::ondra {
namespace {

// Every hub operation starts from this Entry: needs() or list() records the outputs to check, and
// run() executes the body.
Entry hubEntry() { return Entry(TVLError_Unsupported); }

// Going through Manager::get() creates the hub on first use, whichever operation comes first.
OndraDataBus& bus() { return Manager::get()->bus; }

// The registry that issues the handles of the receivers of a kind.
template <class Package>
handle_manager<CTVLBasicData>& registryOf();
// Each kind's receivers draw their handles from their own store's registry, so the four kinds keep
// separate handle spaces.
template <>
handle_manager<CTVLBasicData>& registryOf<ImuPackage>()
{
    return Manager::get()->imuStore.receivers;
}
template <>
handle_manager<CTVLBasicData>& registryOf<MarkerPackage>()
{
    return Manager::get()->markerStore.receivers;
}
template <>
handle_manager<CTVLBasicData>& registryOf<RigidbodyPackage>()
{
    return Manager::get()->rigidbodyStore.receivers;
}
// The PWR store's registry serves TrackerPackage receivers.
template <>
handle_manager<CTVLBasicData>& registryOf<TrackerPackage>()
{
    return Manager::get()->pwrStore.receivers;
}

// Writes a quaternion kept as w, x, y, z to outputs in the order x, y, z, w.
void writeQuaternion(const std::array<float, 4>& wxyz, float* x, float* y, float* z, float* w)
{
    *w = wxyz[0];
    *x = wxyz[1];
    *y = wxyz[2];
    *z = wxyz[3];
}

// The components are copied in stored order: v[0] to x, v[1] to y, v[2] to z.
void writeVector(const std::array<float, 3>& v, float* x, float* y, float* z)
{
    *x = v[0];
    *y = v[1];
    *z = v[2];
}

// A per-item operation: the outputs checked, then `read(item)` on the item the handle
// names, with the bus's answers for handles of another kind and ids not in the data.
template <class Package, class Read>
ETVLError readItem(Entry checked, uint64_t handle, Read&& read, ETVLError absent = TVLError_NoData)
{
    // lookup checks the kind before locking, then finds the id in the newest package and runs
    // `read` under the lock. A handle of another kind gives TVLError_UnknownHandle; a missing id
    // gives `absent`, which is TVLError_NoData unless the caller passes another error.
    return checked.run([&] { return bus().lookup<Package>(handle, absent, read); });
}

// What the hub never sends: 6 for a handle of the kind, 4 for any other.
template <class Package>
ETVLError notSent(Entry checked, uint64_t handle)
{
    // The id is never looked at, so every handle of the kind gets TVLError_Unsupported, even one
    // whose id is not in the data.
    return checked.run([&] {
        return OndraDataBus::isOfKind<Package>(handle) ? TVLError_Unsupported : TVLError_UnknownHandle;
    });
}

} // namespace

Manager* Manager::get()
{
    // The constructor is private, so this static is the only Manager. Its initialisation runs
    // once, even when first calls come from several threads.
    static Manager instance;
    return &instance;
}

// ---- Bus

template <class Package>
ETVLError OndraDataBus::list(uint64_t* handles, uint32_t* count) const
{
    return hubEntry().list(handles, count).run([&] {
        std::lock_guard lock(mutex_);
        // The handle list is rebuilt in id order by each updateStore, so one call sees one whole
        // update.
        const std::vector<uint64_t>& all = items<Package>().handles;
        // Without a buffer, this is the counting call: it stores the current number of items.
        if (!handles) {
            *count = static_cast<uint32_t>(all.size());
            return TVLError_None;
        }
        // Any prefix of the list may be asked for; *count stays as the caller set it.
        if (*count > all.size()) return TVLError_BadArgument;
        std::copy_n(all.begin(), *count, handles);
        return TVLError_None;
    });
}

template <class Package>
ETVLError OndraDataBus::timestampOf(uint64_t* timestamp) const
{
    return hubEntry().needs(timestamp).run([&] {
        std::lock_guard lock(mutex_);
        *timestamp = items<Package>().timestamp;
        return TVLError_None;
    });
}

ETVLError OndraDataBus::GetItemList(DataType type, uint64_t* handles, uint32_t* count) const
{
    // Values outside the four enumerators fall through to TVLError_Unsupported.
    switch (type) {
    case DataType::SensorModule: return list<ImuPackage>(handles, count);
    case DataType::Marker: return list<MarkerPackage>(handles, count);
    case DataType::RigidBody: return list<RigidbodyPackage>(handles, count);
    case DataType::PWR: return list<TrackerPackage>(handles, count);
    }
    return TVLError_Unsupported;
}

// The list getters all go through GetItemList; the timestamp getters call timestampOf directly.
ETVLError OndraDataBus::GetSensorModuleList(uint64_t* handles, uint32_t* count)
{
    return GetItemList(DataType::SensorModule, handles, count);
}
ETVLError OndraDataBus::GetSensorModuleTimestamp(uint64_t* timestamp) { return timestampOf<ImuPackage>(timestamp); }
ETVLError OndraDataBus::GetMarkerList(uint64_t* handles, uint32_t* count)
{
    return GetItemList(DataType::Marker, handles, count);
}
ETVLError OndraDataBus::GetMarkerTimestamp(uint64_t* timestamp) { return timestampOf<MarkerPackage>(timestamp); }
ETVLError OndraDataBus::GetRigidBodyList(uint64_t* handles, uint32_t* count)
{
    return GetItemList(DataType::RigidBody, handles, count);
}
ETVLError OndraDataBus::GetRigidBodyTimestamp(uint64_t* timestamp)
{
    return timestampOf<RigidbodyPackage>(timestamp);
}
ETVLError OndraDataBus::GetPWRList(uint64_t* handles, uint32_t* count)
{
    return GetItemList(DataType::PWR, handles, count);
}
ETVLError OndraDataBus::GetPWRTimestamp(uint64_t* timestamp) { return timestampOf<TrackerPackage>(timestamp); }

// ---- Receivers

template <class Package>
void CTVLReceiver<Package>::operator()(const std::shared_ptr<const Package>& package)
{
    // Only packages of this receiver's kind reach this overload; the base class's empty overloads
    // drop the other kinds. Each package replaces the kind's items wholesale.
    bus().updateStore(package);
}

template <class Package>
uint64_t CTVLReceiver<Package>::handle()
{
    // The handle is issued by the kind's store on the first call and reused after that.
    return lazily_registered<CTVLBasicData>::handle(registryOf<Package>());
}

// The receivers' members are defined only in this file, so all four kinds are instantiated here
// for use elsewhere.
template class CTVLReceiver<ImuPackage>;
template class CTVLReceiver<MarkerPackage>;
template class CTVLReceiver<RigidbodyPackage>;
template class CTVLReceiver<TrackerPackage>;

// Keys are matched against each package's kKey. Any other key yields null.
std::shared_ptr<CTVLBasicData> makeReceiver(uint32_t key)
{
    switch (key) {
    case ImuPackage::kKey: return std::make_shared<CTVLIMUReceiver>();
    case MarkerPackage::kKey: return std::make_shared<CTVLMarkerReceiver>();
    case RigidbodyPackage::kKey: return std::make_shared<CTVLRigidbodyReceiver>();
    case TrackerPackage::kKey: return std::make_shared<CTVLPWRReceiver>();
    default: return nullptr;
    }
}

// ---- Sensor modules

using Imu = IMUDataItem_V1;

ETVLError IMUDataStore::GetSensorModulePosture(float* x, float* y, float* z, float* w, uint64_t handle)
{
    // An id not in the data is an unknown handle here, unlike every other lookup.
    return readItem<ImuPackage>(
        hubEntry().needs(x, y, z, w), handle,
        [&](const Imu& item) {
            // Stored w, x, y, z is written out as x, y, z, w. For example, {1, 0, 0, 0} gives w =
            // 1 and x = y = z = 0.
            writeQuaternion(item.posture, x, y, z, w);
            return TVLError_None;
        },
        TVLError_UnknownHandle);
}

ETVLError IMUDataStore::GetSensorModuleAngularVelocity(float* x, float* y, float* z, uint64_t handle)
{
    // Outputs are checked first; the handle and the data are looked up only after that.
    return readItem<ImuPackage>(hubEntry().needs(x, y, z), handle, [&](const Imu& item) {
        writeVector(item.angularVelocity, x, y, z);
        return TVLError_None;
    });
}

ETVLError IMUDataStore::GetSensorModuleAcceleratedVelocity(float* x, float* y, float* z, uint64_t handle)
{
    return readItem<ImuPackage>(hubEntry().needs(x, y, z), handle, [&](const Imu& item) {
        writeVector(item.acceleration, x, y, z);
        return TVLError_None;
    });
}

ETVLError IMUDataStore::GetSensorModuleId(uint32_t* id, uint64_t handle)
{
    return readItem<ImuPackage>(hubEntry().needs(id), handle, [&](const Imu& item) {
        *id = item.id;
        return TVLError_None;
    });
}

ETVLError IMUDataStore::GetSensorModuleCompassValue(float* x, float* y, float* z, uint64_t handle)
{
    // The hub's data carries no compass value, so only the handle's kind decides the answer. The
    // same holds for each operation below that uses notSent.
    return notSent<ImuPackage>(hubEntry().needs(x, y, z), handle);
}

ETVLError IMUDataStore::GetSensorModuleTemperature(float* temperature, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(temperature), handle);
}

ETVLError IMUDataStore::GetSensorModulePostureTimeCode(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                       uint32_t* frame, uint32_t* rate, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(hour, minute, second, frame, rate), handle);
}

ETVLError IMUDataStore::GetSensorModulePostureTime(uint32_t* hour, uint32_t* minute, uint32_t* second,
                                                   uint32_t* millisecond, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(hour, minute, second, millisecond), handle);
}

ETVLError IMUDataStore::GetSensorModuleMagEnvValue(int32_t* value, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(value), handle);
}

ETVLError IMUDataStore::GetSesnorModulePacketRate(float* rate, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(rate), handle);
}

ETVLError IMUDataStore::GetSensorModuleSerialNumber(const char** text, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(text), handle);
}

ETVLError IMUDataStore::GetSensorModuleFirmwareVersionString(const char** text, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(text), handle);
}

ETVLError IMUDataStore::GetSensorModuleFirmwareVersion(uint32_t* major, uint32_t* minor, uint32_t* revision,
                                                       uint32_t* build, uint64_t handle)
{
    return notSent<ImuPackage>(hubEntry().needs(major, minor, revision, build), handle);
}

// ---- Markers

ETVLError MarkerDataStore::GetMarkerPosition(float* x, float* y, float* z, uint64_t handle)
{
    // A marker has a position only, so this is the store's one read.
    return readItem<MarkerPackage>(hubEntry().needs(x, y, z), handle, [&](const MarkerDataItem_V1& item) {
        writeVector(item.position, x, y, z);
        return TVLError_None;
    });
}

// ---- Rigid bodies

using Body = RigidBodyDataItem_V1;

ETVLError RigidbodyDataStore::GetRigidBodyRotation(float* x, float* y, float* z, float* w, uint64_t handle)
{
    // Rotation follows the same w-first to x-y-z-w reordering as the sensor posture.
    return readItem<RigidbodyPackage>(hubEntry().needs(x, y, z, w), handle, [&](const Body& item) {
        writeQuaternion(item.rotation, x, y, z, w);
        return TVLError_None;
    });
}

ETVLError RigidbodyDataStore::GetRigidBodyPosition(float* x, float* y, float* z, uint64_t handle)
{
    return readItem<RigidbodyPackage>(hubEntry().needs(x, y, z), handle, [&](const Body& item) {
        writeVector(item.position, x, y, z);
        return TVLError_None;
    });
}

ETVLError RigidbodyDataStore::GetRigidBodyStatus(int32_t* status, uint64_t handle)
{
    return notSent<RigidbodyPackage>(hubEntry().needs(status), handle);
}

ETVLError RigidbodyDataStore::GetRigidBodyId(int32_t* id, uint64_t handle)
{
    return readItem<RigidbodyPackage>(hubEntry().needs(id), handle, [&](const Body& item) {
        *id = static_cast<int32_t>(item.id);
        return TVLError_None;
    });
}

ETVLError RigidbodyDataStore::GetRigidBodyJointTag(ETVLJointTag* tag, uint64_t handle)
{
    // The joint tag of a rigid body is not part of the hub's data.
    return notSent<RigidbodyPackage>(hubEntry().needs(tag), handle);
}

ETVLError RigidbodyDataStore::GetRigidBodyAxisAngle(float* x, float* y, float* z, float* angle, uint64_t handle)
{
    // The first three values are the axis and the fourth is the angle, copied as they arrived.
    return readItem<RigidbodyPackage>(hubEntry().needs(x, y, z, angle), handle, [&](const Body& item) {
        *x = item.axisAngle[0];
        *y = item.axisAngle[1];
        *z = item.axisAngle[2];
        *angle = item.axisAngle[3];
        return TVLError_None;
    });
}

// ---- PWR devices

using Pwr = TrackerDataItem_V2;

ETVLError PWRDataStore::GetPWRId(uint32_t* id, uint64_t handle)
{
    // PWR reads use TrackerPackage's items.
    return readItem<TrackerPackage>(hubEntry().needs(id), handle, [&](const Pwr& item) {
        *id = item.id;
        return TVLError_None;
    });
}

ETVLError PWRDataStore::GetPWRStatus(int32_t* status, uint64_t handle)
{
    return readItem<TrackerPackage>(hubEntry().needs(status), handle, [&](const Pwr& item) {
        *status = item.status;
        return TVLError_None;
    });
}

ETVLError PWRDataStore::GetPWRPosition(float* x, float* y, float* z, uint64_t handle)
{
    return readItem<TrackerPackage>(hubEntry().needs(x, y, z), handle, [&](const Pwr& item) {
        writeVector(item.position, x, y, z);
        return TVLError_None;
    });
}

ETVLError PWRDataStore::GetPWRQuaternion(float* x, float* y, float* z, float* w, uint64_t handle)
{
    return readItem<TrackerPackage>(hubEntry().needs(x, y, z, w), handle, [&](const Pwr& item) {
        // The tracker rotation is also stored w first and reordered on the way out.
        writeQuaternion(item.rotation, x, y, z, w);
        return TVLError_None;
    });
}

} // namespace Tavelin::ondra
