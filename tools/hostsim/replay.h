// Replaying a recording made by `tavelin record`: its chunks go out with the timing
// they were received with, so a client sees the stream as the recorder saw it.
#pragma once

#include "transport.h"

#include <csignal>
#include <optional>
#include <string>

namespace hostsim {

struct ReplaySettings {
    std::string path;
    double speed = 1;   // 2: twice as fast
    bool loop = false;  // start again at the end
    std::optional<double> durationSeconds;
};

// Sends the recording through `transport` (one datagram per chunk over UDP; written to
// the connected clients over TCP, starting when the first one connects) and hands
// client messages to `events` meanwhile. Returns the number of chunks sent; throws
// std::runtime_error when the file is not a recording.
uint64_t replayRecording(Transport& transport, const ReplaySettings& settings, PeerEvents& events,
                         const volatile std::sig_atomic_t& stop);

} // namespace hostsim
