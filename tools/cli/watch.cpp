// `tavelin watch`: a live view of everything the host sends. It waits for the library
// and polls as soon as something arrives (so that frames are seldom merged into one
// event) and once a second prints, per source, its rate over the last second, the
// frames received, the gaps in its frame indexes, its newest frame index and time, and
// the last error the transport reported. For avatars the JSON lines also give the
// spread of the intervals between frame arrivals (on the monotonic clock, as the
// network thread received them) and the frames replaced before a poll took them. Below
// the sources go the library's receive counts, and, when bytes arrive but form no frame
// of the kind asked for, a hint that the host may send the other kind.
#include "commands.h"
#include "library.h"
#include "receive_stats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace tavelin_cli {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

struct SourceStats {
    std::string kind; // avatar, sensor-module, tracker, hub-imu, ...
    std::string name;
    uint64_t frames = 0;
    uint64_t framesAtReport = 0;
    uint64_t gaps = 0; // frame indexes skipped
    std::optional<uint32_t> frame;
    std::string time;
    double rate = 0;
    // Avatars: arrival times of the frames polled since the last report, and the frames
    // the library replaced unpolled in all.
    std::optional<uint64_t> lastArrivalNs;
    std::vector<uint64_t> intervalsNs;
    uint64_t replacedUnread = 0;
};

// The value at or below which `fraction` of the sorted samples lie (nearest rank).
double percentileMs(const std::vector<uint64_t>& sorted, double fraction)
{
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1]) / 1e6;
}

std::string twoDigits(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

class Watcher {
public:
    Watcher(const Api& api, uint64_t application, bool calc) : api_(api), application_(application), calc_(calc) {}

    void take(const TVLEvent_t& event)
    {
        const uint64_t handle = event.eventData.u64[0];
        if (event.eventType == TVLEvent_AvatarUpdated) {
            uint32_t index = 0;
            api_.avatar->GetAvatarIndex(&index, handle);
            SourceStats& stats = source("avatar " + std::to_string(index), "avatar");
            noteAvatarFrame(api_, handle, {&stats.name, &stats.frame, &stats.gaps, &stats.time});
            ++stats.frames;
            TVLFrameTiming_t timing{};
            timing.size = sizeof timing;
            if (api_.pose->GetAvatarFrameTiming(&timing, handle) == TVLError_None) {
                if (stats.lastArrivalNs && timing.arrivalNs > *stats.lastArrivalNs)
                    stats.intervalsNs.push_back(timing.arrivalNs - *stats.lastArrivalNs);
                stats.lastArrivalNs = timing.arrivalNs;
                stats.replacedUnread = timing.replacedUnread;
            }
        } else if (event.eventType == TVLEvent_SensorModuleUpdated) {
            uint32_t id = 0;
            api_.sensorModule->GetSensorModuleId(&id, handle);
            SourceStats& stats = source("sensor-module " + std::to_string(id), "sensor-module");
            uint32_t h = 0, m = 0, s = 0, f = 0, rate = 0;
            if (api_.sensorModule->GetSensorModulePostureTimeCode(&h, &m, &s, &f, &rate, handle) == TVLError_None)
                stats.time = twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(s) + ":" + twoDigits(f);
            ++stats.frames;
        } else if (event.eventType == TVLEvent_TrackerUpdated) {
            // Numbered in the order they first report, as the view numbers them: a handle
            // is too long to read and would break the table.
            const size_t number = trackers_.emplace(handle, trackers_.size() + 1).first->second;
            SourceStats& stats = source("tracker " + std::to_string(number), "tracker");
            int32_t count = 0;
            api_.tracker->GetDeviceCount(&count, handle);
            stats.name = std::to_string(count) + (count == 1 ? " device" : " devices");
            ++stats.frames;
        } else if (const char* kind = hubKind(event.eventType)) {
            ++source(kind, kind).frames;
        } else if (event.eventType == TVLEvent_Error) {
            lastError_ = static_cast<ETVLError>(event.eventData.u32[0]);
        }
    }

    void report(double seconds, bool json)
    {
        for (auto& [key, stats] : sources_) {
            stats.rate = static_cast<double>(stats.frames - stats.framesAtReport) / std::max(seconds - lastReport_, 1e-3);
            stats.framesAtReport = stats.frames;
        }
        lastReport_ = seconds;
        const std::optional<TVLApplicationStatistics_t> counts = readStatistics(api_, application_);
        const char* hint = counts ? dataModeHint(lastCounts_, *counts, calc_) : nullptr;
        if (counts) lastCounts_ = *counts;
        if (json) {
            Json line;
            line["t"] = seconds;
            Json list = Json::array();
            for (const auto& [key, stats] : sources_) {
                Json entry;
                entry["source"] = key;
                entry["kind"] = stats.kind;
                entry["name"] = stats.name;
                entry["rate"] = stats.rate;
                entry["frames"] = stats.frames;
                entry["gaps"] = stats.gaps;
                entry["frame"] = stats.frame ? Json(*stats.frame) : Json();
                entry["time"] = stats.time.empty() ? Json() : Json(stats.time);
                if (stats.kind == "avatar") entry["arrival"] = arrival(stats);
                list.push_back(entry);
            }
            line["sources"] = list;
            line["lastError"] =
                lastError_ ? Json{{"code", static_cast<int>(*lastError_)}, {"text", describe(*lastError_)}} : Json();
            line["received"] = counts ? statisticsJson(*counts) : Json();
            line["hint"] = hint ? Json(hint) : Json();
            std::printf("%s\n", line.dump().c_str());
        } else {
            std::printf("--- %.1f s  last error: %s\n", seconds,
                        lastError_ ? (std::to_string(*lastError_) + " (" + describe(*lastError_) + ")").c_str()
                                   : "none");
            if (sources_.empty())
                std::printf(counts && counts->bytesReceived > 0 ? "no frames yet\n" : "nothing received yet\n");
            else
                std::printf("%-20s %-14s %7s %9s %6s %9s  %s\n", "source", "name", "rate/s", "frames", "gaps",
                            "frame", "time");
            for (const auto& [key, stats] : sources_) {
                std::printf("%-20s %-14s %7.1f %9llu %6llu %9s  %s\n", key.c_str(), stats.name.c_str(), stats.rate,
                            static_cast<unsigned long long>(stats.frames),
                            static_cast<unsigned long long>(stats.gaps),
                            stats.frame ? std::to_string(*stats.frame).c_str() : "-",
                            stats.time.empty() ? "-" : stats.time.c_str());
            }
            if (counts) printCounts(*counts);
            if (hint) std::printf("%s\n", hint);
        }
        std::fflush(stdout);
        // The intervals are the last second's.
        for (auto& entry : sources_) entry.second.intervalsNs.clear();
    }

private:
    static void printCounts(const TVLApplicationStatistics_t& c)
    {
        auto n = [](uint64_t value) { return static_cast<unsigned long long>(value); };
        std::printf("received %llu bytes, %llu skipped; frames: skeleton %llu, calc %llu, tracker %llu, hub %llu; "
                    "json messages %llu, %llu malformed; over the avatar limit %llu\n",
                    n(c.bytesReceived), n(c.bytesSkipped), n(c.skeletonFrames), n(c.calcFrames), n(c.trackerFrames),
                    n(c.hubFrames), n(c.jsonMessages), n(c.malformedMessages), n(c.sourceLimitDrops));
    }

    // The arrival intervals of the last second: their median and 99th percentile in
    // milliseconds (null with fewer than two frames), and the frames replaced unpolled.
    static Json arrival(const SourceStats& stats)
    {
        Json entry;
        std::vector<uint64_t> sorted = stats.intervalsNs;
        std::sort(sorted.begin(), sorted.end());
        const bool measured = !sorted.empty();
        entry["intervals"] = sorted.size();
        entry["intervalP50Ms"] = measured ? Json(percentileMs(sorted, 0.50)) : Json();
        entry["intervalP99Ms"] = measured ? Json(percentileMs(sorted, 0.99)) : Json();
        entry["replacedUnread"] = stats.replacedUnread;
        return entry;
    }

    SourceStats& source(const std::string& key, const char* kind)
    {
        SourceStats& stats = sources_[key];
        stats.kind = kind;
        return stats;
    }

    const Api& api_;
    const uint64_t application_;
    const bool calc_;
    TVLApplicationStatistics_t lastCounts_{}; // as the previous report read them
    std::map<std::string, SourceStats> sources_;
    std::map<uint64_t, size_t> trackers_; // tracker handle -> its number
    std::optional<ETVLError> lastError_;
    double lastReport_ = 0;
};

} // namespace

int runWatch(const WatchOptions& options)
{
    Api api;
    if (!api.load()) return 1;
    Source source;
    source.udp = options.connection.udp;
    source.port = options.connection.udp ? options.connection.udpPort : options.connection.tcp.port;
    source.host = options.connection.tcp.host;
    source.calc = options.calc;
    source.preset = options.preset;
    const uint64_t application = openApplication(api, source);
    if (!application) return 1;
    if (!options.json) {
        if (source.udp)
            std::printf("watching udp port %u\n", source.port);
        else
            std::printf("watching tcp %s\n", options.connection.tcp.text().c_str());
        std::fflush(stdout);
    }

    Watcher watcher(api, application, options.calc);
    const auto started = Clock::now();
    auto nextReport = started + std::chrono::seconds(1);
    int status = 0;
    while (!stopRequested) {
        if (!pollAll(api, application, [&](const TVLEvent_t& event) { watcher.take(event); })) {
            std::fprintf(stderr, "tavelin watch: polling failed\n");
            status = 1;
            break;
        }
        const auto now = Clock::now();
        if (now >= nextReport) {
            watcher.report(std::chrono::duration<double>(now - started).count(), options.json);
            nextReport += std::chrono::seconds(1);
        }
        if (options.durationSeconds && now - started >= std::chrono::duration<double>(*options.durationSeconds)) break;
        // Until something arrives or the report is due; short enough for a stop signal.
        const auto untilReport = std::chrono::duration_cast<std::chrono::milliseconds>(nextReport - Clock::now());
        bool pending = false;
        const auto timeout = static_cast<uint32_t>(std::clamp<int64_t>(untilReport.count(), 0, 100));
        api.wait->WaitApplicationEvent(&pending, timeout, application);
    }
    closeApplication(api, application);
    return status;
}

} // namespace tavelin_cli
