// Reading the application into a snapshot for the view, and the snapshot as JSON.
#include "view_model.h"

#include "receive_stats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace tavelin_cli {
namespace {

using Json = nlohmann::ordered_json;

// A stream counts as stopped after this long without a frame: several frames at any
// rate a host streams at, and short enough that the page says so before anyone wonders.
constexpr double kStoppedAfterSeconds = 1.0;

// Six decimals keep every value the library gives within rounding, in centimetres and
// in metres, and keep the page's messages short.
double rounded(float value) { return std::round(static_cast<double>(value) * 1e6) / 1e6; }

// Turns a fixed-size float array into a JSON array, passing each value through rounded so that
// float noise does not show: 0.1f is stored as about 0.10000000149 and prints as 0.1.
template <size_t N>
Json vector(const std::array<float, N>& values)
{
    Json out = Json::array();
    for (float value : values) out.push_back(rounded(value));
    return out;
}

// An absent value becomes JSON null rather than a missing key, so the page always finds "p" and
// "q" and can test them for null.
template <size_t N>
Json optionalVector(const std::optional<std::array<float, N>>& values)
{
    return values ? vector(*values) : Json();
}

// One named pose. Either of p and q is null when its read failed, independently of the other.
Json frameJson(const FrameView& frame)
{
    return Json{{"name", frame.name}, {"p", optionalVector(frame.position)}, {"q", optionalVector(frame.rotation)}};
}

} // namespace

// The preset's name is set before anything is read, so a preset whose settings cannot be fetched
// still reports its name, with the struct's other defaults: Y up, Z front, right-handed,
// centimetres.
ConventionView readConvention(const Api& api, ETVLPreDefinedRenderSettings preset)
{
    ConventionView convention;
    convention.preset = preset == TVLPreDefinedRenderSettings_Unreal4   ? "unreal4"
                        : preset == TVLPreDefinedRenderSettings_Unity3D ? "unity3d"
                                                                        : "default";
    uint64_t render = 0;
    // On failure only the preset name is filled in. The caller cannot tell this apart from a real
    // default convention.
    if (api.render->GetPreDefRenderSettings(preset, &render) != TVLError_None) return convention;
    // These defaults are set before the getters because the getters' results are ignored. A getter
    // that fails leaves its value at the default.
    ETVLUpVector up = TVLUpVector_YAxis;
    int32_t upSign = 1, frontSign = 1;
    ETVLFrontVector front = TVLFrontVector_Primary;
    ETVLCoordSystem system = TVLCoordSystem_RightHanded;
    ETVLUnit unit = TVLUnit_Centimeter;
    api.render->GetUpVector(&up, &upSign, render);
    api.render->GetFrontVector(&front, &frontSign, render);
    api.render->GetCoordSystem(&system, render);
    api.render->GetUnit(&unit, render);
    convention.up = up == TVLUpVector_ZAxis ? 'Z' : up == TVLUpVector_XAxis ? 'X' : 'Y';
    // Any positive sign becomes 1. Zero and negative signs both become -1.
    convention.upSign = upSign > 0 ? 1 : -1;
    // With Y up the primary front axis is Z; with Z up it is Y, the secondary X.
    if (convention.up == 'Z') convention.front = front == TVLFrontVector_Secondary ? 'X' : 'Y';
    else convention.front = front == TVLFrontVector_Secondary ? 'X' : 'Z';
    // Same rule as the up sign: only a positive value counts as positive.
    convention.frontSign = frontSign > 0 ? 1 : -1;
    convention.leftHanded = system == TVLCoordSystem_LeftHanded;
    convention.metre = unit == TVLUnit_Meter;
    return convention;
}

ViewCollector::ViewCollector(const Api& api, ConventionView convention, uint64_t application, bool calc)
    : api_(api), convention_(std::move(convention)), application_(application), calc_(calc)
{
}

// operator[] creates the row on first sight with zero counts. Rewriting key and kind on later
// calls stores the same values again, since the key always carries its kind.
SourceView& ViewCollector::source(const std::string& key, const char* kind)
{
    SourceView& stats = sources_[key];
    stats.key = key;
    stats.kind = kind;
    return stats;
}

// Error events record their code and return before lastData_ is set. An error alone therefore
// leaves the state at "waiting" or lets it go on to "stopped".
void ViewCollector::take(const TVLEvent_t& event, double seconds)
{
    const uint64_t handle = event.eventData.u64[0];
    if (event.eventType == TVLEvent_Error) {
        lastError_ = static_cast<ETVLError>(event.eventData.u32[0]);
        return;
    }
    if (event.eventType == TVLEvent_AvatarUpdated) {
        uint32_t index = 0;
        api_.avatar->GetAvatarIndex(&index, handle);
        // Keyed by index, so a remade avatar with the same index replaces the old handle, and
        // snapshot reads only the newest one.
        avatars_[index] = handle;
        SourceView& stats = source("avatar " + std::to_string(index), "avatar");
        // Passes pointers to the row's own fields so that noteAvatarFrame can update them in
        // place.
        noteAvatarFrame(api_, handle, {&stats.name, &stats.frame, &stats.gaps, &stats.time});
        ++stats.frames;
    } else if (event.eventType == TVLEvent_SensorModuleUpdated) {
        uint32_t id = 0;
        api_.sensorModule->GetSensorModuleId(&id, handle);
        ++source("sensor-module " + std::to_string(id), "sensor-module").frames;
    } else if (event.eventType == TVLEvent_TrackerUpdated) {
        // Numbered in the order they first report: a handle is too long to read.
        const size_t number = trackers_.emplace(handle, trackers_.size() + 1).first->second;
        // emplace leaves an existing entry alone, so a tracker that reports again keeps its
        // number. A new handle gets size + 1, so the third distinct tracker becomes "tracker 3".
        SourceView& stats = source("tracker " + std::to_string(number), "tracker");
        int32_t count = 0;
        api_.tracker->GetDeviceCount(&count, handle);
        // A count of 1 gives "1 device"; 0 or a failed read (count stays 0) gives "0 devices".
        stats.name = std::to_string(count) + (count == 1 ? " device" : " devices");
        ++stats.frames;
    } else if (const char* kind = hubKind(event.eventType)) {
        // These flags only ever turn on. After one marker or rigid-body event, every later
        // snapshot reads the hub's lists.
        hubMarkers_ |= event.eventType == TVLEvent_OndraMarkerData;
        hubRigidBodies_ |= event.eventType == TVLEvent_OndraRigidBodyData;
        ++source(kind, kind).frames;
    } else {
        return; // replies and notifications are not data
    }
    // Only data events reach here. This time drives quietSeconds and the receiving/stopped state.
    lastData_ = seconds;
}

const Skeleton& ViewCollector::skeletonOf(uint64_t avatar)
{
    const auto known = skeletons_.find(avatar);
    if (known != skeletons_.end()) return known->second;
    // Avatars are remade when the settings change: skeletons of handles gone stay until
    // there are clearly more than the avatars shown.
    if (skeletons_.size() > 2 * avatars_.size() + 8) skeletons_.clear();
    // std::map keeps references stable across inserts, so a reference returned earlier stays valid
    // until the next clear. For example, with 2 avatars shown, the cache is emptied once it holds
    // more than 12 skeletons, and the current one is read again.
    return skeletons_[avatar] = readSkeleton(api_, avatar);
}

AvatarView ViewCollector::readAvatar(uint64_t avatar)
{
    AvatarView view;
    api_.avatar->GetAvatarIndex(&view.index, avatar);
    const char* name = nullptr;
    if (api_.avatar->GetAvatarName(&name, avatar) == TVLError_None && name) view.name = name;
    uint32_t frame = 0;
    // frame stays empty when the posture index cannot be read, which the JSON shows as null.
    if (api_.avatar->GetAvatarPostureIndex(&frame, avatar) == TVLError_None) view.frame = frame;

    // The whole pose in two calls, rows by joint tag; a NaN row is a read that failed.
    std::array<float, 3 * TVL_AVATAR_POSE_ROWS> globalPositions, localPositions;
    std::array<float, 4 * TVL_AVATAR_POSE_ROWS> globalRotations, localRotations;
    // Starts at the buffers' capacity, and is given to both pose calls.
    uint32_t rows = TVL_AVATAR_POSE_ROWS;
    // Both calls must succeed. If the global read fails, the local one is not attempted, and every
    // joint then keeps its name and parent but has null positions and identity rotations.
    const bool posed =
        api_.pose->GetAvatarGlobalPose(globalPositions.data(), globalRotations.data(), &rows, avatar) ==
            TVLError_None &&
        api_.pose->GetAvatarLocalPose(localPositions.data(), localRotations.data(), &rows, avatar) == TVLError_None;
    const Skeleton& skeleton = skeletonOf(avatar);
    view.joints.resize(skeleton.names.size());
    for (size_t i = 0; i < skeleton.names.size(); ++i) {
        JointView& joint = view.joints[i];
        joint.name = skeleton.names[i];
        joint.parent = skeleton.parents[i];
        const int32_t tag = skeleton.tags[i];
        // A joint with no pose row, or any joint when posing failed, keeps its defaults: no
        // position and the identity quaternion.
        if (!posed || tag < 0 || tag >= static_cast<int32_t>(TVL_AVATAR_POSE_ROWS)) continue;
        const size_t row = static_cast<size_t>(tag);
        // Only the row's first component is tested for NaN. That component stands for the whole
        // row.
        const auto position = [&](const std::array<float, 3 * TVL_AVATAR_POSE_ROWS>& rows3) {
            std::optional<std::array<float, 3>> p;
            if (!std::isnan(rows3[3 * row]))
                p = std::array<float, 3>{rows3[3 * row], rows3[3 * row + 1], rows3[3 * row + 2]};
            return p;
        };
        // A NaN row leaves q at its identity default instead of clearing it.
        const auto rotation = [&](const std::array<float, 4 * TVL_AVATAR_POSE_ROWS>& rows4, std::array<float, 4>& q) {
            if (!std::isnan(rows4[4 * row])) std::copy_n(&rows4[4 * row], 4, q.begin());
        };
        joint.position = position(globalPositions);
        joint.localPosition = position(localPositions);
        rotation(globalRotations, joint.rotation);
        rotation(localRotations, joint.localRotation);
    }
    // One entry per rigid body attached to this avatar. The id read ignores failure, so an
    // unreadable id shows as "rigid body 0".
    for (uint64_t body : handles([&](uint64_t* out, uint32_t* count) {
             return api_.avatar->GetAvatarRigidBodies(out, count, avatar);
         })) {
        FrameView frameView;
        int32_t id = 0;
        api_.rigidBody->GetRigidBodyId(&id, body);
        frameView.name = "rigid body " + std::to_string(id);
        std::array<float, 3> p{};
        std::array<float, 4> q{};
        if (api_.rigidBody->GetRigidBodyPosition(&p[0], &p[1], &p[2], body) == TVLError_None) frameView.position = p;
        if (api_.rigidBody->GetRigidBodyRotation(&q[0], &q[1], &q[2], &q[3], body) == TVLError_None)
            frameView.rotation = q;
        view.rigidBodies.push_back(frameView);
    }
    return view;
}

ViewModel ViewCollector::snapshot(double seconds)
{
    ViewModel model;
    model.seconds = seconds;
    model.convention = convention_;
    // Before any data event, the quiet time is simply the time since the view started.
    model.quietSeconds = lastData_ ? seconds - *lastData_ : seconds;
    // "ended" is shown only once the stream has been quiet for a second. A replay that ends right
    // after its last frames shows "receiving" until then.
    model.state = !lastData_                                ? "waiting"
                  : model.quietSeconds < kStoppedAfterSeconds ? "receiving"
                  : ended_                                   ? "ended"
                                                             : "stopped";
    // Rates are recomputed only if at least 0.25 s have passed; otherwise each row keeps its
    // previous rate. For example, 30 more frames over 0.5 s gives 60 frames per second. A new key
    // starts from 0 in framesAtRate_.
    if (seconds - rateFrom_ >= 0.25) {
        for (auto& [key, stats] : sources_) {
            stats.rate = static_cast<double>(stats.frames - framesAtRate_[key]) / (seconds - rateFrom_);
            framesAtRate_[key] = stats.frames;
        }
        rateFrom_ = seconds;
    }
    for (const auto& entry : sources_) model.sources.push_back(entry.second);
    model.lastError = lastError_;
    // When the statistics cannot be read, received stays empty and the hint below is not
    // recomputed, so the previous verdict is shown.
    model.received = readStatistics(api_, application_);
    // The hint judges whole seconds, as `watch` does, so that it does not flicker.
    if (model.received && seconds - hintFrom_ >= 1.0) {
        // Compares the current counts with those from at least a second earlier, then starts a new
        // window from them.
        hint_ = dataModeHint(hintCounts_, *model.received, calc_);
        hintCounts_ = *model.received;
        hintFrom_ = seconds;
    }
    model.hint = hint_;
    // Avatars come out in index order, because the map is keyed by index.
    for (const auto& entry : avatars_) model.avatars.push_back(readAvatar(entry.second));
    // Trackers are walked in handle order, not by their shown number. All devices of all trackers
    // go into one flat list.
    for (const auto& [tracker, number] : trackers_) {
        (void)number;
        for (FrameView& device : readTrackerDevices(api_, tracker)) model.trackers.push_back(std::move(device));
    }
    if (hubMarkers_) {
        for (uint64_t marker : handles([&](uint64_t* out, uint32_t* count) {
                 return api_.hub->GetMarkerList(out, count);
             })) {
            MarkerView view;
            // The id shown is the handle's low 32 bits. A marker whose position cannot be read is
            // left out entirely.
            view.id = static_cast<uint32_t>(marker & 0xffffffffu);
            if (api_.marker->GetMarkerPosition(&view.position[0], &view.position[1], &view.position[2], marker) ==
                TVLError_None)
                model.markers.push_back(view);
        }
    }
    if (hubRigidBodies_) {
        for (uint64_t body : handles([&](uint64_t* out, uint32_t* count) {
                 return api_.hub->GetRigidBodyList(out, count);
             })) {
            FrameView view;
            // Named after the handle's low 32 bits, like the markers. A body with neither pose
            // read is still listed, with null p and q.
            view.name = "hub body " + std::to_string(body & 0xffffffffu);
            std::array<float, 3> p{};
            std::array<float, 4> q{};
            if (api_.rigidBody->GetRigidBodyPosition(&p[0], &p[1], &p[2], body) == TVLError_None) view.position = p;
            if (api_.rigidBody->GetRigidBodyRotation(&q[0], &q[1], &q[2], &q[3], body) == TVLError_None)
                view.rotation = q;
            model.hubRigidBodies.push_back(view);
        }
    }
    return model;
}

// ordered_json keeps keys in insertion order, so the object's keys appear in the order written
// here.
std::string toJson(const ViewModel& model)
{
    Json out;
    out["t"] = model.seconds;
    out["state"] = model.state;
    out["quiet"] = model.quietSeconds;
    const ConventionView& c = model.convention;
    out["convention"] = {{"preset", c.preset},
                         {"up", std::string(1, c.up)},
                         {"upSign", c.upSign},
                         {"front", std::string(1, c.front)},
                         {"frontSign", c.frontSign},
                         {"handedness", c.leftHanded ? "left" : "right"},
                         {"unit", c.metre ? "m" : "cm"}};
    Json sources = Json::array();
    for (const SourceView& s : model.sources)
        sources.push_back({{"source", s.key},
                           {"kind", s.kind},
                           {"name", s.name},
                           {"rate", std::round(s.rate * 10) / 10},
                           {"frames", s.frames},
                           {"gaps", s.gaps},
                           {"frame", s.frame ? Json(*s.frame) : Json()},
                           {"time", s.time.empty() ? Json() : Json(s.time)}});
    out["sources"] = sources;
    // The code is sent as a number next to its text, so the page can show either one.
    out["lastError"] = model.lastError
                           ? Json{{"code", static_cast<int>(*model.lastError)}, {"text", describe(*model.lastError)}}
                           : Json();
    out["received"] = model.received ? statisticsJson(*model.received) : Json();
    // A null hint pointer becomes JSON null.
    out["hint"] = model.hint ? Json(model.hint) : Json();
    Json avatars = Json::array();
    for (const AvatarView& avatar : model.avatars) {
        Json joints = Json::array();
        for (const JointView& joint : avatar.joints)
            joints.push_back({{"name", joint.name},
                              {"parent", joint.parent},
                              {"p", optionalVector(joint.position)},
                              {"q", vector(joint.rotation)},
                              {"lp", optionalVector(joint.localPosition)},
                              {"lq", vector(joint.localRotation)}});
        Json bodies = Json::array();
        for (const FrameView& body : avatar.rigidBodies) bodies.push_back(frameJson(body));
        avatars.push_back({{"index", avatar.index},
                           {"name", avatar.name},
                           {"frame", avatar.frame ? Json(*avatar.frame) : Json()},
                           {"joints", joints},
                           {"rigidBodies", bodies}});
    }
    out["avatars"] = avatars;
    Json trackers = Json::array();
    for (const FrameView& tracker : model.trackers) trackers.push_back(frameJson(tracker));
    out["trackers"] = trackers;
    Json hubBodies = Json::array();
    for (const FrameView& body : model.hubRigidBodies) hubBodies.push_back(frameJson(body));
    out["hubRigidBodies"] = hubBodies;
    Json markers = Json::array();
    // Markers always have p, since snapshot keeps only markers whose position was read.
    for (const MarkerView& marker : model.markers) markers.push_back({{"id", marker.id}, {"p", vector(marker.position)}});
    out["markers"] = markers;
    // dump() with no indent argument writes the whole object as a single line.
    return out.dump();
}

} // namespace tavelin_cli
