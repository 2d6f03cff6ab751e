// The hub's bus as callers read it: lists and timestamps per kind, items by computed
// handle through the marker, PWR, sensor-module and rigid-body interfaces, the exact kind
// test, wholesale replacement by each update, receivers, and reads racing updates.
#include <Tavelin/Tavelin.h>

#include "entities/ondra_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace Tavelin;
using namespace Tavelin::ondra;

// Looks an interface up by its name string and casts the returned void pointer. The name chosen
// therefore decides which Interface type the object is read as.
template <class Interface>
Interface& get(const char* name)
{
    void* out = nullptr;
    EXPECT_EQ(TVLGetGenericInterface(name, &out), TVLError_None);
    return *static_cast<Interface*>(out);
}

ITVLOndraHub& hub() { return get<ITVLOndraHub>("ITVLOndraHub_1"); }
ITVLMarker& markers() { return get<ITVLMarker>("ITVLMarker_1"); }
ITVLPWR& pwr() { return get<ITVLPWR>("ITVLPWR_1"); }
ITVLSensorModule& hubModules() { return get<ITVLSensorModule>("ITVLSensorModule_2"); }
ITVLRigidBody& bodies() { return get<ITVLRigidBody>("ITVLRigidBody_1"); }

// Each call hands the process-wide bus one immutable package of one kind. The tests below show it
// replaces everything earlier of that kind and leaves other kinds alone.
template <class Package>
void publish(uint64_t timestamp, std::vector<typename Package::item_type> items)
{
    Manager::get()->bus.updateStore(std::make_shared<const Package>(timestamp, std::move(items)));
}

MarkerDataItem_V1 marker(uint32_t id, float x, float y = 0, float z = 0) { return {id, {x, y, z}}; }

// Per the kind test below, the upper half of the resulting handle is the prefix.
uint64_t handleOf(uint32_t prefix, uint32_t id) { return itemHandle(prefix, id); }

// Runs the two-call pattern through a member-function pointer. A null array with count 0 asks for
// the size, then an array of that size is filled. An empty list needs no second call.
std::vector<uint64_t> list(ETVLError (ITVLOndraHub::*op)(uint64_t*, uint32_t*))
{
    uint32_t count = 0;
    EXPECT_EQ((hub().*op)(nullptr, &count), TVLError_None);
    std::vector<uint64_t> handles(count);
    if (count) {
        EXPECT_EQ((hub().*op)(handles.data(), &count), TVLError_None);
    }
    return handles;
}

// Runs first in its process: nothing has been published yet.
TEST(HubBus, BeforeAnyDataEverythingIsEmpty)
{
    for (auto op : {&ITVLOndraHub::GetSensorModuleList, &ITVLOndraHub::GetMarkerList,
                    &ITVLOndraHub::GetRigidBodyList, &ITVLOndraHub::GetPWRList})
        EXPECT_TRUE(list(op).empty());
    for (auto op : {&ITVLOndraHub::GetSensorModuleTimestamp, &ITVLOndraHub::GetMarkerTimestamp,
                    &ITVLOndraHub::GetRigidBodyTimestamp, &ITVLOndraHub::GetPWRTimestamp}) {
        // Starting at 1 shows the call really writes the 0 it reports before any data.
        uint64_t timestamp = 1;
        EXPECT_EQ((hub().*op)(&timestamp), TVLError_None);
        EXPECT_EQ(timestamp, 0u);
    }
    float x, y, z, w;
    // On an empty store these lookups answer NoData, whatever the id.
    EXPECT_EQ(markers().GetMarkerPosition(&x, &y, &z, handleOf(kMarkerPrefix, 1)), TVLError_NoData);
    EXPECT_EQ(pwr().GetPWRPosition(&x, &y, &z, handleOf(kPWRPrefix, 1)), TVLError_NoData);
    EXPECT_EQ(bodies().GetRigidBodyPosition(&x, &y, &z, handleOf(kRigidBodyPrefix, 1)), TVLError_NoData);
    EXPECT_EQ(hubModules().GetSensorModuleAngularVelocity(&x, &y, &z, handleOf(kSensorModulePrefix, 1)),
              TVLError_NoData);
    // The one lookup that calls a missing id an unknown handle.
    EXPECT_EQ(hubModules().GetSensorModulePosture(&x, &y, &z, &w, handleOf(kSensorModulePrefix, 1)),
              TVLError_UnknownHandle);
}

TEST(HubBus, EachUpdateReplacesItsKindWholesale)
{
    publish<MarkerPackage>(100, {marker(9, 1), marker(3, 2)});
    // Handles come back sorted by id, so 3 precedes 9 although 9 was published first.
    EXPECT_EQ(list(&ITVLOndraHub::GetMarkerList),
              (std::vector<uint64_t>{handleOf(kMarkerPrefix, 3), handleOf(kMarkerPrefix, 9)}))
        << "ascending ids";
    float x, y, z;
    ASSERT_EQ(markers().GetMarkerPosition(&x, &y, &z, handleOf(kMarkerPrefix, 9)), TVLError_None);
    EXPECT_EQ(x, 1.0f);

    publish<MarkerPackage>(200, {marker(3, 5)});
    // Id 9 is missing from the new package, so it now reads NoData; its handle's kind is still
    // recognized.
    EXPECT_EQ(markers().GetMarkerPosition(&x, &y, &z, handleOf(kMarkerPrefix, 9)), TVLError_NoData);
    ASSERT_EQ(markers().GetMarkerPosition(&x, &y, &z, handleOf(kMarkerPrefix, 3)), TVLError_None);
    EXPECT_EQ(x, 5.0f);
    uint64_t timestamp = 0;
    EXPECT_EQ(hub().GetMarkerTimestamp(&timestamp), TVLError_None);
    EXPECT_EQ(timestamp, 200u);
    // Updating markers leaves sensor modules as they were, still empty since the first test.
    EXPECT_TRUE(list(&ITVLOndraHub::GetSensorModuleList).empty()) << "other kinds are untouched";

    // A list call that still expects the old length is refused, writing nothing.
    uint64_t handles[2] = {7, 7};
    uint32_t count = 2;
    // One marker remains, so a count of 2 exceeds it and is refused without touching the array.
    EXPECT_EQ(hub().GetMarkerList(handles, &count), TVLError_BadArgument);
    EXPECT_EQ(handles[0], 7u);
}

TEST(HubBus, AListCallMayAskForAnyPrefix)
{
    // Three PWR items with ids 1 to 3 arrive through a tracker package.
    publish<TrackerPackage>(1, {{1, {}, {}, 0}, {2, {}, {}, 0}, {3, {}, {}, 0}});
    uint64_t first = 0;
    uint32_t count = 1;
    // A count of 1 against three items succeeds and writes just the first handle, the one with the
    // lowest id.
    EXPECT_EQ(hub().GetPWRList(&first, &count), TVLError_None);
    EXPECT_EQ(first, handleOf(kPWRPrefix, 1));
    EXPECT_EQ(count, 1u) << "the count is left as the caller set it";
    count = 0;
    EXPECT_EQ(hub().GetPWRList(&first, &count), TVLError_None);
    count = 1;
    // A null array is accepted only with count 0, the size-query form.
    EXPECT_EQ(hub().GetPWRList(nullptr, &count), TVLError_BadArgument) << "a size query passes count 0";
}

TEST(HubBus, ItemsReadBackExactlyAsSentThroughEveryInterface)
{
    // Quaternions are read back with their first sent value moved to the end. The sensor posture
    // {0.5, -0.5, 0.25, -0.25} comes out as x, y, z, w = -0.5, 0.25, -0.25, 0.5. Rigid-body
    // rotation and PWR quaternion are reordered the same way, while the axis-angle is read back
    // unchanged.
    publish<ImuPackage>(1, {{4, {1, 2, 3}, {4, 5, 6}, {0.5f, -0.5f, 0.25f, -0.25f}}});
    publish<RigidbodyPackage>(1, {{5, {7, 8, 9}, {0, 0, 1, 180}, {0.1f, 0.2f, 0.3f, 0.4f}}});
    publish<MarkerPackage>(1, {marker(6, -1, -2, -3)});
    publish<TrackerPackage>(1, {{7, {10, 11, 12}, {0.6f, 0.7f, 0.8f, 0.9f}, 2}});

    float x = 0, y = 0, z = 0, w = 0;
    const uint64_t module = handleOf(kSensorModulePrefix, 4);
    ASSERT_EQ(hubModules().GetSensorModulePosture(&x, &y, &z, &w, module), TVLError_None);
    EXPECT_EQ((std::array<float, 4>{x, y, z, w}), (std::array<float, 4>{-0.5f, 0.25f, -0.25f, 0.5f}));
    ASSERT_EQ(hubModules().GetSensorModuleAngularVelocity(&x, &y, &z, module), TVLError_None);
    EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{1, 2, 3}));
    ASSERT_EQ(hubModules().GetSensorModuleAcceleratedVelocity(&x, &y, &z, module), TVLError_None);
    EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{4, 5, 6}));
    uint32_t id = 0;
    ASSERT_EQ(hubModules().GetSensorModuleId(&id, module), TVLError_None);
    // Id reads echo the id each item was sent with.
    EXPECT_EQ(id, 4u);

    const uint64_t body = handleOf(kRigidBodyPrefix, 5);
    ASSERT_EQ(bodies().GetRigidBodyRotation(&x, &y, &z, &w, body), TVLError_None);
    EXPECT_EQ((std::array<float, 4>{x, y, z, w}), (std::array<float, 4>{0.2f, 0.3f, 0.4f, 0.1f}));
    ASSERT_EQ(bodies().GetRigidBodyPosition(&x, &y, &z, body), TVLError_None);
    EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{7, 8, 9}));
    ASSERT_EQ(bodies().GetRigidBodyAxisAngle(&x, &y, &z, &w, body), TVLError_None);
    EXPECT_EQ((std::array<float, 4>{x, y, z, w}), (std::array<float, 4>{0, 0, 1, 180}));
    int32_t bodyId = 0;
    ASSERT_EQ(bodies().GetRigidBodyId(&bodyId, body), TVLError_None);
    EXPECT_EQ(bodyId, 5);

    ASSERT_EQ(markers().GetMarkerPosition(&x, &y, &z, handleOf(kMarkerPrefix, 6)), TVLError_None);
    EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{-1, -2, -3}));

    const uint64_t device = handleOf(kPWRPrefix, 7);
    ASSERT_EQ(pwr().GetPWRPosition(&x, &y, &z, device), TVLError_None);
    EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{10, 11, 12}));
    ASSERT_EQ(pwr().GetPWRQuaternion(&x, &y, &z, &w, device), TVLError_None);
    EXPECT_EQ((std::array<float, 4>{x, y, z, w}), (std::array<float, 4>{0.7f, 0.8f, 0.9f, 0.6f}));
    int32_t status = 0;
    ASSERT_EQ(pwr().GetPWRStatus(&status, device), TVLError_None);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(pwr().GetPWRId(&id, device), TVLError_None);
    EXPECT_EQ(id, 7u);
}

TEST(HubBus, AHandleIsOfAKindOnlyWhenItsUpperHalfIsThatKindsPrefix)
{
    // The same id exists in every kind, so only the kind test can tell them apart.
    publish<ImuPackage>(1, {{5, {}, {}, {1, 0, 0, 0}}});
    publish<MarkerPackage>(1, {marker(5, 1)});
    publish<RigidbodyPackage>(1, {{5, {}, {}, {1, 0, 0, 0}}});
    publish<TrackerPackage>(1, {{5, {}, {1, 0, 0, 0}, 0}});

    // The four prefixes, plus values that merely share bits with them or match none. A handle
    // belongs to a kind only when its upper half equals that prefix, so the combined and all-ones
    // values fit no kind.
    const struct {
        const char* name;
        uint32_t upper;
    } handles[] = {
        {"sensor module", kSensorModulePrefix}, {"marker", kMarkerPrefix},
        {"rigid body", kRigidBodyPrefix},       {"PWR", kPWRPrefix},
        {"all bits of every prefix", 0x77EE0007}, {"all ones", 0xFFFFFFFF},
        {"no kind", 0},
    };
    float x, y, z, w;
    uint32_t id;
    for (const auto& h : handles) {
        SCOPED_TRACE(h.name);
        const uint64_t handle = handleOf(h.upper, 5);
        // Success comes only from the interface whose prefix equals the handle's upper half; every
        // other interface calls the handle unknown.
        auto expected = [&](uint32_t prefix) {
            return h.upper == prefix ? TVLError_None : TVLError_UnknownHandle;
        };
        EXPECT_EQ(hubModules().GetSensorModuleId(&id, handle), expected(kSensorModulePrefix));
        EXPECT_EQ(markers().GetMarkerPosition(&x, &y, &z, handle), expected(kMarkerPrefix));
        EXPECT_EQ(bodies().GetRigidBodyPosition(&x, &y, &z, handle), expected(kRigidBodyPrefix));
        EXPECT_EQ(pwr().GetPWRQuaternion(&x, &y, &z, &w, handle), expected(kPWRPrefix));
    }
}

TEST(HubBus, WhatTheHubNeverSendsIsUnsupportedForItsHandlesOnly)
{
    publish<ImuPackage>(1, {{1, {}, {}, {1, 0, 0, 0}}});
    publish<RigidbodyPackage>(1, {{1, {}, {}, {1, 0, 0, 0}}});
    const uint64_t module = handleOf(kSensorModulePrefix, 1);
    const uint64_t body = handleOf(kRigidBodyPrefix, 1);
    // The upper half is zero, so this is no kind's handle.
    const uint64_t neither = 0x1234;
    float x, y, z;
    uint32_t h, m, s, f, r;
    int32_t status;
    ETVLJointTag tag;
    for (uint64_t handle : {module, neither}) {
        SCOPED_TRACE(handle);
        // Unsupported is given only to handles of the interface's own kind; a foreign handle is
        // still reported as unknown.
        const ETVLError expected = handle == module ? TVLError_Unsupported : TVLError_UnknownHandle;
        EXPECT_EQ(hubModules().GetSensorModuleCompassValue(&x, &y, &z, handle), expected);
        EXPECT_EQ(hubModules().GetSensorModuleTemperature(&x, handle), expected);
        EXPECT_EQ(hubModules().GetSensorModulePostureTimeCode(&h, &m, &s, &f, &r, handle), expected);
        EXPECT_EQ(hubModules().GetSensorModulePostureTime(&h, &m, &s, &f, handle), expected);
    }
    for (uint64_t handle : {body, neither}) {
        SCOPED_TRACE(handle);
        const ETVLError expected = handle == body ? TVLError_Unsupported : TVLError_UnknownHandle;
        EXPECT_EQ(bodies().GetRigidBodyStatus(&status, handle), expected);
        EXPECT_EQ(bodies().GetRigidBodyJointTag(&tag, handle), expected);
    }
}

TEST(HubReceivers, EachTakesOnlyItsKindAndKeepsOneHandle)
{
    auto markerReceiver = makeReceiver(MarkerPackage::kKey);
    auto imuReceiver = makeReceiver(ImuPackage::kKey);
    ASSERT_TRUE(markerReceiver && imuReceiver);
    // A key with no receiver type gives nullptr.
    EXPECT_EQ(makeReceiver(0x77FF0004), nullptr);

    // Empties the marker store left by earlier tests, so the list sizes below count only what
    // these receivers store.
    publish<MarkerPackage>(1, {});
    auto package = std::make_shared<const MarkerPackage>(42, std::vector<MarkerDataItem_V1>{marker(1, 1)});
    // The cast hands the sensor-module receiver a marker package directly, which it must drop.
    static_cast<PackageHandler<MarkerPackage>&>(*imuReceiver)(package);
    EXPECT_TRUE(list(&ITVLOndraHub::GetMarkerList).empty()) << "a sensor-module receiver ignores markers";
    static_cast<PackageHandler<MarkerPackage>&>(*markerReceiver)(package);
    EXPECT_EQ(list(&ITVLOndraHub::GetMarkerList).size(), 1u);

    // A receiver's handle is nonzero and stable across calls. It also differs for every receiver,
    // even two made from the same key.
    const uint64_t handle = markerReceiver->handle();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(markerReceiver->handle(), handle);
    EXPECT_NE(imuReceiver->handle(), handle);
    EXPECT_NE(makeReceiver(MarkerPackage::kKey)->handle(), handle) << "one handle per receiver";
}

TEST(HubBus, ReadersSeeOneWholeUpdateWhileAnotherThreadPublishes)
{
    // Every published marker has x == y == z; a read interleaved with an update would
    // mix two packages' values (and ThreadSanitizer reports the race).
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 0; k < 2000; ++k) publish<MarkerPackage>(k, {marker(1, float(k), float(k), float(k))});
        done = true;
    });
    size_t reads = 0;
    // reads == 0 keeps the loop going for at least one read, even if the writer finishes first.
    while (!done || reads == 0) {
        float x = 0, y = 0, z = 0;
        // Each published marker has equal coordinates, so unequal ones would mean one read saw
        // parts of two packages.
        if (markers().GetMarkerPosition(&x, &y, &z, handleOf(kMarkerPrefix, 1)) == TVLError_None) {
            ASSERT_EQ(x, y);
            ASSERT_EQ(y, z);
        }
        uint64_t handles[1];
        uint32_t count = 1;
        // The result is ignored; the call only exercises the list path while packages are being
        // replaced.
        hub().GetMarkerList(handles, &count);
        ++reads;
    }
    writer.join();
}

} // namespace
