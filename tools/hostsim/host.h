// The stand-in host's run loop: ticks at the stream rate, lets every source send its
// frames, hands client messages to every listener, and stops on a signal or a limit.
#pragma once

#include "stream_clock.h"
#include "stream_source.h"
#include "transport.h"

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace hostsim {

struct RunLimits {
    std::optional<double> seconds;  // from start-up
    std::optional<uint64_t> frames; // ticks of the stream
};

class Host {
public:
    // `clockStart`: time of day of the first frame in milliseconds after midnight, or
    // none for the local time at which the stream starts.
    Host(std::unique_ptr<Transport> transport, double rate, std::optional<uint64_t> clockStart);

    void addSource(std::unique_ptr<StreamSource> source);
    void addListener(std::unique_ptr<MessageListener> listener);

    // Runs until `stop` becomes non-zero or a limit is reached; returns the number of
    // ticks sent. Over TCP the stream starts when the first client connects.
    uint64_t run(const RunLimits& limits, const volatile std::sig_atomic_t& stop);

private:
    std::unique_ptr<Transport> transport_;
    double rate_;
    std::optional<uint64_t> clockStart_;
    std::vector<std::unique_ptr<StreamSource>> sources_;
    std::vector<std::unique_ptr<MessageListener>> listeners_;
};

// Milliseconds after local midnight, now.
uint64_t localTimeOfDayMilliseconds();

} // namespace hostsim
