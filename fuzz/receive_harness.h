// The receive path as a caller sees it, for the fuzz targets that feed it: an application
// of either stream kind with a message port holding one command of every kind and a
// notification handler, and the readers that poll it and read back everything the
// events name, as a caller would. Shared by the whole-receive-path target and the JSON
// message target; one fuzz executable includes it once.
#pragma once

#include "application/tvl_application.h"
#include "application/tvl_settings.h"
#include "bidirection/json_members.h"
#include "bidirection/message_port.h"
#include "bidirection/notify_handlers.h"
#include "bidirection/tvl_calibrate_motion_progress.h"
#include "bidirection/tvl_command.h"
#include "bidirection/tvl_record_notify.h"
#include "bidirection/tvl_system.h"
#include "common/debug.h"
#include "entities/ondra_hub.h"
#include "entities/tvl_avatar.h"
#include "entities/tvl_body_part.h"
#include "entities/tvl_joint.h"
#include "entities/tvl_rigid_body.h"
#include "entities/tvl_sensor_module.h"
#include "entities/tvl_tracker.h"

#include <algorithm>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>


namespace Tavelin::fuzz {
namespace {

void readSensorModule(uint64_t handle)
{
    auto& modules = *CTVLSensorModule::Manager::get();
    float f[4];
    uint32_t u[5];
    modules.GetSensorModulePosture(&f[0], &f[1], &f[2], &f[3], handle);
    modules.GetSensorModuleAngularVelocity(&f[0], &f[1], &f[2], handle);
    modules.GetSensorModuleAcceleratedVelocity(&f[0], &f[1], &f[2], handle);
    modules.GetSensorModuleId(&u[0], handle);
    modules.GetSensorModuleCompassValue(&f[0], &f[1], &f[2], handle);
    modules.GetSensorModuleTemperature(&f[0], handle);
    modules.GetSensorModulePostureTimeCode(&u[0], &u[1], &u[2], &u[3], &u[4], handle);
    modules.GetSensorModulePostureTime(&u[0], &u[1], &u[2], &u[3], handle);
}

void readBodyPartAndModule(uint64_t joint)
{
    auto& joints = *CTVLJoint::Manager::get();
    uint64_t handle = 0;
    float f[4];
    if (joints.GetJointBodyPart(&handle, joint) == TVLError_None) {
        auto& parts = *CTVLBodyPart::Manager::get();
        parts.GetJointPosition(&f[0], &f[1], &f[2], handle);
        parts.GetJointDisplacementSpeed(&f[0], &f[1], &f[2], handle);
        parts.GetBodyPartPosture(&f[0], &f[1], &f[2], &f[3], handle);
    }
    if (joints.GetJointSensorModule(&handle, joint) == TVLError_None) readSensorModule(handle);
}

void readRigidBodies(uint64_t avatar)
{
    uint64_t bodies[16];
    uint32_t count = 16;
    if (CTVLAvatar::Manager::get()->GetAvatarRigidBodies(bodies, &count, avatar) != TVLError_None) return;
    auto& rigid = *CTVLRigidBody::Manager::get();
    for (uint32_t i = 0; i < count; ++i) {
        float f[4];
        int32_t value;
        ETVLJointTag tag;
        rigid.GetRigidBodyRotation(&f[0], &f[1], &f[2], &f[3], bodies[i]);
        rigid.GetRigidBodyPosition(&f[0], &f[1], &f[2], bodies[i]);
        rigid.GetRigidBodyStatus(&value, bodies[i]);
        rigid.GetRigidBodyJointTag(&tag, bodies[i]);
    }
}

void readTracker(uint64_t handle)
{
    auto& trackers = *CTVLTracker::Manager::get();
    int32_t count = 0;
    trackers.GetDeviceCount(&count, handle);
    for (int32_t i = -1; i <= count && i < 16; ++i) {
        const char* name = nullptr;
        if (trackers.GetDeviceName(i, &name, handle) != TVLError_None) continue;
        float f[4];
        trackers.GetTrackerRotation(&f[0], &f[1], &f[2], &f[3], name, handle);
        trackers.GetTrackerPosition(&f[0], &f[1], &f[2], name, handle);
        trackers.GetTrackerEulerAng(&f[0], &f[1], &f[2], name, handle);
    }
}

// Every operation that takes a hub item handle, whatever the handle's kind: each kind's
// own interface answers, the others refuse it.
ETVLError readHubItem(uint64_t handle)
{
    readSensorModule(handle);
    auto& rigid = *CTVLRigidBody::Manager::get();
    float f[4];
    int32_t value;
    uint32_t id;
    ETVLJointTag tag;
    const ETVLError body = rigid.GetRigidBodyRotation(&f[0], &f[1], &f[2], &f[3], handle);
    rigid.GetRigidBodyPosition(&f[0], &f[1], &f[2], handle);
    rigid.GetRigidBodyAxisAngle(&f[0], &f[1], &f[2], &f[3], handle);
    rigid.GetRigidBodyStatus(&value, handle);
    rigid.GetRigidBodyId(&value, handle);
    rigid.GetRigidBodyJointTag(&tag, handle);
    const ETVLError marker = CTVLMarker::Manager::get()->GetMarkerPosition(&f[0], &f[1], &f[2], handle);
    auto& pwr = *CTVLPWR::Manager::get();
    const ETVLError device = pwr.GetPWRId(&id, handle);
    pwr.GetPWRStatus(&value, handle);
    pwr.GetPWRPosition(&f[0], &f[1], &f[2], handle);
    pwr.GetPWRQuaternion(&f[0], &f[1], &f[2], &f[3], handle);
    uint32_t moduleId = 0;
    const ETVLError module = CTVLSensorModule::Manager::get()->GetSensorModuleId(&moduleId, handle);
    switch (static_cast<uint32_t>(handle >> 32)) {
    case ondra::kSensorModulePrefix: return module;
    case ondra::kMarkerPrefix: return marker;
    case ondra::kRigidBodyPrefix: return body;
    case ondra::kPWRPrefix: return device;
    default: return TVLError_UnknownHandle;
    }
}

// The list of the kind a hub event names, and its first items. Nothing changes the hub
// meanwhile, so the list must hold distinct handles of the kind in ascending order, each
// of which must answer through the kind's interface.
void readHub(uint32_t eventType)
{
    const auto type = [eventType] {
        switch (eventType) {
        case TVLEvent_OndraImuData: return ondra::DataType::SensorModule;
        case TVLEvent_OndraMarkerData: return ondra::DataType::Marker;
        case TVLEvent_OndraRigidBodyData: return ondra::DataType::RigidBody;
        default: return ondra::DataType::PWR;
        }
    }();
    auto& hub = *CTVLOndraHub::Manager::get();
    uint64_t timestamp = 0;
    hub.GetSensorModuleTimestamp(&timestamp);
    hub.GetMarkerTimestamp(&timestamp);
    hub.GetRigidBodyTimestamp(&timestamp);
    hub.GetPWRTimestamp(&timestamp);
    uint32_t count = 0;
    if (hub.GetItemList(type, nullptr, &count) != TVLError_None) __builtin_trap();
    // Only the first items: a section of many thousands must not slow every input down.
    uint32_t asked = std::min<uint32_t>(count, 64);
    std::vector<uint64_t> handles(asked + 1);
    if (hub.GetItemList(type, handles.data(), &asked) != TVLError_None) __builtin_trap();
    if (count < handles.size()) {
        uint32_t tooMany = count + 1;
        if (hub.GetItemList(type, handles.data(), &tooMany) == TVLError_None) __builtin_trap();
    }
    handles.resize(asked);
    for (size_t i = 0; i < handles.size(); ++i) {
        if (i > 0 && handles[i] <= handles[i - 1]) __builtin_trap();
        if (readHubItem(handles[i]) != TVLError_None) __builtin_trap();
        readHubItem(handles[i] + 1); // an id that may or may not be there
    }
}

// Leaves every kind of the hub without items, as before any hub data.
void emptyHub()
{
    auto& bus = *CTVLOndraHub::Manager::get();
    bus.updateStore(std::make_shared<const ondra::ImuPackage>(0, std::vector<ondra::IMUDataItem_V1>{}));
    bus.updateStore(std::make_shared<const ondra::MarkerPackage>(0, std::vector<ondra::MarkerDataItem_V1>{}));
    bus.updateStore(
        std::make_shared<const ondra::RigidbodyPackage>(0, std::vector<ondra::RigidBodyDataItem_V1>{}));
    bus.updateStore(std::make_shared<const ondra::TrackerPackage>(0, std::vector<ondra::TrackerDataItem_V2>{}));
}

void readAvatar(CTVLAvatar& avatar)
{
    uint32_t u[5];
    const char* text = nullptr;
    uint64_t handle = 0;
    avatar.getIndex(&u[0]);
    avatar.getName(&text);
    avatar.getPostureIndex(&u[0]);
    avatar.getPostureTimeCode(&u[0], &u[1], &u[2], &u[3], &u[4]);
    avatar.getAvatarPostureTime(&u[0], &u[1], &u[2], &u[3]);
    uint32_t count = 0;
    avatar.getRigidBodies(nullptr, &count);
    avatar.getJointByName("LeftHandPinky3", &handle);
    for (const auto& joint : avatar.joints()) {
        float f[30];
        ETVLGroundingState state;
        joint->getLocalRotation(&f[0], &f[1], &f[2], &f[3]);
        joint->getLocalRotationByEuler(&f[0], &f[1], &f[2]);
        joint->getLocalTransformation(&f[0], &f[1], &f[2]);
        joint->getGlobalRotation(&f[0], &f[1], &f[2], &f[3]);
        joint->getGlobalPosition(&f[0], &f[1], &f[2]);
        joint->getGroundingState(&state);
        uint32_t points = 30, info = 0;
        joint->getGroundablePoints(f, &points, &info);
        readBodyPartAndModule(joint->handle());
    }
    readRigidBodies(avatar.handle());
}

// Accepts every request and reports success, as a connected socket would.
class SilentSender final : public bidirection::MessageSender {
public:
    void postMessage(zozud::Buffer, Completion completion) override { completion(TVLError_None); }
};

void readCommand(CTVLCommand& command)
{
    const char* text = nullptr;
    uint32_t code = 0;
    command.getResultMessage(&text);
    command.getResultCode(&code);
}

void readNotification(const TVLEvent_t& event)
{
    const char* text = nullptr;
    uint64_t handle = event.eventData.u64[1];
    if (event.eventData.u32[0] == TVLNotify_SystemUpdated) {
        CTVLSystem::Manager::get()->GetMasterVersion(&text, handle);
        CTVLSystem::Manager::get()->GetMasterSerialNumber(&text, handle);
        return;
    }
    auto& records = *CTVLRecordNotify::Manager::get();
    records.RecordNotifyGetTakeName(&text, handle);
    records.RecordNotifyGetTakePath(&text, handle);
    records.RecordNotifyGetTakeSaveDir(&text, handle);
    records.RecordNotifyGetTakeFileSuffix(&text, handle);
}

void readProgress(uint64_t handle)
{
    auto& progress = *CTVLCalibrateMotionProgress::Manager::get();
    uint32_t count = 0, value = 0, length = 0;
    char name[16];
    progress.GetCalibrateMotionProgressCountOfSupportPoses(&count, handle);
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        length = sizeof name;
        progress.GetCalibrateMotionProgressNameOfSupportPose(name, &length, i, handle);
        if (length < sizeof name) {
            name[length] = '\0';
            progress.GetCalibrateMotionProgressStepOfPose(&value, name, handle);
            progress.GetCalibrateMotionProgressProgressOfPose(&value, name, handle);
        }
    }
    length = sizeof name;
    progress.GetCalibrateMotionProgressCountdownOfCurrentPose(&value, name, &length, handle);
}


// What JSON answers reach: a message port on which one command of every kind can be
// queued, and a notification handler. Each answer is steered to one command (chosen by
// its own "Index"), which is made and queued when first chosen: queuing posts the
// command's request, and posting all of them for every input would take most of an
// input's time. Commands stay unregistered: fuzzing must not grow the command registry.
class Listeners {
    // First, since the port holds it (weakly) from its construction.
    std::shared_ptr<SilentSender> sender_ = std::make_shared<SilentSender>();

public:
    static constexpr uint32_t kCommandKinds = TVLCommand_ResumeOriginalPostureHands + 1;

    // Gives an answer the word and index of the command it is steered to, then hands it
    // to the port.
    void answer(JSON_MESSAGE& message)
    {
        if (message.is_object()) {
            const std::optional<uint32_t> pick = bidirection::uint32Member(message, "Index");
            const JSON_MESSAGE request = command(pick.value_or(0) % kCommandKinds).internal()->json();
            message["Command"] = request["Command"];
            message["Index"] = request["Index"];
        }
        (*port)(message);
    }

    // The commands queued so far.
    const std::vector<std::shared_ptr<CTVLCommand>>& commands() const { return queued_; }

    std::shared_ptr<bidirection::MessagePort> port = std::make_shared<bidirection::MessagePort>(sender_);
    std::shared_ptr<NotifyHandler> notifications = std::make_shared<NotifyHandler>(std::make_shared<CTVLSystem>());

private:
    CTVLCommand& command(uint32_t kind)
    {
        std::shared_ptr<CTVLCommand>& slot = byKind_[kind];
        if (!slot) {
            slot = std::make_shared<CTVLCommand>();
            slot->init(kind);
            port->queuedCommand(slot);
            queued_.push_back(slot);
        }
        return *slot;
    }

    std::shared_ptr<CTVLCommand> byKind_[kCommandKinds];
    std::vector<std::shared_ptr<CTVLCommand>> queued_;
};

// The application's routes lead here and on to the current listeners, so that one
// application can serve input after input, each with listeners of its own.
class ToCurrentAnswers final : public AbstractJsonHandler {
public:
    explicit ToCurrentAnswers(const std::unique_ptr<Listeners>& current) : current_(current) {}
    void operator()(JSON_MESSAGE& message) override { current_->answer(message); }

private:
    const std::unique_ptr<Listeners>& current_;
};

template <class Target>
class ToCurrent final : public AbstractJsonHandler, public AbstractEventPoller {
public:
    ToCurrent(const std::unique_ptr<Listeners>& current, std::shared_ptr<Target> Listeners::*member)
        : current_(current), member_(member)
    {
    }
    void operator()(JSON_MESSAGE& message) override { (*target())(message); }
    uint64_t countEvents() const override { return target()->countEvents(); }
    ETVLError getEvents(EVENT_CONTEXT& context) override { return target()->getEvents(context); }

private:
    const std::shared_ptr<Target>& target() const { return (*current_).*member_; }

    const std::unique_ptr<Listeners>& current_;
    std::shared_ptr<Target> Listeners::*member_;
};

// One application set up for an input: the hub emptied, the parsers of `mode` made, and
// the listeners' port and notification handler routed as the application would route
// them. `renewListeners` lets the same application serve another input from a clean
// start of everything JSON answers reach.
class ReceiveHarness {
public:
    explicit ReceiveHarness(int32_t mode)
    {
        // Fuzzed input makes the library log an error per malformed frame; writing those
        // would take most of the time of a run.
        static const bool muted = [] {
            debug::logger().set_level(spdlog::level::off);
            return true;
        }();
        (void)muted;
        emptyHub();
        auto settings = std::make_shared<CTVLSettings>();
        if (mode == CTVLSettings::kDataModeCalc) settings->setCalcData();
        application = std::make_shared<CTVLApplication>();
        application->setSettings(settings);
        receive = application->prepareReceiving(mode);

        auto answers = std::make_shared<ToCurrentAnswers>(listeners);
        for (const char* type : {"Result", "Response", "Progress"}) application->addJsonHandler(type, answers);
        auto notifications = std::make_shared<ToCurrent<NotifyHandler>>(listeners, &Listeners::notifications);
        application->addJsonHandler("Notify", notifications);
        application->addPoller(std::make_shared<ToCurrent<bidirection::MessagePort>>(listeners, &Listeners::port));
        application->addPoller(notifications);
    }

    void renewListeners() { listeners = std::make_unique<Listeners>(); }

    // Feeds `size` bytes in pieces of `chunk` bytes (0: all at once).
    void feed(const uint8_t* data, size_t size, size_t chunk)
    {
        for (size_t offset = 0; offset < size;) {
            const size_t length = chunk == 0 ? size - offset : std::min(chunk, size - offset);
            receive(zozud::Buffer(std::string(reinterpret_cast<const char*>(data + offset), length)));
            offset += length;
        }
    }

    // Polls once with the room the library asks for and reads what every event names,
    // then every queued command's answer and progress.
    void pollAndReadAll()
    {
        uint32_t count = 0;
        if (application->pollNextEvent(nullptr, &count) != TVLError_None) __builtin_trap();
        std::vector<TVLEvent_t> events(count);
        if (application->pollNextEvent(events.data(), &count) != TVLError_None) __builtin_trap();
        for (uint32_t i = 0; i < count; ++i) {
            if (events[i].eventType == TVLEvent_Notify) readNotification(events[i]);
            if (events[i].eventType == TVLEvent_SensorModuleUpdated) readSensorModule(events[i].eventData.u64[0]);
            if (events[i].eventType == TVLEvent_TrackerUpdated) readTracker(events[i].eventData.u64[0]);
            if (events[i].eventType >= TVLEvent_OndraImuData && events[i].eventType <= TVLEvent_OndraMarkerData)
                readHub(events[i].eventType);
            if (events[i].eventType != TVLEvent_AvatarUpdated) continue;
            std::shared_ptr<CTVLAvatar> avatar;
            if (CTVLAvatar::Manager::get()->resolve(events[i].eventData.u64[0], avatar) == TVLError_None)
                readAvatar(*avatar);
        }
        for (const auto& command : listeners->commands()) {
            readCommand(*command);
            uint64_t progress = 0;
            if (command->internal()->getProgress(0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&progress))) ==
                TVLError_None)
                readProgress(progress);
        }
    }

    // Declared first: the application's routes refer to it, so it must outlive them.
    std::unique_ptr<Listeners> listeners = std::make_unique<Listeners>();
    std::shared_ptr<CTVLApplication> application;
    CTVLApplication::Receiver receive;
};

} // namespace
} // namespace Tavelin::fuzz
