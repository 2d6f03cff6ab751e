// Chunks are scheduled on absolute deadlines from the start of each pass, as the host's
// own ticks are, so a long replay does not drift; the waits happen in the transport's
// service, which keeps client messages flowing.
#include "replay.h"

#include "cli/recording.h"

#include <algorithm>
#include <chrono>

namespace hostsim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longest single wait: bounds how late a signal or the time limit is noticed.
constexpr milliseconds kMaxWait{50};

} // namespace

uint64_t replayRecording(Transport& transport, const ReplaySettings& settings, PeerEvents& events,
                         const volatile std::sig_atomic_t& stop)
{
    // Read it all first: a bad file is reported before anything is sent, and a loop
    // does not read the disk again.
    std::vector<tavelin_cli::Chunk> chunks;
    try {
        chunks = tavelin_cli::readAllChunks(settings.path);
    } catch (const tavelin_cli::RecordingError& error) {
        throw std::runtime_error(error.what());
    }
    const auto started = Clock::now();
    const Clock::time_point end =
        settings.durationSeconds
            ? started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*settings.durationSeconds))
            : Clock::time_point::max();
    const auto wait = [&](Clock::time_point until) {
        until = std::min(until, end);
        while (!stop && Clock::now() < until) {
            const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
            transport.service(std::clamp(left, milliseconds(0), kMaxWait), events);
        }
    };

    // Over TCP the replay starts when a client is there to see it.
    while (!stop && Clock::now() < end && !transport.hasClient()) transport.service(kMaxWait, events);

    uint64_t sent = 0;
    do {
        const auto passStart = Clock::now();
        for (const tavelin_cli::Chunk& chunk : chunks) {
            const auto due = passStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                             static_cast<double>(chunk.timeMicroseconds) / 1e6 / settings.speed));
            wait(due);
            if (stop || Clock::now() >= end) break;
            transport.send(chunk.bytes);
            ++sent;
        }
        // Nothing to play would make the loop spin.
    } while (settings.loop && !chunks.empty() && !stop && Clock::now() < end);
    transport.flush(std::chrono::seconds(2));
    return sent;
}

} // namespace hostsim
