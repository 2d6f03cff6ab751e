// What `tavelin view` shows: a snapshot of everything the application has received,
// read through the library between polls, and its JSON form for the page.
#pragma once

#include "library.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavelin_cli {

struct JointView {
    std::string name;
    int parent = -1; // index in the avatar's joint list; -1 for the root
    std::optional<std::array<float, 3>> position; // global, in the caller's convention
    std::array<float, 4> rotation{0, 0, 0, 1};    // global quaternion x, y, z, w
    std::optional<std::array<float, 3>> localPosition;
    std::array<float, 4> localRotation{0, 0, 0, 1};
};

// A rigid body or a tracked device: a named, oriented point.
using FrameView = NamedPose;

struct AvatarView {
    uint32_t index = 0;
    std::string name;
    std::optional<uint32_t> frame;
    std::vector<JointView> joints;
    std::vector<FrameView> rigidBodies;
};

struct MarkerView {
    uint32_t id = 0;
    std::array<float, 3> position{};
};

// One row of the sources table, as `tavelin watch` counts them.
struct SourceView {
    std::string key; // "avatar 0", "tracker 12", "hub-markers", ...
    std::string kind;
    std::string name;
    double rate = 0;
    uint64_t frames = 0;
    uint64_t gaps = 0; // frame indexes skipped
    std::optional<uint32_t> frame;
    std::string time;
};

// The caller's convention, as the render settings describe it.
struct ConventionView {
    std::string preset;
    char up = 'Y';
    int upSign = 1;
    char front = 'Z';
    int frontSign = 1;
    bool leftHanded = false;
    bool metre = false;
};

struct ViewModel {
    double seconds = 0;        // since the view started
    std::string state;         // "waiting" (nothing yet), "receiving", "stopped", "ended" (replay over)
    double quietSeconds = 0;   // since the last data event
    ConventionView convention;
    std::vector<SourceView> sources;
    std::optional<ETVLError> lastError;
    std::optional<TVLApplicationStatistics_t> received; // the library's receive counts
    const char* hint = nullptr; // set while bytes arrive but form no frame of the kind asked for
    std::vector<AvatarView> avatars;
    std::vector<FrameView> trackers;
    std::vector<FrameView> hubRigidBodies;
    std::vector<MarkerView> markers;
};

// Reads the convention of a predefined render settings object.
ConventionView readConvention(const Api& api, ETVLPreDefinedRenderSettings preset);

// Counts what the application reports and reads the newest poses on request. Owned and
// used by the receive loop's thread only; reads happen between polls, as the library
// requires.
class ViewCollector {
public:
    // `calc`: the application reads calc frames, for the hint about the data mode.
    ViewCollector(const Api& api, ConventionView convention, uint64_t application, bool calc);

    // One event of a poll, at `seconds` since the view started.
    void take(const TVLEvent_t& event, double seconds);
    // The replay has no more chunks: the page says the recording ended.
    void markEnded() { ended_ = true; }
    // Everything as it stands now. Rates are over the time since the previous snapshot
    // (at least a quarter of a second, so that they do not jitter at display rate).
    ViewModel snapshot(double seconds);

private:
    SourceView& source(const std::string& key, const char* kind);
    // An avatar's skeleton: fixed once it is made, so learnt once per avatar.
    const Skeleton& skeletonOf(uint64_t avatar);
    AvatarView readAvatar(uint64_t avatar);

    const Api& api_;
    ConventionView convention_;
    const uint64_t application_;
    const bool calc_;
    // The counts at the start of the hint's window (a second), and its verdict on the last.
    TVLApplicationStatistics_t hintCounts_{};
    double hintFrom_ = 0;
    const char* hint_ = nullptr;
    std::map<std::string, SourceView> sources_;
    std::map<std::string, uint64_t> framesAtRate_;
    double rateFrom_ = 0;
    std::map<uint32_t, uint64_t> avatars_;  // index -> handle
    std::map<uint64_t, Skeleton> skeletons_; // avatar handle -> its skeleton
    std::map<uint64_t, size_t> trackers_; // handle -> number shown, from 1
    bool hubMarkers_ = false, hubRigidBodies_ = false;
    std::optional<ETVLError> lastError_;
    std::optional<double> lastData_;
    bool ended_ = false;
};

// The snapshot as one JSON object (see the page's reader in web/view.js).
std::string toJson(const ViewModel& model);

} // namespace tavelin_cli
