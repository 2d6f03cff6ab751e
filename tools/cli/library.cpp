/*
 * Wraps the library's generic interfaces for the inspector. Api::load fetches each versioned
 * interface by name into Api's pointers, and every function here that calls the library goes
 * through those pointers, so load must succeed first. openApplication builds a settings object
 * from a Source, attaches a render preset and opens either a socket-based or a fed application;
 * closeApplication tears that application down. handles, readSkeleton and pollAll use the
 * library's two-call pattern: first ask for a count, then fill a buffer of that size. The other
 * helpers turn results and event types into text and copy avatar frame, time and tracker device
 * data into caller-owned storage.
 */
#include "library.h"
#include "stop_signals.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tavelin_cli {
namespace {

// Looks up one interface by its versioned name, and prints the library's result when the lookup
// fails. The return value only says whether a non-null pointer came back.
template <class Interface>
bool get(const char* name, Interface*& out)
{
    void* pointer = nullptr;
    const ETVLError result = TVLGetGenericInterface(name, &pointer);
    if (result != TVLError_None) std::fprintf(stderr, "tavelin: interface %s: %s\n", name, describe(result));
    out = static_cast<Interface*>(pointer);
    return out != nullptr;
}

} // namespace

// Only the four hub event types listed have a name; every other type gives null.
const char* hubKind(uint32_t eventType)
{
    switch (eventType) {
    case TVLEvent_OndraImuData: return "hub-imu";
    case TVLEvent_OndraRigidBodyData: return "hub-rigid-bodies";
    case TVLEvent_OndraPWRData: return "hub-pwr";
    case TVLEvent_OndraMarkerData: return "hub-markers";
    }
    return nullptr;
}

// Any value not listed falls back to "unknown result", so the returned text is never null.
const char* describe(ETVLError result)
{
    switch (result) {
    case TVLError_None: return "success";
    case TVLError_MoreEvents: return "more events are waiting";
    case TVLError_BufferTooSmall: return "buffer too small";
    case TVLError_ObjectExpired: return "object expired";
    case TVLError_UnknownHandle: return "unknown handle";
    case TVLError_BadArgument: return "bad argument";
    case TVLError_Unsupported: return "unsupported";
    case TVLError_UdpSettingReplaced: return "UDP setting replaced";
    case TVLError_TcpSettingReplaced: return "TCP setting replaced";
    case TVLError_NoSuchJoint: return "no such joint";
    case TVLError_NoTransformation: return "no translation in this frame";
    case TVLError_NoData: return "no data yet";
    case TVLError_AddressInUse: return "the UDP port is in use";
    case TVLError_TcpNotConnected: return "cannot connect to the host";
    case TVLError_NoDestination: return "no destination";
    case TVLError_CommandIncomplete: return "command incomplete";
    case TVLError_UdpSendFailed: return "UDP send failed";
    case TVLError_TcpWriteFailed: return "TCP write failed";
    case TVLError_IncompatibleInterface: return "incompatible interface version";
    }
    return "unknown result";
}

bool Api::load()
{
    // The && chain stops at the first interface that cannot be loaded. Every pointer after it
    // stays null.
    return get("ITVLApplication_4", application) && get("ITVLSettings_1", settings) &&
           get("ITVLRenderSettings_1", render) && get("ITVLAvatar_4", avatar) && get("ITVLJoint_4", joint) &&
           get("ITVLSensorModule_2", sensorModule) && get("ITVLTracker_1", tracker) &&
           get("ITVLCommand_2", command) && get("ITVLCalibrateMotionProgress_1", progress) &&
           get("ITVLRecordNotify_1", recordNotify) && get("ITVLSystem_1", system) &&
           get("ITVLRigidBody_1", rigidBody) && get("ITVLOndraHub_1", hub) && get("ITVLMarker_1", marker) &&
           get("ITVLPWR_1", pwr) &&
           get("ITVLAvatarPose_1", pose) && get("ITVLApplicationWait_1", wait) &&
           get("ITVLApplicationFeed_1", feed) &&
           get("ITVLApplicationStatistics_1", statistics);
}

// The first call passes a null buffer and asks only for the count; zero or a failure gives an
// empty list. The second call fills the buffer and may report a different count. If it reports 3
// after counting 5, the vector shrinks to 3, and the min keeps a larger report from growing it
// past the filled entries.
std::vector<uint64_t> handles(const std::function<ETVLError(uint64_t*, uint32_t*)>& list)
{
    uint32_t count = 0;
    if (list(nullptr, &count) != TVLError_None || count == 0) return {};
    std::vector<uint64_t> out(count);
    if (list(out.data(), &count) != TVLError_None) return {};
    out.resize(std::min<size_t>(count, out.size()));
    return out;
}

Skeleton readSkeleton(const Api& api, uint64_t avatar)
{
    Skeleton skeleton;
    const auto joints = handles([&](uint64_t* out, uint32_t* count) {
        return api.avatar->GetAvatarJoints(out, count, avatar);
    });
    // Maps each joint handle to its position in the list, so a child handle found below can be
    // turned into an index.
    std::map<uint64_t, int> indexOf;
    for (size_t i = 0; i < joints.size(); ++i) indexOf[joints[i]] = static_cast<int>(i);
    skeleton.names.resize(joints.size());
    // Every joint starts as a root (-1) and gets a parent only when another joint lists it as a
    // child. A joint that no list names stays -1.
    skeleton.parents.assign(joints.size(), -1);
    skeleton.tags.assign(joints.size(), JointTag_Invalid);
    for (size_t i = 0; i < joints.size(); ++i) {
        const uint64_t handle = joints[i];
        const char* jointName = nullptr;
        // A failed or null name leaves the entry an empty string, and a failed tag read leaves
        // JointTag_Invalid.
        if (api.joint->GetJointName(&jointName, handle) == TVLError_None && jointName) skeleton.names[i] = jointName;
        ETVLJointTag tag = JointTag_Invalid;
        if (api.joint->GetJointTag(&tag, handle) == TVLError_None) skeleton.tags[i] = tag;
        // Parents come from the children lists: the public interface names children only.
        for (uint64_t child : handles([&](uint64_t* out, uint32_t* count) {
                 return api.joint->GetJointChild(out, count, handle);
             })) {
            const auto found = indexOf.find(child);
            // Children that are not among the avatar's joints are skipped. For example, if joint 0
            // lists handle H and indexOf[H] is 2, parents[2] becomes 0.
            if (found != indexOf.end()) skeleton.parents[static_cast<size_t>(found->second)] = static_cast<int>(i);
        }
    }
    return skeleton;
}

uint64_t openApplication(const Api& api, const Source& source)
{
    uint64_t settings = 0;
    ETVLError result = api.settings->CreateSettings(&settings);
    // A fed application opens no socket, but settings are complete only with a
    // transport: the port named then is never bound.
    const uint16_t port = source.feed ? 7001 : source.port;
    // A fed application still gets UDP settings (with the unbound port). Otherwise source.udp
    // picks the transport, and TCP connects to source.host.
    if (result == TVLError_None)
        result = source.udp || source.feed ? api.settings->SetSettingsUDP(port, settings)
                                           : api.settings->SetSettingsTCP(source.host.c_str(), port, settings);
    // A UDP server address is set only for a socket UDP source that names a host; without one the
    // application only receives.
    if (result == TVLError_None && source.udp && !source.feed && !source.host.empty())
        result = api.settings->SetSettingsUDPServer(source.host.c_str(), source.hostPort, settings);
    if (result == TVLError_None && source.calc) result = api.settings->SetSettingsCalcData(settings);
    uint64_t render = 0;
    // Each step runs only if every step before it succeeded, so result holds the first failure and
    // the later steps are skipped.
    if (result == TVLError_None) result = api.render->GetPreDefRenderSettings(source.preset, &render);
    uint64_t application = 0;
    if (result == TVLError_None) result = api.application->CreateApplication(&application);
    if (result == TVLError_None) result = api.application->SetApplicationSettings(settings, application);
    if (result == TVLError_None) result = api.application->SetApplicationRenderSettings(render, application);
    if (result == TVLError_None) {
        // The library starts its network thread here.
        const StopSignalsBlocked blocked;
        result = source.feed ? api.feed->OpenApplicationFeed(application)
                             : api.application->OpenApplication(application);
    }
    // The application keeps what it needs of the settings object.
    if (settings) api.settings->DestroySettings(settings);
    // On any failure a created application is destroyed and 0 is returned, so callers only need to
    // test for 0.
    if (result != TVLError_None) {
        std::fprintf(stderr, "tavelin: opening the application: %s\n", describe(result));
        if (application) api.application->DestroyApplication(application);
        return 0;
    }
    return application;
}

void closeApplication(const Api& api, uint64_t application)
{
    // Closes before destroying, the reverse of the create-then-open order in openApplication.
    api.application->CloseApplication(application);
    api.application->DestroyApplication(application);
}

std::optional<size_t> pollAll(const Api& api, uint64_t application, const std::function<void(const TVLEvent_t&)>& each)
{
    size_t total = 0;
    std::vector<TVLEvent_t> batch;
    for (;;) {
        uint32_t count = 0;
        // A null buffer asks only how many events are waiting; a count of zero ends polling with
        // the running total.
        ETVLError result = api.application->PollApplicationNextEvent(nullptr, &count, application);
        // Any result other than success or MoreEvents gives nullopt, even if earlier rounds
        // already handed events to `each`.
        if (result != TVLError_None && result != TVLError_MoreEvents) return std::nullopt;
        if (count == 0) return total;
        // The batch vector is reused across rounds and resized to each round's count.
        batch.resize(count);
        result = api.application->PollApplicationNextEvent(batch.data(), &count, application);
        if (result != TVLError_None && result != TVLError_MoreEvents) return std::nullopt;
        for (uint32_t i = 0; i < count; ++i) each(batch[i]);
        total += count;
        // 1: events are still waiting (or more arrived between the two calls).
        if (result != TVLError_MoreEvents) return total;
    }
}

std::optional<ETVLPreDefinedRenderSettings> parsePreset(const std::string& text)
{
    if (text == "default") return TVLPreDefinedRenderSettings_Default;
    if (text == "unreal4") return TVLPreDefinedRenderSettings_Unreal4;
    if (text == "unity3d") return TVLPreDefinedRenderSettings_Unity3D;
    return std::nullopt;
}

// Each field is written only when its read succeeds, so a failed read keeps the value from the
// previous event.
void noteAvatarFrame(const Api& api, uint64_t avatar, const AvatarFrameNote& note)
{
    const char* name = nullptr;
    if (api.avatar->GetAvatarName(&name, avatar) == TVLError_None && name) *note.name = name;
    uint32_t frame = 0;
    if (api.avatar->GetAvatarPostureIndex(&frame, avatar) == TVLError_None) {
        // Gaps count the skipped indexes. Going from frame 10 to 13, 13 > 11, so 2 is added (11
        // and 12). The next index, a repeat or a lower index adds nothing, and the first frame
        // seen only sets the baseline.
        if (*note.frame && frame > **note.frame + 1) *note.gaps += frame - **note.frame - 1;
        *note.frame = frame;
    }
    uint32_t h = 0, m = 0, s = 0, f = 0, rate = 0, ms = 0;
    char text[32];
    // Posture time is tried first, and the time code only when that fails; if both fail, the text
    // is left as it was. For example, 1 h 2 m 3 s 45 ms prints 01:02:03.045.
    if (api.avatar->GetAvatarPostureTime(&h, &m, &s, &ms, avatar) == TVLError_None) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", h, m, s, ms);
        *note.time = text;
    } else if (api.avatar->GetAvatarPostureTimeCode(&h, &m, &s, &f, &rate, avatar) == TVLError_None) {
        // The frame is the last field, so frame 7 prints 01:02:03:07; the rate is read but not
        // shown.
        std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", h, m, s, f);
        *note.time = text;
    }
}

std::vector<NamedPose> readTrackerDevices(const Api& api, uint64_t tracker)
{
    std::vector<NamedPose> devices;
    int32_t count = 0;
    // A failed count read gives an empty list, and a count of zero or less runs no iterations.
    if (api.tracker->GetDeviceCount(&count, tracker) != TVLError_None) return devices;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        // Devices whose name cannot be read are skipped, so a device's position in the result can
        // differ from its index in the tracker.
        if (api.tracker->GetDeviceName(i, &name, tracker) != TVLError_None || !name) continue;
        NamedPose device;
        device.name = name;
        std::array<float, 3> p{};
        std::array<float, 4> q{};
        if (api.tracker->GetTrackerPosition(&p[0], &p[1], &p[2], name, tracker) == TVLError_None) device.position = p;
        if (api.tracker->GetTrackerRotation(&q[0], &q[1], &q[2], &q[3], name, tracker) == TVLError_None)
            device.rotation = q;
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace tavelin_cli
