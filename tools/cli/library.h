// The library as the inspector uses it: the interfaces, an application opened on UDP or
// TCP with a render preset, and polling that takes every waiting event.
#pragma once

#include <Tavelin/Tavelin.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavelin_cli {

const char* describe(ETVLError result);

// The name a hub event's kind goes by in what the inspector prints ("hub-imu"); null for
// an event that is not a hub event.
const char* hubKind(uint32_t eventType);

struct Api {
    Tavelin::ITVLApplication* application = nullptr;
    Tavelin::ITVLSettings* settings = nullptr;
    Tavelin::ITVLRenderSettings* render = nullptr;
    Tavelin::ITVLAvatar* avatar = nullptr;
    Tavelin::ITVLJoint* joint = nullptr;
    Tavelin::ITVLSensorModule* sensorModule = nullptr;
    Tavelin::ITVLTracker* tracker = nullptr;
    Tavelin::ITVLCommand* command = nullptr;
    Tavelin::ITVLCalibrateMotionProgress* progress = nullptr;
    Tavelin::ITVLRecordNotify* recordNotify = nullptr;
    Tavelin::ITVLSystem* system = nullptr;
    Tavelin::ITVLRigidBody* rigidBody = nullptr;
    Tavelin::ITVLOndraHub* hub = nullptr;
    Tavelin::ITVLMarker* marker = nullptr;
    Tavelin::ITVLPWR* pwr = nullptr;
    Tavelin::ITVLAvatarPose* pose = nullptr;
    Tavelin::ITVLApplicationWait* wait = nullptr;
    Tavelin::ITVLApplicationFeed* feed = nullptr;
    Tavelin::ITVLApplicationStatistics* statistics = nullptr;

    // Loads every interface; prints the one missing and returns false.
    bool load();
};

// Where an application reads from.
struct Source {
    bool udp = true;
    std::string host; // TCP: the host; UDP: where the host reads messages (none: receive only)
    uint16_t port = 0;
    uint16_t hostPort = 0; // UDP only, with `host`
    bool calc = false;
    ETVLPreDefinedRenderSettings preset = TVLPreDefinedRenderSettings_Default;
    // Opened for feeding (ITVLApplicationFeed) instead of on a socket: the transport and
    // addresses above are then not used.
    bool feed = false;
};

// Opens an application; 0 and a message on standard error when it cannot be opened.
uint64_t openApplication(const Api& api, const Source& source);
void closeApplication(const Api& api, uint64_t application);

// Hands every event waiting now to `each`, polling until the library has no more; the
// number of events, or none when polling itself fails. Each batch is handed over before
// the next poll, since a poll ends the life of the previous batch's notification handles.
std::optional<size_t> pollAll(const Api& api, uint64_t application, const std::function<void(const TVLEvent_t&)>& each);

// The two-call list pattern of the interfaces: every handle a list operation gives, or
// none when it fails.
std::vector<uint64_t> handles(const std::function<ETVLError(uint64_t*, uint32_t*)>& list);

// An avatar's joints in depth-first order, root first: their names, tags (the rows of
// its whole poses) and parents (index in the same order, -1 for the root). Fixed for the
// avatar's life, so read once per avatar.
struct Skeleton {
    std::vector<std::string> names;
    std::vector<int32_t> tags;
    std::vector<int> parents;
};
Skeleton readSkeleton(const Api& api, uint64_t avatar);

// "default", "unreal4", "unity3d".
std::optional<ETVLPreDefinedRenderSettings> parsePreset(const std::string& text);

// What `watch` and `view` keep per avatar from each of its events: its name, its newest
// frame index with the indexes skipped before it, and its newest time as text
// (HH:MM:SS.mmm posture time, else an HH:MM:SS:FF time code).
struct AvatarFrameNote {
    std::string* name;
    std::optional<uint32_t>* frame;
    uint64_t* gaps;
    std::string* time;
};
void noteAvatarFrame(const Api& api, uint64_t avatar, const AvatarFrameNote& note);

// Something named with its pose in the application's convention; a half whose read
// fails is absent.
struct NamedPose {
    std::string name;
    std::optional<std::array<float, 3>> position;
    std::optional<std::array<float, 4>> rotation;
};

// Every device of a tracker that has a name, in the tracker's order, with its pose.
std::vector<NamedPose> readTrackerDevices(const Api& api, uint64_t tracker);

} // namespace tavelin_cli
