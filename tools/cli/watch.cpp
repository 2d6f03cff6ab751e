// `tavelin watch`: a live view of everything the host sends. It polls the library
// often (every few milliseconds, so that frames are seldom merged into one event) and
// once a second prints, per source, its rate over the last second, the frames received,
// the gaps in its frame indexes, its newest frame index and time, and the last error
// the transport reported.
#include "commands.h"
#include "library.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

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
};

std::string twoDigits(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

class Watcher {
public:
    explicit Watcher(const Api& api) : api_(api) {}

    void take(const TVLEvent_t& event)
    {
        const uint64_t handle = event.eventData.u64[0];
        if (event.eventType == TVLEvent_AvatarUpdated) {
            uint32_t index = 0;
            api_.avatar->GetAvatarIndex(&index, handle);
            SourceStats& stats = source("avatar " + std::to_string(index), "avatar");
            noteAvatarFrame(api_, handle, {&stats.name, &stats.frame, &stats.gaps, &stats.time});
            ++stats.frames;
        } else if (event.eventType == TVLEvent_SensorModuleUpdated) {
            uint32_t id = 0;
            api_.sensorModule->GetSensorModuleId(&id, handle);
            SourceStats& stats = source("sensor-module " + std::to_string(id), "sensor-module");
            uint32_t h = 0, m = 0, s = 0, f = 0, rate = 0;
            if (api_.sensorModule->GetSensorModulePostureTimeCode(&h, &m, &s, &f, &rate, handle) == TVLError_None)
                stats.time = twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(s) + ":" + twoDigits(f);
            ++stats.frames;
        } else if (event.eventType == TVLEvent_TrackerUpdated) {
            SourceStats& stats = source("tracker " + std::to_string(handle), "tracker");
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
                list.push_back(entry);
            }
            line["sources"] = list;
            line["lastError"] =
                lastError_ ? Json{{"code", static_cast<int>(*lastError_)}, {"text", describe(*lastError_)}} : Json();
            std::printf("%s\n", line.dump().c_str());
        } else {
            std::printf("--- %.1f s  last error: %s\n", seconds,
                        lastError_ ? (std::to_string(*lastError_) + " (" + describe(*lastError_) + ")").c_str()
                                   : "none");
            if (sources_.empty()) std::printf("nothing received yet\n");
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
        }
        std::fflush(stdout);
    }

private:
    SourceStats& source(const std::string& key, const char* kind)
    {
        SourceStats& stats = sources_[key];
        stats.kind = kind;
        return stats;
    }

    const Api& api_;
    std::map<std::string, SourceStats> sources_;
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

    Watcher watcher(api);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    closeApplication(api, application);
    return status;
}

} // namespace tavelin_cli
