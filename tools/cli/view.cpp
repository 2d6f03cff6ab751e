// `tavelin view`: a live 3D view in the browser of what a client of this host receives,
// in the client's convention. One loop on the main thread polls the application (or
// feeds it a recording at the recording's pace) and, at most at display rate, reads the
// newest poses into a snapshot. A second thread turns each snapshot into JSON, and the
// web server's threads hand the newest JSON to every open page. Each stage keeps only
// the newest value, so a slow page or a slow serialisation skips snapshots instead of
// holding up the receive loop, which would merge frames.
#include "commands.h"
#include "feed.h"
#include "latest.h"
#include "library.h"
#include "stop_signals.h"
#include "view_model.h"
#include "view_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

namespace tavelin_cli {
namespace {

using Clock = std::chrono::steady_clock;

// Display rate: snapshots at most this often, whatever the host's rate.
constexpr std::chrono::microseconds kSnapshotEvery{16667};
// While nothing arrives, a snapshot still goes out this often, so that the page learns
// that the stream stopped.
constexpr std::chrono::milliseconds kHeartbeatEvery{250};

bool hasIndexPage(const std::string& dir) { return !dir.empty() && ::access((dir + "/index.html").c_str(), R_OK) == 0; }

// The page is installed under <prefix>/share/tavelin/view beside <prefix>/bin/tavelin;
// run from the build tree, the tool finds it in the source tree instead.
std::string findWebDir()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        std::string exe(path, static_cast<size_t>(length));
        const std::string bin = exe.substr(0, exe.rfind('/'));
        const std::string installed = bin + "/../share/tavelin/view";
        if (hasIndexPage(installed)) return installed;
    }
    if (hasIndexPage(TAVELIN_VIEW_SOURCE_WEB_DIR)) return TAVELIN_VIEW_SOURCE_WEB_DIR;
    return {};
}

bool isLoopback(const std::string& host) { return host.rfind("127.", 0) == 0; }

// Turns each new snapshot into JSON for the server. Owned by runView; its own thread
// reads `models` and publishes to `texts` until `models` is closed.
class Serializer {
public:
    Serializer(const Latest<ViewModel>& models, Latest<std::string>& texts) : thread_([&models, &texts] {
        uint64_t seen = 0;
        while (!models.isClosed()) {
            const auto next = models.waitNewer(seen, std::chrono::milliseconds(500));
            if (!next.value) continue;
            seen = next.version;
            texts.publish(std::make_shared<const std::string>(toJson(*next.value)));
        }
    })
    {
    }
    ~Serializer() { thread_.join(); }

private:
    std::thread thread_;
};

} // namespace

int runView(const ViewOptions& options)
{
    const std::string webDir = findWebDir();
    if (webDir.empty()) {
        std::cerr << "tavelin view: the page (share/tavelin/view/index.html) is not installed beside the tool\n";
        return 1;
    }
    std::optional<RecordingReader> reader;
    if (!options.replayFile.empty()) {
        try {
            reader.emplace(options.replayFile);
        } catch (const RecordingError& error) {
            std::cerr << "tavelin view: " << error.what() << '\n';
            return 1;
        }
    }
    Api api;
    if (!api.load()) return 1;

    Source source;
    source.preset = options.preset;
    Feed feed;
    uint64_t application = 0;
    if (reader) {
        source.calc = (reader->header().flags & kRecordingFlagCalc) != 0;
        if (!openFeed(api, source, feed)) return 1;
        application = feed.application;
    } else {
        source.udp = options.connection.udp;
        source.port = options.connection.udp ? options.connection.udpPort : options.connection.tcp.port;
        source.host = options.connection.tcp.host;
        source.calc = options.calc;
        application = openApplication(api, source);
        if (!application) return 1;
    }

    Latest<ViewModel> models;
    Latest<std::string> texts;
    ViewServer server(texts, webDir, TAVELIN_VIEW_THREE_DIR);
    std::optional<StopSignalsBlocked> blocked(std::in_place); // until the last thread is started
    const int port = server.start(options.httpHost, options.httpPort);
    if (port == 0) {
        closeApplication(api, application);
        return 1;
    }
    if (reader)
        std::printf("replaying %s at %gx%s\n", options.replayFile.c_str(), options.replaySpeed,
                    options.loop ? ", in a loop" : "");
    else if (source.udp)
        std::printf("viewing udp port %u\n", source.port);
    else
        std::printf("viewing tcp %s\n", options.connection.tcp.text().c_str());
    std::printf("serving http://%s:%d/\n", options.httpHost.c_str(), port);
    std::fflush(stdout);
    if (!isLoopback(options.httpHost))
        std::fprintf(stderr,
                     "tavelin view: warning: listening on %s: the page has no authentication, anyone who can "
                     "reach this address sees the stream\n",
                     options.httpHost.c_str());

    ViewCollector collector(api, readConvention(api, options.preset), application, source.calc);
    int status = 0;
    {
        Serializer serializer(models, texts);
        blocked.reset();
        const auto started = Clock::now();
        auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
        // The replay's own clock: since its (latest) start, at its speed.
        auto replayStarted = started;
        auto replayMicroseconds = [&] {
            return std::chrono::duration<double, std::micro>(Clock::now() - replayStarted).count() *
                   options.replaySpeed;
        };
        std::optional<Chunk> pending = reader ? reader->next() : std::nullopt;
        uint64_t firstChunkMicroseconds = pending ? pending->timeMicroseconds : 0;
        if (reader && !pending) collector.markEnded();
        // At the end of a looping replay: the recording again from its start. An empty or
        // vanished recording ends the replay instead of spinning.
        auto startAgain = [&] {
            try {
                reader.emplace(options.replayFile);
            } catch (const RecordingError&) {
                return false;
            }
            pending = reader->next();
            if (!pending) return false;
            firstChunkMicroseconds = pending->timeMicroseconds;
            replayStarted = Clock::now();
            return true;
        };
        bool eventsSincePublish = false;
        auto lastPublish = Clock::time_point{};
        while (!stopRequested) {
            // A recording goes to the library at the pace it was received (times the
            // speed); a chunk stamped before the first (a clock step while recording) is
            // due at once.
            auto isDue = [&](const Chunk& chunk) {
                return chunk.timeMicroseconds <= firstChunkMicroseconds ||
                       static_cast<double>(chunk.timeMicroseconds - firstChunkMicroseconds) <= replayMicroseconds();
            };
            while (pending && isDue(*pending)) {
                if (!feed.send(*pending)) {
                    status = 1;
                    break;
                }
                pending = reader->next();
                if (!pending && !(options.loop && startAgain())) collector.markEnded();
            }
            if (status != 0) break;
            const auto polled = pollAll(api, application, [&](const TVLEvent_t& event) {
                collector.take(event, seconds());
            });
            if (!polled) {
                std::fprintf(stderr, "tavelin view: polling failed\n");
                status = 1;
                break;
            }
            eventsSincePublish |= *polled > 0;
            const auto now = Clock::now();
            if ((eventsSincePublish && now - lastPublish >= kSnapshotEvery) || now - lastPublish >= kHeartbeatEvery) {
                models.publish(std::make_shared<const ViewModel>(collector.snapshot(seconds())));
                lastPublish = now;
                eventsSincePublish = false;
            }
            // Until the library has something, the next chunk is due or a heartbeat snapshot
            // is; short enough for a stop signal.
            auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(lastPublish + kHeartbeatEvery - now);
            if (pending) {
                const double dueMicroseconds =
                    static_cast<double>(pending->timeMicroseconds - firstChunkMicroseconds) - replayMicroseconds();
                const auto due = std::chrono::microseconds(
                    static_cast<int64_t>(std::max(0.0, dueMicroseconds) / options.replaySpeed));
                timeout = std::min(timeout, std::chrono::duration_cast<std::chrono::milliseconds>(due));
            }
            bool waiting = false;
            api.wait->WaitApplicationEvent(
                &waiting, static_cast<uint32_t>(std::clamp<int64_t>(timeout.count(), 0, 50)), application);
        }
        models.close();
    }
    texts.close();
    server.stop();
    closeApplication(api, application);
    return status;
}

} // namespace tavelin_cli
