// The command line of tavelin-session: its two modes, the address, and the options.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace session_tool {

struct Options {
    enum class Mode { Serve, Connect };

    Mode mode = Mode::Serve;
    std::string host = "127.0.0.1"; // dotted IPv4
    uint16_t port = 0;
    std::string info;
    std::optional<double> durationSeconds;
    double connectTimeoutSeconds = 5; // connect: how long to wait for the handshake
};

// A command line that cannot be run; its text says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options of `argv`. Throws UsageError for a bad command line. Returns none after
// printing the help to standard output (--help).
std::optional<Options> parseOptions(int argc, char** argv);

// "[HOST:]PORT" (serve: the host may be left out and the port may be 0) or "HOST:PORT"
// (connect: both needed, port 1 to 65535), HOST a dotted IPv4 address. False when the
// text is not one of those.
bool parseAddress(const std::string& text, Options::Mode mode, std::string& host, uint16_t& port);

} // namespace session_tool
