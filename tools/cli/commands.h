// The subcommands of `tavelin`. Each returns the process's exit status: 0 success,
// 1 a failure at run time (socket, file, host), 2 is left to the command line.
#pragma once

#include "net.h"

#include <Tavelin/TVLTypes.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

namespace tavelin_cli {

// Set by SIGINT and SIGTERM; every loop checks it at least ten times a second.
extern volatile std::sig_atomic_t stopRequested;

// The transport options shared by the live subcommands.
struct Connection {
    bool udp = true;
    uint16_t udpPort = 0;           // --udp PORT (recording allows 0: any free port)
    std::string udpHost = "0.0.0.0"; // --udp HOST:PORT; only a recording binds to it
    Endpoint tcp;                   // --tcp HOST:PORT
};

struct RecordOptions {
    Connection connection;
    std::string file;
    bool calc = false;
    std::optional<double> durationSeconds;
};

struct DumpOptions {
    enum class Format { Text, Json, Csv };
    std::string file;
    Format format = Format::Text;
    ETVLPreDefinedRenderSettings preset = TVLPreDefinedRenderSettings_Default;
};

struct WatchOptions {
    Connection connection;
    bool calc = false;
    bool json = false;
    ETVLPreDefinedRenderSettings preset = TVLPreDefinedRenderSettings_Default;
    std::optional<double> durationSeconds;
};

struct ViewOptions {
    Connection connection;  // unless replayFile is set
    std::string replayFile; // --replay FILE
    double replaySpeed = 1; // --speed X: X times as fast as recorded
    bool loop = false;      // --loop: start the replay again at its end
    bool calc = false;      // live only: the host sends calc frames (a replay's file says)
    ETVLPreDefinedRenderSettings preset = TVLPreDefinedRenderSettings_Default;
    std::string httpHost = "127.0.0.1";
    int httpPort = 8765; // 0: any free port
};

struct CommandOptions {
    Connection connection;
    Endpoint host; // --host: over UDP, where the host reads messages
    std::string name;
    std::string take;
    double timeoutSeconds = 30;
};

int runRecord(const RecordOptions& options);
int runDump(const DumpOptions& options);
int runWatch(const WatchOptions& options);
int runCommand(const CommandOptions& options);
int runView(const ViewOptions& options);

} // namespace tavelin_cli
