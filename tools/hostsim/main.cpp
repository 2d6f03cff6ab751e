// tavelin-hostsim: wires the command line to a transport, the motion of each avatar,
// the frame source, the message printer and the command answers, and runs until told
// to stop.
#include "bvh_motion.h"
#include "calc_source.h"
#include "command_replies.h"
#include "host.h"
#include "hub_source.h"
#include "message_printer.h"
#include "options.h"
#include "replay.h"
#include "sensor_module_source.h"
#include "skeleton_source.h"
#include "still_motion.h"
#include "tracker_devices.h"
#include "tracker_source.h"
#include "walk_motion.h"

#include "cli/recording.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

using namespace hostsim;

// Written only by the signal handler and read by host.run and replayRecording, which receive it as
// their stop flag; volatile sig_atomic_t is the object type a handler may portably write.
volatile std::sig_atomic_t stopRequested = 0;

// The handler only sets the flag, because almost nothing else may safely run inside a signal
// handler; the loops see it and wind down normally.
void requestStop(int) { stopRequested = 1; }

// No SA_RESTART: a signal interrupts the poll, so the loop notices at once.
void installSignalHandlers()
{
    // Value-initialised, so sa_flags is zero and sa_mask starts empty before the explicit
    // sigemptyset.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, writing to a TCP client that has closed its end fails with EPIPE
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

// One feed per avatar, each with its own motion object; `clip` is null unless the motion is Bvh,
// and then every BvhMotion shares the same parsed clip.
std::vector<AvatarFeed> makeAvatars(const Options& options, const std::shared_ptr<const BvhClip>& clip)
{
    std::vector<AvatarFeed> avatars;
    for (uint32_t i = 0; i < options.avatars; ++i) {
        AvatarFeed feed;
        feed.index = i;
        feed.name = options.avatarName(i);
        switch (options.motion) {
        case Options::Motion::Walk: feed.motion = std::make_unique<WalkMotion>(i, options.avatars); break;
        case Options::Motion::Still: feed.motion = std::make_unique<StillMotion>(i); break;
        case Options::Motion::Bvh: feed.motion = std::make_unique<BvhMotion>(clip, i, options.avatars); break;
        }
        // Moved, because the feed owns its motion through a unique_ptr.
        avatars.push_back(std::move(feed));
    }
    return avatars;
}

// Hands client messages to the printer while a recording plays; nothing answers them.
class PrintMessages : public PeerEvents {
public:
    // Both are held by reference, so the printer and the sink must outlive this object; runReplay
    // declares them first for that reason.
    PrintMessages(MessagePrinter& printer, PeerSink& replies) : printer_(printer), replies_(replies) {}
    void onPeerJoined(PeerId) override {}
    void onPeerLeft(PeerId) override {}
    // The sink is handed on but MessagePrinter::onMessage ignores it, so a replay never writes
    // answers.
    void onMessage(PeerId peer, const std::string& json) override { printer_.onMessage(peer, json, replies_); }

private:
    MessagePrinter& printer_;
    PeerSink& replies_;
};

// parseOptions refuses any line without exactly one of --udp and --tcp, so when udpClient is empty
// tcpListen holds the endpoint.
std::unique_ptr<Transport> openTransport(const Options& options)
{
    if (options.udpClient) return openUdpTransport(*options.udpClient, options.udpLocal, options.udpLocalIsDefault);
    return openTcpTransport(*options.tcpListen);
}

int runReplay(const Options& options)
{
    // A file that is not a recording is reported before the host says it is ready.
    try {
        // Built only to validate the file and dropped at the end of the try block; the
        // RecordingError becomes a runtime_error so that main reports it and exits with 1.
        tavelin_cli::RecordingReader check(options.replayPath);
    } catch (const tavelin_cli::RecordingError& error) {
        throw std::runtime_error(error.what());
    }
    std::unique_ptr<Transport> transport = openTransport(options);
    std::printf("%s\n", transport->readyLine().c_str());
    std::fflush(stdout);
    std::cerr << "tavelin-hostsim: replaying " << options.replayPath << " at " << options.replaySpeed << "x"
              << (options.replayLoop ? ", in a loop" : "") << '\n';
    MessagePrinter printer(stdout);
    PrintMessages events(printer, *transport);
    ReplaySettings settings;
    settings.path = options.replayPath;
    settings.speed = options.replaySpeed;
    settings.loop = options.replayLoop;
    settings.durationSeconds = options.durationSeconds;
    // Blocks until the recording ends (unless looping), the duration runs out or a signal sets the
    // flag, and returns the number of chunks it sent.
    const uint64_t chunks = replayRecording(*transport, settings, events, stopRequested);
    std::cerr << "tavelin-hostsim: sent " << chunks << " recorded chunks, stopping\n";
    return 0;
}

int run(const Options& options)
{
    // A replay takes its own path; parseOptions has already refused every option that shapes
    // generated frames or answers.
    if (!options.replayPath.empty()) return runReplay(options);
    std::shared_ptr<const BvhClip> clip;
    // 60 Hz unless --rate is given; with a BVH file and no --rate the file's frame time wins, so a
    // frame time of 0.0333 s gives about 30 Hz.
    double rate = options.rate.value_or(60.0);
    if (options.motion == Options::Motion::Bvh) {
        // The clip is read before the transport opens, so an unreadable file throws, and main
        // exits with 1 before any ready line is printed.
        clip = std::make_shared<const BvhClip>(readBvhFile(options.bvhPath), options.bvhScale);
        if (!options.rate) rate = 1.0 / clip->file.frameTime;
        std::cerr << "tavelin-hostsim: " << options.bvhPath << ": " << clip->file.frameCount << " frames at " << rate
                  << " Hz, " << clip->matchedCount() << " of " << kJointCount << " joints matched";
        if (!clip->unmatched.empty()) {
            std::cerr << "; not used:";
            for (const std::string& name : clip->unmatched) std::cerr << ' ' << name;
        }
        std::cerr << '\n';
    }

    std::unique_ptr<Transport> transport = openTransport(options);
    // The first line is what scripts and tests wait for: flush it at once.
    std::printf("%s\n", transport->readyLine().c_str());
    std::fflush(stdout);

    // Host takes over the transport; `transport` is empty from here on.
    Host host(std::move(transport), rate, options.clockStartMilliseconds);
    if (options.calc) {
        CalcStreamSettings settings;
        settings.version = options.version;
        settings.source = options.calcSource;
        settings.itemFlags = options.calcItems;
        settings.time = options.time;
        // Each branch builds its own feeds, so a source owns its avatars' motions outright.
        host.addSource(std::make_unique<CalcSource>(settings, makeAvatars(options, clip)));
        // Only reachable with --calc qdb, since parseOptions refuses --sensor-modules otherwise.
        if (options.sensorModules > 0) {
            SensorModuleSettings modules;
            modules.version = options.version;
            modules.itemFlags = options.calcItems;
            modules.time = options.time;
            modules.count = options.sensorModules;
            host.addSource(std::make_unique<SensorModuleSource>(modules));
        }
    } else {
        SkeletonStreamSettings settings;
        settings.version = options.version;
        settings.withDisplacement = options.withDisplacement;
        settings.rotationOrder = options.rotationOrder;
        settings.time = options.time;
        settings.rigidBodies = options.rigidBodies;
        settings.grounding = options.grounding;
        host.addSource(std::make_unique<SkeletonSource>(settings, makeAvatars(options, clip)));
        // Tracker and hub sources exist only in this branch, because parseOptions refuses
        // --trackers and --hub together with --calc.
        if (options.trackers > 0) {
            TrackerStreamSettings trackers;
            trackers.count = options.trackers;
            trackers.rotationOrder = options.rotationOrder;
            trackers.time = options.time;
            host.addSource(std::make_unique<TrackerSource>(trackers));
        }
        // After the tracker frame: the hub frame closes each tick.
        if (options.hub.any()) host.addSource(std::make_unique<HubSource>(options.hub));
    }
    // The printer goes first, so a command is on standard output before its answers
    // are on the wire.
    host.addListener(std::make_unique<MessagePrinter>(stdout));
    // With --no-replies no answering listener is added, so only the printer sees client messages.
    if (options.replies) {
        ReplySettings replies;
        replies.failingWords = options.failingWords;
        // Seconds become whole milliseconds by rounding: 2.5 gives 2500 and 0.0004 gives 0.
        replies.calibrationTime = std::chrono::milliseconds(std::lround(options.calibrationSeconds * 1000));
        replies.log = &std::cerr;
        host.addListener(std::make_unique<CommandReplies>(std::move(replies)));
        // The device list can only name trackers that are streamed, so it is answered only when
        // some are.
        if (options.trackers > 0) host.addListener(std::make_unique<DeviceListReplies>(options.trackers, &std::cerr));
    }

    std::cerr << "tavelin-hostsim: " << options.avatars << (options.avatars == 1 ? " avatar, " : " avatars, ")
              << (options.calc ? (options.calcSource == 1 ? "QDA calc" : "QDB calc") : "skeleton") << " frames "
              << options.version.text() << " at " << rate << " Hz";
    if (options.sensorModules > 0) std::cerr << ", and " << options.sensorModules << " stand-alone sensor modules";
    if (options.trackers > 0)
        std::cerr << ", and " << options.trackers << (options.trackers == 1 ? " tracked device" : " tracked devices");
    if (options.hub.any()) {
        std::cerr << ", and hub data:";
        const char* separator = " ";
        // The separator starts as a space and becomes ", " after the first kind that is on, so imu
        // and markers print as ": 4 sensor modules, 6 markers".
        const auto kind = [&](bool on, uint32_t count, const char* what) {
            if (!on) return;
            std::cerr << separator << count << ' ' << what;
            separator = ", ";
        };
        kind(options.hub.imu, kHubSensorModules, "sensor modules");
        kind(options.hub.rigidBodies, kHubRigidBodies, "rigid bodies");
        kind(options.hub.markers, kHubMarkers, "markers");
        kind(options.hub.pwr, kHubPwrDevices, "PWR devices");
    }
    std::cerr << '\n';
    // Either limit may be empty; with neither given, only SIGINT or SIGTERM ends the run. The
    // result counts frames per avatar.
    const uint64_t frames = host.run(RunLimits{options.durationSeconds, options.frames}, stopRequested);
    std::cerr << "tavelin-hostsim: sent " << frames << " frames per avatar, stopping\n";
    return 0;
}

} // namespace

// Exit status 0 for help or a normal stop, 1 for a runtime failure, 2 for bad options.
int main(int argc, char** argv)
{
    // Installed before anything else, so a SIGINT during start-up sets the flag instead of ending
    // the process.
    installSignalHandlers();
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "tavelin-hostsim: " << error.what() << "\nTry 'tavelin-hostsim --help' for the options.\n";
        return 2;
    }
    // Help is printed and the program exits before any socket is opened, even when other options
    // were given.
    if (options.help) {
        std::fputs(helpText(), stdout);
        return 0;
    }
    try {
        return run(options);
    } catch (const std::exception& error) {
        // A BVH file that cannot be read, a socket that cannot be bound, or no memory.
        std::cerr << "tavelin-hostsim: " << error.what() << '\n';
        return 1;
    }
}
