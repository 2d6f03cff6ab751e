// Ticks are scheduled on absolute deadlines of the monotonic clock, so the rate does
// not drift with the time spent sending. Waiting happens inside the transport's poll,
// which keeps client messages flowing between ticks; the wait also ends when a
// listener has an answer due, so timed answers do not depend on the stream rate.
#include "host.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace hostsim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longest single wait: bounds how late a signal or a limit is noticed.
constexpr milliseconds kMaxWait{50};

// Hands what the transport reports to every listener, in the order they were added,
// with the transport as the way back to the client.
class Dispatch : public PeerEvents {
public:
    Dispatch(const std::vector<std::unique_ptr<MessageListener>>& listeners, PeerSink& replies)
        : listeners_(listeners), replies_(replies)
    {
    }

    void onPeerJoined(PeerId peer) override
    {
        for (const auto& listener : listeners_) listener->onPeerJoined(peer, replies_);
    }
    void onPeerLeft(PeerId peer) override
    {
        for (const auto& listener : listeners_) listener->onPeerLeft(peer);
    }
    void onMessage(PeerId peer, const std::string& json) override
    {
        for (const auto& listener : listeners_) listener->onMessage(peer, json, replies_);
    }

    // The earliest time a listener has something due, after sending what is due now.
    std::optional<Clock::time_point> sendDue()
    {
        std::optional<Clock::time_point> next;
        for (const auto& listener : listeners_) {
            const auto due = listener->sendDue(replies_);
            if (due && (!next || *due < *next)) next = due;
        }
        return next;
    }

private:
    const std::vector<std::unique_ptr<MessageListener>>& listeners_;
    PeerSink& replies_;
};

} // namespace

uint64_t localTimeOfDayMilliseconds()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millisecond = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return ((uint64_t(local.tm_hour) * 60 + uint64_t(local.tm_min)) * 60 + uint64_t(local.tm_sec)) * 1000 +
           uint64_t(millisecond);
}

Host::Host(std::unique_ptr<Transport> transport, double rate, std::optional<uint64_t> clockStart)
    : transport_(std::move(transport)), rate_(rate), clockStart_(clockStart)
{
}

void Host::addSource(std::unique_ptr<StreamSource> source) { sources_.push_back(std::move(source)); }

void Host::addListener(std::unique_ptr<MessageListener> listener) { listeners_.push_back(std::move(listener)); }

uint64_t Host::run(const RunLimits& limits, const volatile std::sig_atomic_t& stop)
{
    const auto started = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate_));
    // Without a time limit the end lies beyond any run.
    const Clock::time_point end =
        limits.seconds
            ? started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*limits.seconds))
            : Clock::time_point::max();
    Dispatch dispatch(listeners_, *transport_);

    std::optional<StreamClock> clock;
    Clock::time_point next = started;
    uint64_t frame = 0;
    while (!stop) {
        const auto now = Clock::now();
        if (now >= end) break;
        if (limits.frames && frame >= *limits.frames) break;
        if (!clock && transport_->hasClient()) {
            clock.emplace(rate_, clockStart_ ? *clockStart_ : localTimeOfDayMilliseconds());
            next = now;
        }
        if (clock && now >= next) {
            const StreamTick tick = clock->tick(frame++);
            for (const auto& source : sources_) source->emit(tick, *transport_);
            next += period;
            // After a long stall (a suspended process) resume the rate instead of
            // sending the missed frames in one burst.
            if (now - next > std::chrono::seconds(1)) next = now + period;
        }
        const std::optional<Clock::time_point> answerDue = dispatch.sendDue();
        // Rounded up: a wait cut short to 0 ms would spin until the deadline.
        auto wait = clock ? std::chrono::ceil<milliseconds>(next - Clock::now()) : kMaxWait;
        if (limits.seconds) wait = std::min(wait, std::chrono::ceil<milliseconds>(end - Clock::now()));
        if (answerDue) wait = std::min(wait, std::chrono::ceil<milliseconds>(*answerDue - Clock::now()));
        wait = std::clamp(wait, milliseconds(0), kMaxWait);
        transport_->service(wait, dispatch);
    }
    transport_->flush(std::chrono::seconds(2));
    return frame;
}

} // namespace hostsim
