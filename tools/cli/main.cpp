// tavelin: a command-line inspector of a capture host's stream, written on the
// library's public interface. Reads the command line with CLI11 and runs one
// subcommand. Exit status 0 success, 1 failure at run time, 2 a bad command line.
#include "commands.h"
#include "library.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace tavelin_cli {

// Written by the signal handler and read by the subcommands' loops. volatile sig_atomic_t is the
// type a handler may assign to.
volatile std::sig_atomic_t stopRequested = 0;

} // namespace tavelin_cli

namespace {

using namespace tavelin_cli;

// Used by CLI11 as the app description and printed by --help above CLI11's own option list.
const char kDescription[] = R"(tavelin: inspects what a capture host streams.

  tavelin watch (--udp PORT | --tcp HOST:PORT) [--calc] [--preset NAME] [--json] [--duration S]
      a live view, refreshed once a second, of every source the host sends
  tavelin record (--udp [HOST:]PORT | --tcp HOST:PORT) FILE [--calc] [--duration S]
      records the received bytes with their receive times (see tools/cli/README.md);
      over UDP it binds to HOST (all interfaces when left out)
  tavelin dump FILE [--json | --csv] [--preset NAME]
      decodes a recording through the library, one line per event
  tavelin command (--udp PORT --host HOST:PORT | --tcp HOST:PORT) NAME [--take NAME] [--timeout S]
      sends a command and prints the host's replies and notifications; over UDP the
      command goes to --host, the address where the host reads messages; gives up
      after --timeout seconds (30 by default)

  tavelin view (--udp PORT | --tcp HOST:PORT [--calc] | --replay FILE [--speed X] [--loop])
               [--preset NAME] [--http [HOST:]PORT]
      a live 3D view in the browser at http://127.0.0.1:8765/ (the page has no
      authentication: it listens on loopback unless --http names another address);
      a replay plays X times as fast as recorded (0.01 to 100) and, with --loop,
      starts again at its end

Presets: default (the host's convention), unreal4, unity3d. SIGINT or SIGTERM ends
watch, record and view cleanly. Exit status 0 success, 1 failure, 2 bad command line.)";

// Only sets the flag; the running loops notice it and wind down themselves.
void handleStop(int) { tavelin_cli::stopRequested = 1; }

// No SA_RESTART: a signal interrupts a waiting poll, so the loops notice at once.
void installSignals()
{
    // Value-initialising the struct leaves sa_flags zero, so SA_RESTART stays off as the comment
    // above needs.
    struct sigaction action {};
    action.sa_handler = handleStop;
    // No other signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed connection fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

// Thrown for any bad command line in run. main turns it into exit status 2 with a pointer to
// --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --udp and --tcp on one subcommand, exactly one of them required.
struct TransportOptions {
    // The raw option text; resolve parses it only after CLI11 has checked that the two options
    // exclude each other.
    std::string udp, tcp;
    CLI::Option* udpOption = nullptr;
    CLI::Option* tcpOption = nullptr;
    bool orReplay = false; // the subcommand also takes --replay

    void add(CLI::App* app)
    {
        udpOption = app->add_option("--udp", udp, "receive on this UDP port");
        tcpOption = app->add_option("--tcp", tcp, "connect to the host at HOST:PORT");
        // The exclusion is declared in both directions, so CLI11 rejects the pair whichever comes
        // first.
        udpOption->excludes(tcpOption);
        tcpOption->excludes(udpOption);
    }

    // CLI11 requires neither option, because view may use --replay instead, so presence is checked
    // here. view calls resolve only when --replay is absent.
    Connection resolve(bool allowPortZero) const
    {
        Connection connection;
        if (udpOption->count() == 0 && tcpOption->count() == 0)
            throw UsageError(std::string("give --udp PORT or --tcp HOST:PORT") + (orReplay ? " or --replay FILE" : ""));
        if (udpOption->count() > 0) {
            // A bare port, or HOST:PORT whose host is ignored (the socket binds to all).
            const std::string text = udp.find(':') == std::string::npos ? "0.0.0.0:" + udp : udp;
            // Port 0 passes only when allowPortZero is set, which run does for record alone.
            const auto endpoint = parseEndpoint(text, allowPortZero);
            if (!endpoint)
                throw UsageError("--udp takes a port from " + std::string(allowPortZero ? "0" : "1") +
                                 " to 65535, not \"" + udp + "\"");
            connection.udp = true;
            connection.udpPort = endpoint->port;
            connection.udpHost = endpoint->host;
        } else {
            const auto endpoint = parseEndpoint(tcp);
            if (!endpoint) throw UsageError("--tcp takes HOST:PORT with an IPv4 host, not \"" + tcp + "\"");
            connection.udp = false;
            connection.tcp = *endpoint;
        }
        return connection;
    }
};

// A CLI11 check, where an empty string accepts and any other string is the error message. "2.5"
// passes, while "0", "-1", "inf", "nan", "5s" and "" fail.
std::function<std::string(const std::string&)> positiveSeconds()
{
    return [](const std::string& text) {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        const bool valid = !text.empty() && *end == '\0' && std::isfinite(seconds) && seconds > 0;
        return valid ? std::string() : "takes a positive number of seconds, not \"" + text + "\"";
    };
}

// Presets stay as text during parsing and are converted afterwards, so an unknown name becomes a
// UsageError that lists the accepted names.
ETVLPreDefinedRenderSettings presetOf(const std::string& text)
{
    const auto preset = parsePreset(text);
    if (!preset) throw UsageError("--preset takes default, unreal4 or unity3d, not \"" + text + "\"");
    return *preset;
}

// The only values command's name argument accepts, enforced by CLI11::IsMember.
const std::vector<std::string> kCommandNames = {"start-capture", "stop-capture",         "zero-position",
                                                "calibrate",     "start-record",         "stop-record",
                                                "resume-posture", "resume-hands-posture", "clear-drift"};

int run(int argc, char** argv)
{
    CLI::App app{kDescription, "tavelin"};
    // Exactly one subcommand is required; none or two is a parse error.
    app.require_subcommand(1);

    TransportOptions watchTransport, recordTransport, commandTransport, viewTransport;
    // These are the values used when --preset is not given.
    std::string watchPreset = "default", dumpPreset = "default";
    // A duration is copied into the options only when --duration was given, so the options' own
    // default stands otherwise.
    double watchDuration = 0, recordDuration = 0;
    WatchOptions watch;
    RecordOptions record;
    DumpOptions dump;
    CommandOptions command;
    bool dumpJson = false, dumpCsv = false;

    CLI::App* watchCommand = app.add_subcommand("watch", "a live view of every source, once a second");
    watchTransport.add(watchCommand);
    watchCommand->add_flag("--calc", watch.calc, "the host sends calc (raw sensor) frames");
    watchCommand->add_option("--preset", watchPreset, "coordinate convention: default, unreal4, unity3d");
    watchCommand->add_flag("--json", watch.json, "one JSON object a second instead of the table");
    watchCommand->add_option("--duration", watchDuration, "stop after this many seconds")->check(positiveSeconds());

    CLI::App* recordCommand = app.add_subcommand("record", "record the received bytes into FILE");
    recordTransport.add(recordCommand);
    recordCommand->add_option("file", record.file, "the recording to write")->required();
    recordCommand->add_flag("--calc", record.calc, "mark the recording as a calc stream (dump then asks for calc data)");
    recordCommand->add_option("--duration", recordDuration, "stop after this many seconds")->check(positiveSeconds());

    CLI::App* dumpCommand = app.add_subcommand("dump", "decode a recording, one line per event");
    dumpCommand->add_option("file", dump.file, "the recording to read")->required();
    CLI::Option* json = dumpCommand->add_flag("--json", dumpJson, "one JSON object a line");
    CLI::Option* csv = dumpCommand->add_flag("--csv", dumpCsv, "avatar poses as a CSV table");
    json->excludes(csv);
    csv->excludes(json);
    dumpCommand->add_option("--preset", dumpPreset, "coordinate convention: default, unreal4, unity3d");

    CLI::App* commandCommand = app.add_subcommand("command", "send a command to the host");
    commandTransport.add(commandCommand);
    commandCommand->add_option("name", command.name, "the command")->required()->check(CLI::IsMember(kCommandNames));
    std::string commandHost;
    CLI::Option* host =
        commandCommand->add_option("--host", commandHost, "with --udp: where the host reads messages, HOST:PORT");
    CLI::Option* take = commandCommand->add_option("--take", command.take, "take name (start-record)");
    commandCommand->add_option("--timeout", command.timeoutSeconds, "give up after this many seconds (default 30)")
        ->check(positiveSeconds());

    CLI::App* viewCommand = app.add_subcommand("view", "a live 3D view in the browser");
    viewTransport.add(viewCommand);
    // Set after add. It only changes the wording of resolve's error to mention --replay.
    viewTransport.orReplay = true;
    ViewOptions view;
    std::string viewPreset = "default", viewHttp = "8765";
    CLI::Option* replay = viewCommand->add_option("--replay", view.replayFile, "replay a recording at its own pace");
    // --replay excludes both transports, and --calc, --speed and --loop are tied to it below.
    replay->excludes(viewTransport.udpOption)->excludes(viewTransport.tcpOption);
    // Calc frames only apply to a live view, so --calc is refused together with --replay.
    viewCommand->add_flag("--calc", view.calc, "the host sends calc (raw sensor) frames")->excludes(replay);
    viewCommand->add_option("--preset", viewPreset, "coordinate convention: default, unreal4, unity3d");
    viewCommand->add_option("--http", viewHttp, "where the page is served, [HOST:]PORT (default 127.0.0.1:8765)");
    CLI::Option* speed =
        viewCommand->add_option("--speed", view.replaySpeed, "with --replay: X times as fast (0.01 to 100)")
            ->check(CLI::Range(0.01, 100.0));
    CLI::Option* loop = viewCommand->add_flag("--loop", view.loop, "with --replay: start again at the end");
    // --speed or --loop without --replay is a parse error.
    speed->needs(replay);
    loop->needs(replay);

    try {
        // --help ends with status 0. Every other CLI11 parse error is rethrown as a UsageError,
        // which gives exit status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what());
    }

    // Each branch converts and checks its options, then installs the signal handlers, then runs. A
    // UsageError thrown before installSignals leaves the default signal behaviour in place.
    if (watchCommand->parsed()) {
        watch.connection = watchTransport.resolve(false);
        watch.preset = presetOf(watchPreset);
        if (watchCommand->count("--duration")) watch.durationSeconds = watchDuration;
        installSignals();
        return runWatch(watch);
    }
    if (recordCommand->parsed()) {
        // record is the only subcommand that accepts UDP port 0.
        record.connection = recordTransport.resolve(true);
        if (recordCommand->count("--duration")) record.durationSeconds = recordDuration;
        installSignals();
        return runRecord(record);
    }
    if (dumpCommand->parsed()) {
        // --json and --csv exclude each other, so at most one is set; with neither set the output
        // is plain text.
        dump.format = dumpJson ? DumpOptions::Format::Json : dumpCsv ? DumpOptions::Format::Csv : DumpOptions::Format::Text;
        dump.preset = presetOf(dumpPreset);
        installSignals();
        return runDump(dump);
    }
    if (viewCommand->parsed()) {
        if (replay->count() == 0) view.connection = viewTransport.resolve(false);
        view.preset = presetOf(viewPreset);
        const std::string http = viewHttp.find(':') == std::string::npos ? "127.0.0.1:" + viewHttp : viewHttp;
        // Port 0 is accepted for the page's listener.
        const auto endpoint = parseEndpoint(http, true);
        if (!endpoint) throw UsageError("--http takes [HOST:]PORT with an IPv4 host, not \"" + viewHttp + "\"");
        view.httpHost = endpoint->host;
        view.httpPort = endpoint->port;
        installSignals();
        return runView(view);
    }
    // With exactly one subcommand required and the other four checked above, reaching here means
    // the command subcommand.
    command.connection = commandTransport.resolve(false);
    if (command.connection.udp) {
        // Over UDP the library sends to the address the settings name, not to the sender
        // of the frames: without it a command has nowhere to go.
        if (host->count() == 0) throw UsageError("command --udp needs --host HOST:PORT, where the host reads messages");
        const auto endpoint = parseEndpoint(commandHost);
        if (!endpoint) throw UsageError("--host takes HOST:PORT with an IPv4 host, not \"" + commandHost + "\"");
        command.host = *endpoint;
    } else if (host->count() > 0) {
        throw UsageError("--host applies to --udp only: over TCP commands go to the connected host");
    }
    // --take with any command other than start-record is refused, not silently ignored.
    if (take->count() > 0 && command.name != "start-record") throw UsageError("--take applies to start-record only");
    installSignals();
    return runCommand(command);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // Only UsageError is caught here; run's own return value becomes the exit status, and
        // other exceptions are not handled in main.
        return run(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << "tavelin: " << error.what() << "\nTry 'tavelin --help' for the options.\n";
        return 2;
    }
}
