// The command line of tavelin-hostsim: what it accepts, its help text, and the checks
// that turn a bad combination into a clear message.
#pragma once

#include "byte_writer.h"
#include "calc_frame.h"
#include "hub_source.h"
#include "rotation.h"
#include "skeleton_frame.h"
#include "stream_clock.h"
#include "transport.h"

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace hostsim {

struct Options {
    enum class Motion { Walk, Still, Bvh };

    bool help = false;

    // Transport: exactly one of the two.
    std::optional<Endpoint> udpClient;
    // Where client messages arrive: by default the client's port + 1 (loopback when the
    // client is on loopback), so that a client can be told the host's address before the
    // host starts; any free port when that one is taken. --bind sets it exactly.
    Endpoint udpLocal{"0.0.0.0", 0};
    bool udpLocalIsDefault = true;
    std::optional<Endpoint> tcpListen;

    // Frames. Versions, time words, rigid bodies and grounding are resolved from the
    // frame kind and version when not given.
    bool calc = false;
    uint32_t calcSource = 1;
    uint8_t calcItems = 0x7E;
    uint32_t sensorModules = 0; // stand-alone modules, in QDB calc frames of their own
    FormatVersion version{2, 1, 0, 4};
    bool withDisplacement = true;
    EulerOrder rotationOrder;
    TimeWord time = TimeWord::PostureTime;
    std::optional<uint64_t> clockStartMilliseconds;
    uint32_t rigidBodies = 1;
    bool grounding = true;
    uint32_t trackers = 0; // tracked devices, in tracker frames of their own (skeleton streams)
    HubKinds hub;          // kinds of hub data, in hub frames of their own (skeleton streams)

    // Motion.
    uint32_t avatars = 1;
    std::string name = "Performer";
    Motion motion = Motion::Walk;
    std::string bvhPath;
    double bvhScale = 1;
    std::optional<double> rate; // frames per second; none: 60 or the BVH file's

    // Answers to the client's commands.
    bool replies = true;
    std::set<std::string> failingWords; // command words answered with a failure
    double calibrationSeconds = 3;      // from a calibration request to its result

    // Replay of a recording made by `tavelin record`, instead of generated frames.
    std::string replayPath;
    double replaySpeed = 1;
    bool replayLoop = false;

    // Running.
    std::optional<double> durationSeconds;
    std::optional<uint64_t> frames;

    // The name of avatar `index` on the stream.
    std::string avatarName(uint32_t index) const;
};

// A bad command line; what() is the message to print before the usage hint.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Options parseOptions(int argc, const char* const* argv);
const char* helpText();

} // namespace hostsim
