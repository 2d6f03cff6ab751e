// `tavelin dump`: decodes a recording offline through the library's public interface.
//
// The recording is fed to an application opened for feeding (no socket), one chunk per
// call, as the bytes one receive call took; the library processes each before the call
// returns, and the application is polled after each, so events of different chunks are
// never merged the way a live poll merges frames. The same recording always gives the
// same output.
//
// One line per event, stamped with the chunk's receive time in seconds since the
// recording started. Avatars come with every joint's global position and rotation in
// the chosen convention.
#include "commands.h"
#include "feed.h"
#include "library.h"
#include "recording.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

namespace tavelin_cli {
namespace {

using Json = nlohmann::ordered_json;

// One joint's global pose. hasPosition is false when the position row is NaN or the joint's tag
// lies outside the pose rows. The rotation stays at zeros unless its own row was read.
struct JointPose {
    std::string name;
    bool hasPosition = false;
    float position[3] = {};
    float rotation[4] = {};
};

// frame is empty when the posture index cannot be read. joints follows the skeleton's order.
struct AvatarPose {
    uint32_t index = 0;
    std::string name;
    std::optional<uint32_t> frame;
    std::vector<JointPose> joints;
};

// Reads index, name and frame one by one, then the whole global pose in one call, and lays the
// pose over the skeleton by tag. If the pose call fails, the avatar is returned with no joints.
AvatarPose readAvatar(const Api& api, uint64_t avatar, const Skeleton& skeleton)
{
    AvatarPose pose;
    api.avatar->GetAvatarIndex(&pose.index, avatar);
    const char* name = nullptr;
    if (api.avatar->GetAvatarName(&name, avatar) == TVLError_None && name) pose.name = name;
    uint32_t frame = 0;
    if (api.avatar->GetAvatarPostureIndex(&frame, avatar) == TVLError_None) pose.frame = frame;
    // The whole global pose in one call, rows by joint tag; a NaN row is a read that failed.
    std::array<float, 3 * TVL_AVATAR_POSE_ROWS> positions;
    std::array<float, 4 * TVL_AVATAR_POSE_ROWS> rotations;
    // rows goes in as the arrays' capacity in rows.
    uint32_t rows = TVL_AVATAR_POSE_ROWS;
    if (api.pose->GetAvatarGlobalPose(positions.data(), rotations.data(), &rows, avatar) != TVLError_None) return pose;
    // Every skeleton joint is listed, in skeleton order, even one with no data.
    for (size_t i = 0; i < skeleton.names.size(); ++i) {
        JointPose jp;
        jp.name = skeleton.names[i];
        const int32_t tag = skeleton.tags[i];
        // For example, tag 5 reads positions[15..17] and rotations[20..23]. A negative tag, or one
        // at or beyond the row count, leaves no position and a zero rotation.
        if (tag >= 0 && tag < static_cast<int32_t>(TVL_AVATAR_POSE_ROWS)) {
            const size_t row = static_cast<size_t>(tag);
            // Only the first component of each row is tested for NaN.
            jp.hasPosition = !std::isnan(positions[3 * row]);
            if (jp.hasPosition) std::copy_n(&positions[3 * row], 3, jp.position);
            if (!std::isnan(rotations[4 * row])) std::copy_n(&rotations[4 * row], 4, jp.rotation);
        }
        pose.joints.push_back(jp);
    }
    return pose;
}

// The name used as the "event" field of JSON lines and the second word of text lines. Unlisted
// types give "unknown".
const char* eventName(uint32_t type)
{
    switch (type) {
    case TVLEvent_AvatarUpdated: return "avatar";
    case TVLEvent_Error: return "error";
    case TVLEvent_SensorModuleUpdated: return "sensor-module";
    case TVLEvent_TrackerUpdated: return "tracker";
    case TVLEvent_CommandReply: return "command-reply";
    case TVLEvent_Notify: return "notify";
    case TVLEvent_OndraImuData: return "hub-imu";
    case TVLEvent_OndraRigidBodyData: return "hub-rigid-bodies";
    case TVLEvent_OndraPWRData: return "hub-pwr";
    case TVLEvent_OndraMarkerData: return "hub-markers";
    }
    return "unknown";
}

// Turns each polled event into one output line in the chosen format. It caches skeletons per
// avatar and remembers whether the CSV header was written, so one Printer must serve the whole
// dump.
class Printer {
public:
    Printer(const Api& api, DumpOptions::Format format) : api_(api), format_(format) {}

    // Avatar events go to printAvatar in every format. Every other event is first built as a JSON
    // object, then printed either as that JSON or as key=value pairs after the time and name.
    void print(double seconds, const TVLEvent_t& event)
    {
        if (event.eventType == TVLEvent_AvatarUpdated) {
            const uint64_t avatar = event.eventData.u64[0];
            // An avatar's skeleton does not change: read once per avatar.
            auto known = skeletons_.find(avatar);
            // emplace's iterator replaces end(), so the first event of an avatar reads and stores
            // its skeleton, and later events reuse it.
            if (known == skeletons_.end()) known = skeletons_.emplace(avatar, readSkeleton(api_, avatar)).first;
            printAvatar(seconds, readAvatar(api_, avatar, known->second));
            return;
        }
        if (format_ == DumpOptions::Format::Csv) return; // the CSV table holds avatar poses only
        Json line;
        // ordered_json keeps insertion order, so "t" and "event" lead each JSON line. The text
        // form skips them because it prints them itself.
        line["t"] = seconds;
        line["event"] = eventName(event.eventType);
        switch (event.eventType) {
        case TVLEvent_Error:
            line["code"] = event.eventData.u32[0];
            line["error"] = describe(static_cast<ETVLError>(event.eventData.u32[0]));
            break;
        // update merges the module's keys (id, posture, angularVelocity, acceleration) into the
        // line at top level.
        case TVLEvent_SensorModuleUpdated: line.update(sensorModule(event.eventData.u64[0])); break;
        case TVLEvent_TrackerUpdated: line["devices"] = trackerDevices(event.eventData.u64[0]); break;
        case TVLEvent_CommandReply: commandReply(event, line); break;
        case TVLEvent_Notify: notification(event, line); break;
        case TVLEvent_OndraImuData:
            // Each hub event carries no handle of its own. The list is fetched from the hub
            // interface and each handle in it is described.
            line["modules"] = each([&](uint64_t* out, uint32_t* n) { return api_.hub->GetSensorModuleList(out, n); },
                                   [&](uint64_t module) { return sensorModule(module); });
            break;
        case TVLEvent_OndraRigidBodyData:
            line["bodies"] = each([&](uint64_t* out, uint32_t* n) { return api_.hub->GetRigidBodyList(out, n); },
                                  [&](uint64_t body) { return rigidBody(body); });
            break;
        case TVLEvent_OndraPWRData:
            line["items"] = each([&](uint64_t* out, uint32_t* n) { return api_.hub->GetPWRList(out, n); },
                                 [&](uint64_t item) { return pwrItem(item); });
            break;
        case TVLEvent_OndraMarkerData:
            line["markers"] = each([&](uint64_t* out, uint32_t* n) { return api_.hub->GetMarkerList(out, n); },
                                   [&](uint64_t marker) { return this->marker(marker); });
            break;
        default: break;
        }
        if (format_ == DumpOptions::Format::Json) {
            std::printf("%s\n", line.dump().c_str());
        } else {
            std::printf("%.6f %s", seconds, eventName(event.eventType));
            for (const auto& [key, value] : line.items())
                if (key != "t" && key != "event") std::printf(" %s=%s", key.c_str(), value.dump().c_str());
            std::printf("\n");
        }
    }

private:
    // What each handle of a list reads as, in the list's order.
    template <class Read>
    static Json each(const std::function<ETVLError(uint64_t*, uint32_t*)>& list, Read&& read)
    {
        // The result is always an array, empty when the list reports no handles.
        Json items = Json::array();
        for (uint64_t handle : handles(list)) items.push_back(read(handle));
        return items;
    }

    // A value read by `read` into `values`, or null when the read fails.
    template <size_t N, class Read>
    static Json values(Read&& read)
    {
        // A failed read gives JSON null rather than zeros, so a missing value can be told apart
        // from a zero one.
        float v[N] = {};
        if (read(v) != TVLError_None) return Json();
        Json out = Json::array();
        for (float x : v) out.push_back(x);
        return out;
    }

    Json sensorModule(uint64_t module) const
    {
        Json out;
        uint32_t id = 0;
        // id appears only when its read succeeds. posture, angularVelocity and acceleration are
        // always present, as null when unread.
        if (api_.sensorModule->GetSensorModuleId(&id, module) == TVLError_None) out["id"] = id;
        Tavelin::ITVLSensorModule* m = api_.sensorModule;
        out["posture"] =
            values<4>([&](float* q) { return m->GetSensorModulePosture(&q[0], &q[1], &q[2], &q[3], module); });
        out["angularVelocity"] =
            values<3>([&](float* v) { return m->GetSensorModuleAngularVelocity(&v[0], &v[1], &v[2], module); });
        out["acceleration"] =
            values<3>([&](float* v) { return m->GetSensorModuleAcceleratedVelocity(&v[0], &v[1], &v[2], module); });
        return out;
    }

    // Every device by name, with its pose in the chosen convention (null where unread).
    Json trackerDevices(uint64_t tracker) const
    {
        Json devices = Json::array();
        for (const NamedPose& device : readTrackerDevices(api_, tracker))
            devices.push_back({{"name", device.name},
                               {"position", device.position ? Json(*device.position) : Json()},
                               {"rotation", device.rotation ? Json(*device.rotation) : Json()}});
        return devices;
    }

    Json rigidBody(uint64_t body) const
    {
        Json out;
        int32_t id = 0, status = 0;
        // id and status are left out when their reads fail, while position and rotation are always
        // present.
        if (api_.rigidBody->GetRigidBodyId(&id, body) == TVLError_None) out["id"] = id;
        if (api_.rigidBody->GetRigidBodyStatus(&status, body) == TVLError_None) out["status"] = status;
        out["position"] =
            values<3>([&](float* p) { return api_.rigidBody->GetRigidBodyPosition(&p[0], &p[1], &p[2], body); });
        out["rotation"] = values<4>(
            [&](float* q) { return api_.rigidBody->GetRigidBodyRotation(&q[0], &q[1], &q[2], &q[3], body); });
        return out;
    }

    Json pwrItem(uint64_t item) const
    {
        Json out;
        uint32_t id = 0;
        int32_t status = 0;
        if (api_.pwr->GetPWRId(&id, item) == TVLError_None) out["id"] = id;
        if (api_.pwr->GetPWRStatus(&status, item) == TVLError_None) out["status"] = status;
        out["position"] = values<3>([&](float* p) { return api_.pwr->GetPWRPosition(&p[0], &p[1], &p[2], item); });
        out["rotation"] =
            values<4>([&](float* q) { return api_.pwr->GetPWRQuaternion(&q[0], &q[1], &q[2], &q[3], item); });
        return out;
    }

    Json marker(uint64_t marker) const
    {
        Json out;
        // The id is the low 32 bits of the marker handle itself; no library call is made for it.
        out["id"] = marker & 0xffffffffu;
        out["position"] =
            values<3>([&](float* p) { return api_.marker->GetMarkerPosition(&p[0], &p[1], &p[2], marker); });
        return out;
    }

    // The reply's kind, and for a result its code and message.
    void commandReply(const TVLEvent_t& event, Json& line) const
    {
        // The same slots runCommand reads: the command handle in u64[0], the reply kind in u32[2].
        const uint64_t command = event.eventData.u64[0];
        const uint32_t kind = event.eventData.u32[2];
        line["reply"] = kind == TVLReplay_Response ? "response" : kind == TVLReplay_Progress ? "progress"
                        : kind == TVLReplay_Result ? "result" : "unknown";
        uint32_t code = 0;
        const char* message = nullptr;
        // code is added only for a result reply whose code can be read. message is added only when
        // it reads as non-null.
        if (kind == TVLReplay_Result && api_.command->GetCommandResultCode(&code, command) == TVLError_None) {
            line["code"] = code;
            if (api_.command->GetCommandResultMessage(&message, command) == TVLError_None && message)
                line["message"] = message;
        }
    }

    // The notification's kind and what it carries.
    void notification(const TVLEvent_t& event, Json& line) const
    {
        const uint64_t handle = event.eventData.u64[1];
        const char* text = nullptr;
        // text is reset before each read so that a read which succeeds without writing cannot
        // reuse the previous text. The member-function pointer lets one lambda read either the
        // name or the path.
        const auto take = [&](const char* key, ETVLError (Tavelin::ITVLRecordNotify::*read)(const char**, uint64_t)) {
            text = nullptr;
            if ((api_.recordNotify->*read)(&text, handle) == TVLError_None && text) line[key] = text;
        };
        switch (event.eventData.u32[0]) {
        case TVLNotify_RecordStarted:
            line["kind"] = "record-started";
            take("take", &Tavelin::ITVLRecordNotify::RecordNotifyGetTakeName);
            break;
        case TVLNotify_RecordStoped:
            line["kind"] = "record-stopped";
            take("take", &Tavelin::ITVLRecordNotify::RecordNotifyGetTakeName);
            break;
        // Only a finished recording carries both the take name and its path.
        case TVLNotify_RecordFinished:
            line["kind"] = "record-finished";
            take("take", &Tavelin::ITVLRecordNotify::RecordNotifyGetTakeName);
            take("path", &Tavelin::ITVLRecordNotify::RecordNotifyGetTakePath);
            break;
        case TVLNotify_SystemUpdated:
            line["kind"] = "system";
            if (api_.system->GetMasterSerialNumber(&text, handle) == TVLError_None && text) line["serial"] = text;
            // Reset between the two reads for the same reason as in `take`.
            text = nullptr;
            if (api_.system->GetMasterVersion(&text, handle) == TVLError_None && text) line["version"] = text;
            break;
        // Unknown kinds are recorded as their raw number.
        default: line["kind"] = event.eventData.u32[0];
        }
    }

    void printAvatar(double seconds, const AvatarPose& pose)
    {
        switch (format_) {
        case DumpOptions::Format::Json: {
            Json line;
            line["t"] = seconds;
            line["event"] = "avatar";
            line["index"] = pose.index;
            line["name"] = pose.name;
            // frame is JSON null when unread. Position is null when missing, while rotation is
            // always printed, as zeros when unread.
            line["frame"] = pose.frame ? Json(*pose.frame) : Json();
            Json joints = Json::array();
            for (const JointPose& joint : pose.joints) {
                Json j;
                j["name"] = joint.name;
                j["position"] = joint.hasPosition ? Json{joint.position[0], joint.position[1], joint.position[2]}
                                                  : Json();
                j["rotation"] = {joint.rotation[0], joint.rotation[1], joint.rotation[2], joint.rotation[3]};
                joints.push_back(j);
            }
            line["joints"] = joints;
            std::printf("%s\n", line.dump().c_str());
            break;
        }
        case DumpOptions::Format::Csv: {
            // The header is written once, from the first avatar printed. Each joint gives seven
            // columns; for example, a joint named Hips adds Hips.px through Hips.qw.
            if (!csvHeader_) {
                std::printf("t,index,name,frame");
                for (const JointPose& joint : pose.joints)
                    for (const char* field : {"px", "py", "pz", "qx", "qy", "qz", "qw"})
                        std::printf(",%s.%s", joint.name.c_str(), field);
                std::printf("\n");
                csvHeader_ = true;
            }
            // An unread frame leaves its column empty. An unread position prints three empty
            // fields, so columns stay aligned with the header.
            std::printf("%.6f,%u,%s,", seconds, pose.index, pose.name.c_str());
            if (pose.frame) std::printf("%u", *pose.frame);
            for (const JointPose& joint : pose.joints) {
                if (joint.hasPosition)
                    std::printf(",%.9g,%.9g,%.9g", joint.position[0], joint.position[1], joint.position[2]);
                else
                    std::printf(",,,");
                std::printf(",%.9g,%.9g,%.9g,%.9g", joint.rotation[0], joint.rotation[1], joint.rotation[2],
                            joint.rotation[3]);
            }
            std::printf("\n");
            break;
        }
        case DumpOptions::Format::Text: {
            std::printf("%.6f avatar %u %s frame ", seconds, pose.index, pose.name.c_str());
            // In text, a missing frame prints as "-" and a missing position as "(-)".
            if (pose.frame)
                std::printf("%u", *pose.frame);
            else
                std::printf("-");
            for (const JointPose& joint : pose.joints) {
                std::printf(" %s", joint.name.c_str());
                if (joint.hasPosition)
                    std::printf(" (%.3f %.3f %.3f)", joint.position[0], joint.position[1], joint.position[2]);
                else
                    std::printf(" (-)");
                std::printf(" [%.5f %.5f %.5f %.5f]", joint.rotation[0], joint.rotation[1], joint.rotation[2],
                            joint.rotation[3]);
            }
            std::printf("\n");
            break;
        }
        }
    }

    const Api& api_;
    DumpOptions::Format format_;
    // Filled lazily by print, one entry per avatar handle seen.
    std::map<uint64_t, Skeleton> skeletons_; // by avatar handle
    // Set after the CSV header is printed, so it appears only once per dump.
    bool csvHeader_ = false;
};

} // namespace

// Opens the recording first, so an unreadable file is reported and returns 1 before the library is
// loaded. Each chunk is then fed, polled and printed in turn until the file ends, a stop is
// requested or something fails.
int runDump(const DumpOptions& options)
{
    std::optional<RecordingReader> reader;
    try {
        reader.emplace(options.file);
    } catch (const RecordingError& error) {
        std::cerr << "tavelin dump: " << error.what() << '\n';
        return 1;
    }
    Api api;
    if (!api.load()) return 1;
    Source source;
    // calc is taken from the recording's header flags, so the feed decodes it the way it was
    // recorded.
    source.calc = (reader->header().flags & kRecordingFlagCalc) != 0;
    source.preset = options.preset;
    Feed feed;
    if (!openFeed(api, source, feed)) return 1;

    Printer printer(api, options.format);
    int status = 0;
    // Each chunk is processed as it is fed: the poll after it sees everything it held.
    while (!stopRequested) {
        const std::optional<Chunk> chunk = reader->next();
        if (!chunk) break;
        // A chunk the feed refuses ends the dump with status 1.
        if (!feed.send(*chunk)) {
            status = 1;
            break;
        }
        // For example, a chunk received at 1,500,000 µs stamps all its events 1.5 s, printed as
        // 1.500000 in text.
        const double seconds = static_cast<double>(chunk->timeMicroseconds) / 1e6;
        // seconds is captured per chunk, so every event from this poll carries this chunk's time.
        if (!pollAll(api, feed.application, [&](const TVLEvent_t& event) { printer.print(seconds, event); })) {
            std::cerr << "tavelin dump: polling failed\n";
            status = 1;
            break;
        }
    }
    std::fflush(stdout);
    // The feed's application is closed on every exit from the loop, whether the file ended, a stop
    // was requested or a failure occurred.
    closeApplication(api, feed.application);
    return status;
}

} // namespace tavelin_cli
