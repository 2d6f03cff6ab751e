// Parsing the command line with CLI11 and checking the address.
#include "options.h"

#include "common/ipv4_address.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace session_tool {
namespace {

// Shown at the top of --help through CLI::App; it describes what main does in each mode, so it has
// to follow any change there.
const char kDescription[] = R"(tavelin-session: tries the session protocol by hand or from a script.

  tavelin-session serve [HOST:]PORT [--info TEXT] [--duration SECONDS]
      Runs a server on UDP HOST:PORT (host 127.0.0.1 if left out; port 0 picks a free
      one). Prints "listening on udp HOST:PORT", then one JSON object a line per event:
      a client connected (with its info text), a message arrived, a client disconnected
      (it sent its reset, or its heartbeats stopped). Every line of standard input goes
      to all connected clients as one message; the end of standard input changes
      nothing.
  tavelin-session connect HOST:PORT [--info TEXT] [--duration SECONDS] [--timeout SECONDS]
      Runs a client of the server at HOST:PORT. Prints one JSON object a line when the
      handshake completes (with the server's info text), per message, and when the
      server disconnects or is lost. Every line of standard input goes to the server as
      one message; lines read before the handshake completes wait for it. At the end of
      standard input (once the handshake has completed) the client closes (the server
      gets its reset) and exits. When the handshake has not completed after --timeout
      seconds (5 by default), it says so and exits with status 1.

Both stop, closing properly, on SIGINT, SIGTERM or after --duration. Info texts longer
than 255 bytes are cut off. Exit status 0; 1 when the socket cannot be used or no server
answers; 2 for a bad command line.)";

// Only digits pass, so signs, spaces and the other forms strtoul would take are refused before it
// runs. Five digits at most keep the value small enough for the range check, e.g. "65536" passes
// the digit checks and fails on range, while "000080" fails on length and "00080" gives 80.
bool parsePort(const std::string& text, uint16_t& port)
{
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool isDottedIpv4(const std::string& text)
{
    // As the protocol's own parameters: leading zeros are refused.
    return Tavelin::parseIpv4(text, Tavelin::Ipv4LeadingZeros::Refused).has_value();
}

} // namespace

bool parseAddress(const std::string& text, Options::Mode mode, std::string& host, uint16_t& port)
{
    const std::size_t colon = text.rfind(':');
    std::string hostText = "127.0.0.1", portText = text;
    if (colon != std::string::npos) {
        hostText = text.substr(0, colon);
        portText = text.substr(colon + 1);
    } else if (mode == Options::Mode::Connect) {
        return false;
    }
    if (!isDottedIpv4(hostText) || !parsePort(portText, port)) return false;
    // Port 0 is accepted only for serve, where it asks for a free port; connect needs an actual
    // destination.
    if (mode == Options::Mode::Connect && port == 0) return false;
    // host is set only once every check passes, but port may already hold the parsed value when
    // connect is refused for port 0.
    host = hostText;
    return true;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    CLI::App app{kDescription, "tavelin-session"};
    // Exactly one of serve or connect must be given, which is what lets get_subcommands().front()
    // below be taken without a check.
    app.require_subcommand(1);
    Options options;
    // Both subcommands bind their options to these same variables; only one subcommand can be
    // chosen, so they never clash.
    std::string address;
    double duration = 0;
    // CLI11 treats an empty string as success and any other text as the error message. strtod must
    // use up the whole text and give a finite number above zero: "2.5" passes; "2s", "inf", "0"
    // and "-1" fail.
    const auto positiveSeconds = [](const std::string& text) {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        const bool isValid = !text.empty() && *end == '\0' && std::isfinite(seconds) && seconds > 0;
        return isValid ? std::string() : "takes a positive number of seconds, not \"" + text + "\"";
    };
    // Both modes get the same address, --info and --duration options; --timeout exists only under
    // connect, so "serve 9000 --timeout 3" is a parse error.
    for (const auto& [name, help] : {std::pair{"serve", "run a server"}, std::pair{"connect", "run a client"}}) {
        CLI::App* mode = app.add_subcommand(name, help);
        mode->add_option("address", address, name == std::string("serve") ? "[HOST:]PORT" : "HOST:PORT")->required();
        mode->add_option("--info", options.info, "info text for the handshake");
        mode->add_option("--duration", duration, "stop after this many seconds")->check(positiveSeconds);
        if (name == std::string("connect"))
            mode->add_option("--timeout", options.connectTimeoutSeconds,
                             "give up when the handshake has not completed after this many seconds (default 5)")
                ->check(positiveSeconds);
    }
    // Checked before CLI11 parses, so a first word that is neither an option nor a known mode gets
    // a message that names it.
    if (argc >= 2 && argv[1][0] != '-' && std::string(argv[1]) != "serve" && std::string(argv[1]) != "connect")
        throw UsageError("unknown mode \"" + std::string(argv[1]) + "\": use serve or connect");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        // Every other parse error becomes UsageError, which main reports with exit status 2.
        throw UsageError(error.what());
    }
    CLI::App* chosen = app.get_subcommands().front();
    options.mode = chosen->get_name() == "serve" ? Options::Mode::Serve : Options::Mode::Connect;
    // The address can only be checked after parsing, because the form it must take depends on the
    // chosen mode.
    if (!parseAddress(address, options.mode, options.host, options.port)) {
        throw UsageError(options.mode == Options::Mode::Serve
                             ? "serve needs [HOST:]PORT with a dotted IPv4 HOST and PORT 0 to 65535, not \"" +
                                   address + "\""
                             : "connect needs HOST:PORT with a dotted IPv4 HOST and PORT 1 to 65535, not \"" +
                                   address + "\"");
    }
    // The deadline is set only when --duration was given, so the default 0 of `duration` never
    // becomes one.
    if (chosen->count("--duration")) options.durationSeconds = duration;
    return options;
}

} // namespace session_tool
