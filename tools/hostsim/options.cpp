// Option parsing. Every option takes "--name value" or "--name=value"; numbers must be
// whole tokens ("60x" is an error, not 60).
#include "options.h"

#include "command_replies.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace hostsim {
namespace {

// The text --help prints verbatim; its ranges, defaults and combinations restate the checks in
// parseOptions, so a changed limit there has to be changed here as well.
const char kHelp[] = R"(tavelin-hostsim: a stand-in capture host. It streams skeleton or calc frames of
walking, standing or recorded avatars to a Tavelin client, over UDP or TCP, prints
every JSON message the client sends, and answers the client's commands.

Usage:
  tavelin-hostsim --udp HOST:PORT [options]    send to a client receiving on HOST:PORT
  tavelin-hostsim --tcp [HOST:]PORT [options]  wait for clients on HOST:PORT

Transport (one of --udp and --tcp):
  --udp HOST:PORT          the client's UDP address
  --bind HOST:PORT         local UDP address, where client messages arrive (default
                           the client's port + 1, or any free port when that one is
                           taken; on 127.0.0.1 for a loopback client, else on all
                           interfaces). The first line printed gives the address.
  --tcp [HOST:]PORT        listen here (default host 127.0.0.1; port 0: any free port);
                           the stream starts when the first client connects

Frames:
  --calc qda|qdb           send calc frames of that layout instead of skeleton frames:
                           one per avatar and tick, a block per joint (see Calc values)
  --calc-items HEX         item bits of each calc block (default 7E for qda, FA for qdb)
  --sensor-modules N       with --calc qdb: also send, each tick, one calc frame of N
                           stand-alone sensor modules (1 to 64) with avatar index
                           0xFFFFFFFF and no name, ids 1001 to 1000+N. Odd ids lie
                           still; even ids turn about the vertical at 20 degrees per
                           second, tilted 15 degrees. Their blocks hold the items, and
                           their frames the version and time, of the avatars' frames
  --frame-version A.B.C.D  format version of the frames (default 2.1.0.4, calc 2.0.1.0);
                           missing numbers are 0. Skeleton generations: below 1.1 the
                           legacy header, 1.1 the extended one, 2.0 adds rigid bodies,
                           2.1.0.4 adds foot contact
  --no-displacement        joints other than the hips carry no translation
  --rotation-order ORDER   Euler order of the joint angles: XYZ, XZY, YXZ (default),
                           YZX, ZXY or ZYX
  --time none|timecode|posture
                           what the time word holds (default: posture time for skeleton
                           frames from 2.1.0.3, else a time code; none for legacy
                           skeleton frames and calc frames below 2.0.0.1)
  --clock HH:MM:SS[.mmm]   time of day of the first frame (default: the local time when
                           the stream starts)
  --rigid-bodies N         rigid bodies per avatar, from 2.0 (default 1): props in the
                           right hand, left hand, on the head and at the belt, in turn
  --no-grounding           leave out the foot-contact sections
  --trackers N             with skeleton frames: also send, each tick after them, one
                           tracker frame of N tracked devices (1 to 32), ids 1 to N,
                           named tracker-1 to tracker-N. They fly circles round the
                           room at radii of 110 to 290 cm and heights of 40 to 190 cm
                           (odd ids anticlockwise seen from above, even ids clockwise),
                           face the way they go and bank 12 degrees into the turn;
                           centimetres, Y up, Euler angles in the --rotation-order.
                           The frame's time holds the time code (0 with --time none).
                           The device names go to a client that asks (see Answers)
  --hub KINDS              with skeleton frames: also send, each tick after them (and
                           after the tracker frame), one hub frame with a section for
                           each kind in KINDS, a comma-separated list of imu,
                           rigid-bodies, markers and pwr; the sections always go in
                           that order. Centimetres, Y up, quaternions w, x, y, z:
                           imu           sensor modules 1 to 4, upright, each turning
                                         about the vertical at its own steady rate
                                         (12, -18, 24, -30 degrees per second): the
                                         angular velocity reads that rate about Y,
                                         the acceleration 9.81 m/s^2 up (gravity)
                                         plus a shake of under 0.3 m/s^2
                           rigid-bodies  rigid bodies 1 and 2, carried round a
                                         140 cm circle at heights of 90 and 140 cm,
                                         swinging within 90 degrees of rest; the
                                         axis-angle holds the unit axis x, y, z and
                                         the angle in degrees
                           markers       markers 1 to 6, circling at radii of 80 to
                                         150 cm and heights of 25 to 165 cm
                           pwr           PWR devices 1 to 3, circling at radii of 120
                                         to 220 cm, facing the way they go, in the
                                         36-byte layout with status 1 (tracked)
                           The timestamp counts microseconds of stream time to the end
                           of the frame's period: the first frame's is one period

Motion:
  --avatars N              avatars 0 to N-1 (default 1, at most 64)
  --name NAME              avatar name (default Performer); with several avatars the
                           index is appended (Performer0, Performer1, ...)
  --still                  a fixed, known pose instead of the walk: standing on both
                           feet, turned 30 degrees left, arms lowered, elbows bent
  --bvh FILE               play a BVH file in a loop; joints are matched by name, the
                           others stay at rest; its frame time sets the rate
  --bvh-scale FACTOR       file lengths times FACTOR give centimetres (default 1)
  --rate HZ                frames per second per avatar (default 60, or the file's)

Calc values:
  Each block follows its joint in the pose that the skeleton frames show for the same
  frame; rates are worked out across the neighbouring frames (never across the jump
  where a BVH file loops). The room has Y up; the person faces +Z at rest.
  sensor posture, body-part posture
                           the joint's global rotation, sensor to room, as a
                           quaternion x, y, z, w
  angular velocity         degrees per second, in the sensor's frame
  acceleration             m/s^2 in the sensor's frame, gravity included: at rest it
                           reads 9.81 pointing up
  compass                  the earth's field, 0.48 gauss dipping 62 degrees, in the
                           sensor's frame
  temperature              degrees Celsius, 30.2 to 31.8, drifting over minutes
  sensor id                10000 * (avatar index + 1) + joint number, joints numbered
                           from 1 in skeleton order (avatar 0: 10001 to 10059)
  body-part position       centimetres in the room
  displacement speed       centimetres per second in the room
  QDB blocks also carry the frame's time word when --time sends one.

Answers:
  Every command gets a Response at once and a Result when done (Code 0: success).
  Each client is greeted with the master device's serial number and version. A
  client's request for the device list (a message with "MessageReceiver" 1 and
  "MessageType" 1) is answered, each time it comes, with
  {"devices":[{"devId":1,"name":"tracker-1"},...]} when --trackers is given. A
  calibration sends the poses APose, TPose and SPose, then a countdown and the
  collection progress of each; a Cancel operation ends it, and with RunModel Manual
  each pose waits for a Next operation. Recording sends RecordStarted, then
  RecordStoped and RecordFinished (takes in /takes, suffix bvh, named Take001, ...
  when the client gives no name). Failure codes: 1 failed on purpose (--fail),
  2 cancelled, 3 refused (unknown command, bad member, or not possible now).
  --fail COMMAND           answer this command word with a failure (repeatable):
                           StartCapture, StopCapture, ZeroPosition, CalibrateMotion,
                           StartRecored, StopRecored, ResumeOriginalPosture, GPose,
                           ResumeOriginalHandsPosture
  --calibration-seconds SECONDS
                           from a calibration request to its result (default 3)
  --no-replies             answer nothing: no replies, notifications, greeting or
                           device list

Replay:
  --replay FILE            send a recording made by `tavelin record` instead of
                           generated frames, with its original timing: over UDP each
                           chunk is one datagram to the --udp client, over TCP the
                           chunks are written to every connected client (the replay
                           starts when the first one connects). Messages from clients
                           are printed; nothing is answered (the recording holds the
                           host's answers of its time). Exits 0 at the end of the
                           recording; 1 when the file is not a recording
  --speed X                with --replay: play X times as fast (0.01 to 100, default 1)
  --loop                   with --replay: start again at the end, until stopped

Running:
  --duration SECONDS       stop this long after start-up
  --frames N               stop after N frames per avatar
  --help                   show this text and exit

The first line on standard output says where the host listens, for example
"listening on tcp 127.0.0.1:40123"; after it come the JSON messages received, one a
line (the host's answers are not printed). Other reports go to standard error. The
host runs until SIGINT or SIGTERM, or until --duration or --frames is reached, and
then exits with 0. Exit status 1: a socket or the BVH file cannot be used; 2: bad
options.
)";

// Accepts only a finite number that strtod reads to the very end: "60" and "1e3" pass, "60x" stops
// at x and is refused, and "inf" or "nan", which strtod does read, fail the finiteness test.
std::optional<double> parseNumber(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// At most 18 characters, so a decimal value stays below 10^18 and fits in uint64_t. Signs are
// refused by hand because strtoull accepts them and would wrap "-1" to the largest value.
std::optional<uint64_t> parseWhole(const std::string& text, int base = 10)
{
    if (text.empty() || text.size() > 18) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    if (*end != '\0' || text[0] == '-' || text[0] == '+') return std::nullopt;
    return value;
}

// Splits at dots into at most four parts of 0 to 255, and missing parts stay 0, so "2.1" gives
// 2.1.0.0. An empty part, as in "2..1" or a trailing dot, fails parseWhole; a fifth number fails
// the count test before it is stored.
std::optional<FormatVersion> parseVersion(const std::string& text)
{
    uint8_t parts[4] = {};
    size_t start = 0, count = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const auto number = parseWhole(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (!number || *number > 255 || count == 4) return std::nullopt;
        parts[count++] = static_cast<uint8_t>(*number);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return FormatVersion{parts[0], parts[1], parts[2], parts[3]};
}

// Returns milliseconds since midnight: "12:34:56.789" gives ((12 * 60 + 34) * 60 + 56) * 1000 +
// 789 = 45296789. The fraction must be exactly three digits, so "12:34:56.7" fails the length
// test.
std::optional<uint64_t> parseClock(const std::string& text)
{
    // HH:MM:SS with an optional .mmm
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    // Each field is exactly two characters taken by position; all three ranges are checked
    // together once the milliseconds are read.
    const auto hour = parseWhole(text.substr(0, 2)), minute = parseWhole(text.substr(3, 2)),
               second = parseWhole(text.substr(6, 2));
    uint64_t millisecond = 0;
    if (text.size() > 8) {
        if (text[8] != '.' || text.size() != 12) return std::nullopt;
        const auto ms = parseWhole(text.substr(9, 3));
        if (!ms) return std::nullopt;
        millisecond = *ms;
    }
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return ((*hour * 60 + *minute) * 60 + *second) * 1000 + millisecond;
}

// Options that take a value, and the flags that do not.
const char* const kValued[] = {"--udp",      "--bind",          "--tcp",   "--calc",           "--calc-items",
                               "--frame-version", "--rotation-order", "--time", "--clock",     "--rigid-bodies",
                               "--avatars",  "--name",          "--bvh",   "--bvh-scale",      "--rate",
                               "--duration", "--frames",        "--fail",  "--calibration-seconds",
                               "--sensor-modules", "--trackers", "--hub",  "--replay",         "--speed"};
// Each name in these two lists is registered with CLI11 below; any other word starting with dashes
// arrives as an extra and is reported as unknown.
const char* const kFlags[] = {"--help", "--no-displacement", "--no-grounding", "--still", "--no-replies", "--loop"};
// Options that may be given more than once; their values are collected.
const std::set<std::string> kRepeatable = {"--fail"};

// Every usage error leaves parsing through here; main turns UsageError into exit status 2.
[[noreturn]] void bad(const std::string& message) { throw UsageError(message); }

// The kinds named in a --hub list: each at most once, none empty.
HubKinds parseHubKinds(const std::string& list)
{
    const std::string kinds = "the kinds are imu, rigid-bodies, markers and pwr, separated by commas";
    HubKinds hub;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        // The text from `start` up to the next comma, or to the end for the last name.
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool* named = name == "imu"            ? &hub.imu
                      : name == "rigid-bodies" ? &hub.rigidBodies
                      : name == "markers"      ? &hub.markers
                      : name == "pwr"          ? &hub.pwr
                                               : nullptr;
        // Checked before `named`, so "imu,,pwr" or a trailing comma gets this message rather than
        // "unknown kind".
        if (name.empty()) bad("--hub: an empty kind in \"" + list + "\"; " + kinds);
        if (!named) bad("--hub: unknown kind \"" + name + "\"; " + kinds);
        // A second mention finds its flag already set, so "imu,markers,imu" is refused.
        if (*named) bad("--hub: \"" + name + "\" is named twice");
        *named = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return hub;
}

} // namespace

// With one avatar the name stands alone; with three and the name Performer, indices 0 to 2 give
// Performer0 to Performer2.
std::string Options::avatarName(uint32_t index) const { return avatars == 1 ? name : name + std::to_string(index); }

// Points into a static array, so the pointer stays valid for the whole run.
const char* helpText() { return kHelp; }

// Turns argv into Options or throws UsageError. The groups below depend on their order: --calc
// sets the version and item defaults that --frame-version and --calc-items then override, and the
// final version sets the defaults for rigid bodies and the time word.
Options parseOptions(int argc, const char* const* argv)
{
    // CLI11 splits the words ("--name value" and "--name=value"); what they mean, and
    // which combinations make sense, is checked below.
    std::map<std::string, std::vector<std::string>> values;
    // How often each flag was given; a flag given twice is refused below.
    std::map<std::string, int64_t> counts;
    CLI::App app{"tavelin-hostsim"};
    // Called with no name, this removes CLI11's built-in help, so --help reaches the flag list
    // like any other flag.
    app.set_help_flag(); // --help is an ordinary flag here: the help text is our own
    app.allow_extras();  // reported below as unknown options, in our words
    // Each option binds to an entry of `values` or `counts`; std::map never moves its elements on
    // insertion, so these references stay valid while later names are added. TakeAll keeps every
    // occurrence, so repeats are caught below instead of silently overwriting.
    for (const char* name : kValued)
        app.add_option(name, values[name])->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // With override disabled, "--still=1" raises ArgumentMismatch instead of setting the count to
    // 1.
    for (const char* name : kFlags) app.add_flag(name, counts[name])->disable_flag_override();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& error) {
        // A valued option at the end of the line (or before another option), or a flag
        // given a value: the message names the option.
        const std::string what = error.what();
        // The flag case is told apart from a valued option lacking its value only by this wording
        // in CLI11's message.
        const bool isFlag = what.find("flag override") != std::string::npos;
        std::string option; // the longest name in the message, with or without its dashes
        // Keeps the longest option name found in the message, with or without its dashes, so a
        // message about --calc-items is not taken for --calc, whose name it contains.
        const auto findIn = [&](const auto& names) {
            for (const std::string name : names)
                if ((what.find(name) != std::string::npos || what.find(name.substr(2)) != std::string::npos) &&
                    name.size() > option.size())
                    option = name;
        };
        if (isFlag)
            findIn(kFlags);
        else
            findIn(kValued);
        // When no known name appears in the message, CLI11's own text is passed on.
        bad(option.empty() ? what : option + (isFlag ? " takes no value" : " needs a value"));
    } catch (const CLI::ParseError& error) {
        bad(error.what());
    }
    // Only the first unknown word is named.
    if (!app.remaining().empty()) bad("unknown option \"" + app.remaining().front() + "\"");

    std::map<std::string, std::string> given; // an option given twice is refused,
    std::map<std::string, std::vector<std::string>> repeated; // unless it is repeatable
    for (const auto& [name, list] : values) {
        if (list.empty()) continue;
        // A repeatable option keeps all its values; any other option given more than once is
        // refused.
        if (kRepeatable.count(name))
            repeated[name] = list;
        else if (list.size() > 1)
            bad(name + " is given twice");
        // The first value is kept for every option, repeatable ones included, so has("--fail")
        // answers like any other option.
        given.emplace(name, list.front());
    }
    for (const auto& [name, count] : counts) {
        if (count > 1) bad(name + " is given twice");
        // A flag given once is recorded with an empty value; a flag never given has count 0 and no
        // entry at all.
        if (count == 1) given.emplace(name, std::string());
    }

    Options options;
    const auto has = [&](const char* name) { return given.count(name) != 0; };
    // --help wins over every check from here on, but an unknown, repeated or malformed option
    // above is still refused first.
    if (has("--help")) {
        options.help = true;
        return options;
    }

    // Transport.
    if (has("--udp") == has("--tcp")) bad("choose one transport: --udp HOST:PORT or --tcp [HOST:]PORT");
    if (has("--udp")) {
        options.udpClient = parseEndpoint(given["--udp"]);
        // Unlike --tcp, port 0 is refused here, since frames need a real destination.
        if (!options.udpClient || options.udpClient->port == 0)
            bad("--udp needs HOST:PORT with an IPv4 address and a port from 1 to 65535");
        // A host talking to a client on this machine need not be reachable from others.
        if (options.udpClient->host.rfind("127.", 0) == 0) options.udpLocal.host = "127.0.0.1";
        if (options.udpClient->port < 65535) options.udpLocal.port = static_cast<uint16_t>(options.udpClient->port + 1);
    }
    if (has("--bind")) {
        if (!has("--udp")) bad("--bind applies to --udp only");
        const auto local = parseEndpoint(given["--bind"]);
        if (!local) bad("--bind needs HOST:PORT with an IPv4 address");
        // --bind replaces host and port together, overriding both values derived above.
        options.udpLocal = *local;
        // Handed to openUdpTransport so it can tell a derived default from an explicit --bind.
        options.udpLocalIsDefault = false;
    }
    if (has("--tcp")) {
        // The second argument supplies the host when only a port is given, and port 0 is allowed,
        // as the help text describes.
        options.tcpListen = parseEndpoint(given["--tcp"], "127.0.0.1");
        if (!options.tcpListen) bad("--tcp needs [HOST:]PORT with an IPv4 address and a port from 0 to 65535");
    }

    // Frame kind and version.
    if (has("--calc")) {
        const std::string& layout = given["--calc"];
        if (layout != "qda" && layout != "qdb") bad("--calc takes qda or qdb");
        options.calc = true;
        options.calcSource = layout == "qda" ? 1 : 2;
        // The layout-specific item defaults; --calc-items below overrides them.
        options.calcItems = layout == "qda" ? 0x7E : 0xFA;
        // The calc default version; --frame-version, checked further down, overrides it.
        options.version = FormatVersion{2, 0, 1, 0};
        // Options that shape only skeleton frames are refused rather than ignored in a calc
        // stream.
        for (const char* skeletonOnly : {"--no-displacement", "--rotation-order", "--rigid-bodies", "--no-grounding"})
            if (has(skeletonOnly)) bad(std::string(skeletonOnly) + " applies to skeleton frames only");
        if (has("--trackers"))
            bad("--trackers applies to skeleton frames only: a calc stream carries no tracker frames");
        if (has("--hub")) bad("--hub applies to skeleton frames only: a calc stream carries no hub frames");
    } else if (has("--calc-items")) {
        bad("--calc-items needs --calc");
    }
    if (has("--calc-items")) {
        const auto items = parseWhole(given["--calc-items"], 16);
        // Read in base 16, so "7E" gives 126 and "1FF" exceeds 0xFF and is refused.
        if (!items || *items > 0xFF) bad("--calc-items takes a hexadecimal byte, such as 7E");
        options.calcItems = static_cast<uint8_t>(*items);
    }
    if (has("--sensor-modules")) {
        const auto count = parseWhole(given["--sensor-modules"]);
        if (!count || *count < 1 || *count > 64) bad("--sensor-modules takes a number from 1 to 64");
        // Only the QDB layout carries sensor ids, so only it can tell modules apart.
        if (!options.calc || options.calcSource != CalcFrame::kQDB)
            bad("--sensor-modules needs --calc qdb: stand-alone sensor modules are sent in QDB calc frames only");
        options.sensorModules = static_cast<uint32_t>(*count);
    }
    if (has("--frame-version")) {
        const auto version = parseVersion(given["--frame-version"]);
        if (!version) bad("--frame-version takes up to four numbers from 0 to 255, such as 2.1.0.4");
        // Minor and patch numbers are only bounded by 255; only the major number is capped.
        if (version->major > 2) bad("--frame-version: no frame format above 2.x exists");
        options.version = *version;
    }
    // Only skeleton frames below kSkeletonExtendedHeader count as legacy. It is computed once the
    // version is final and drives both the time-word default and the check on --time.
    const bool legacy = !options.calc && options.version < kSkeletonExtendedHeader;

    // Skeleton options.
    options.withDisplacement = !has("--no-displacement");
    if (has("--rotation-order")) {
        const auto order = EulerOrder::parse(given["--rotation-order"]);
        if (!order) bad("--rotation-order takes XYZ, XZY, YXZ, YZX, ZXY or ZYX");
        options.rotationOrder = *order;
    }
    options.grounding = !has("--no-grounding");
    // One rigid body by default from kSkeletonRigidBodies on, none before; the default is taken
    // from the final version.
    options.rigidBodies = options.version >= kSkeletonRigidBodies ? 1 : 0;
    if (has("--rigid-bodies")) {
        const auto count = parseWhole(given["--rigid-bodies"]);
        if (!count || *count > 64) bad("--rigid-bodies takes a number from 0 to 64");
        // A count of 0 is accepted at any version; only a positive count needs the newer format.
        if (*count > 0 && options.version < kSkeletonRigidBodies)
            bad("--rigid-bodies needs --frame-version 2.0 or later");
        options.rigidBodies = static_cast<uint32_t>(*count);
    }

    if (has("--trackers")) {
        const auto count = parseWhole(given["--trackers"]);
        if (!count || *count < 1 || *count > 32) bad("--trackers takes a number from 1 to 32");
        options.trackers = static_cast<uint32_t>(*count);
    }
    // The calc case was already refused above, so the hub kinds apply to skeleton streams only.
    if (has("--hub")) options.hub = parseHubKinds(given["--hub"]);

    // Time words.
    if (options.calc)
        options.time = options.version >= kCalcHeaderTime ? TimeWord::TimeCode : TimeWord::None;
    else
        options.time = legacy                                    ? TimeWord::None
                       : options.version >= kSkeletonPostureTime ? TimeWord::PostureTime
                                                                 : TimeWord::TimeCode;
    if (has("--time")) {
        const std::string& time = given["--time"];
        if (time == "none")
            options.time = TimeWord::None;
        else if (time == "timecode")
            options.time = TimeWord::TimeCode;
        else if (time == "posture")
            options.time = TimeWord::PostureTime;
        else
            bad("--time takes none, timecode or posture");
        // Both checks apply only to an explicit --time, because the defaults above already match
        // the version.
        if (legacy && options.time != TimeWord::None) bad("legacy skeleton frames (below 1.1) have no time word");
        // Calc frames are not held to this version limit; only skeleton frames are.
        if (!options.calc && options.time == TimeWord::PostureTime && options.version < kSkeletonPostureTime)
            bad("--time posture needs --frame-version 2.1.0.3 or later");
    }
    if (has("--clock")) {
        options.clockStartMilliseconds = parseClock(given["--clock"]);
        if (!options.clockStartMilliseconds) bad("--clock takes HH:MM:SS or HH:MM:SS.mmm");
    }

    // Motion.
    if (has("--avatars")) {
        const auto count = parseWhole(given["--avatars"]);
        if (!count || *count < 1 || *count > 64) bad("--avatars takes a number from 1 to 64");
        options.avatars = static_cast<uint32_t>(*count);
    }
    if (has("--name")) options.name = given["--name"];
    // Runs on the final name, given or default, so "--name=" is refused.
    if (options.name.empty()) bad("--name must not be empty");
    // The last index has the most digits, so checking it covers every avatar: 64 avatars check
    // name + "63".
    if (options.avatarName(options.avatars - 1).size() > 31) bad("avatar names are at most 31 bytes (with the index)");
    // --still and --bvh exclude each other; with neither given, the motion keeps its Options
    // default.
    if (has("--still") && has("--bvh")) bad("choose one motion: --still or --bvh");
    if (has("--still")) options.motion = Options::Motion::Still;
    if (has("--bvh")) {
        options.motion = Options::Motion::Bvh;
        options.bvhPath = given["--bvh"];
        if (options.bvhPath.empty()) bad("--bvh needs a file name");
    }
    if (has("--bvh-scale")) {
        // Ordering does not matter here, since has() sees the whole command line.
        if (!has("--bvh")) bad("--bvh-scale needs --bvh");
        const auto scale = parseNumber(given["--bvh-scale"]);
        if (!scale || *scale <= 0) bad("--bvh-scale takes a number above 0");
        options.bvhScale = *scale;
    }
    if (has("--rate")) {
        const auto rate = parseNumber(given["--rate"]);
        // The parsed value replaces the 60 Hz default and, in run, also the BVH file's own rate.
        if (!rate || *rate < 0.1 || *rate > 1000) bad("--rate takes frames per second from 0.1 to 1000");
        options.rate = rate;
    }

    // Answers.
    options.replies = !has("--no-replies");
    // Runs after `replies` is known, so --fail or --calibration-seconds alongside --no-replies is
    // refused rather than silently ignored.
    for (const char* answerOption : {"--fail", "--calibration-seconds"})
        if (!options.replies && has(answerOption)) bad(std::string(answerOption) + " has no effect with --no-replies");
    // operator[] gives an empty list when --fail was never given, and the loop then does nothing.
    // A word named twice passes, since --fail is repeatable.
    for (const std::string& word : repeated["--fail"]) {
        if (!isCommandWord(word))
            bad("--fail takes a command word such as StartCapture (see --help), not \"" + word + "\"");
        options.failingWords.insert(word);
    }
    if (has("--calibration-seconds")) {
        const auto seconds = parseNumber(given["--calibration-seconds"]);
        // Zero and negative values are refused; the upper bound is 600 seconds.
        if (!seconds || *seconds <= 0 || *seconds > 600)
            bad("--calibration-seconds takes seconds above 0, at most 600");
        options.calibrationSeconds = *seconds;
    }

    // Replay.
    if (has("--replay")) {
        options.replayPath = given["--replay"];
        // Still allowed with --replay: the transport options, --duration, --speed and --loop.
        if (options.replayPath.empty()) bad("--replay needs a file name");
        // A recording brings its own frames and answers; options that shape generated
        // frames or answers would silently do nothing.
        for (const char* generated :
             {"--calc", "--calc-items", "--sensor-modules", "--frame-version", "--no-displacement", "--rotation-order",
              "--time", "--clock", "--rigid-bodies", "--no-grounding", "--trackers", "--hub", "--avatars", "--name",
              "--still", "--bvh", "--rate", "--frames", "--fail", "--calibration-seconds", "--no-replies"})
            if (has(generated)) bad(std::string(generated) + " does not apply to --replay: the recording is sent as it is");
    }
    if (has("--speed")) {
        // --speed and --loop are refused without --replay instead of being ignored.
        if (!has("--replay")) bad("--speed needs --replay");
        const auto speed = parseNumber(given["--speed"]);
        if (!speed || *speed < 0.01 || *speed > 100) bad("--speed takes a factor from 0.01 to 100");
        options.replaySpeed = *speed;
    }
    if (has("--loop")) {
        if (!has("--replay")) bad("--loop needs --replay");
        options.replayLoop = true;
    }

    // Running.
    if (has("--duration")) {
        const auto seconds = parseNumber(given["--duration"]);
        // Any positive number of seconds is accepted, fractions included.
        if (!seconds || *seconds <= 0) bad("--duration takes seconds above 0");
        options.durationSeconds = seconds;
    }
    if (has("--frames")) {
        const auto frames = parseWhole(given["--frames"]);
        if (!frames || *frames < 1) bad("--frames takes a number above 0");
        // Left empty when not given; with neither limit set, host.run stops only on a signal.
        options.frames = frames;
    }
    return options;
}

} // namespace hostsim
