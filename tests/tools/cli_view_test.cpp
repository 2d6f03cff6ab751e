// `tavelin view`'s server side against tavelin-hostsim over loopback: the snapshot it
// serves holds what the library reads for the same still pose, in the chosen convention;
// many streaming pages, one that stops reading and one that reloads do not hold up the
// receive loop; a stopped host and an ended replay are reported; the command line
// rejects what it cannot serve. The page itself is tested in a browser
// (view_browser_test.py).
#include "testkit/loopback.h"
#include "tools/hostsim.h"
#include "cli/recording.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace Tavelin::test;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A TCP connection to the view's server on 127.0.0.1; -1 when it cannot connect. A
// receive buffer must be set before connecting, or the window it announces is not cut.
int connectTo(uint16_t port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendText(int fd, const std::string& text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads what is there within `timeout`; false on end of stream or error.
bool readSome(int fd, std::string& into, std::chrono::milliseconds timeout)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

struct HttpResponse {
    int status = 0; // 0: no whole answer in time
    std::string headers, body;
};

// GET `path` on a fresh connection, reading until the server closes it (or, with
// `headers_only`, until the headers are complete: a stream's body never ends).
HttpResponse httpGet(uint16_t port, const std::string& path, std::chrono::milliseconds timeout = 10s,
                     const std::string& host = "127.0.0.1", bool headers_only = false)
{
    const int fd = connectTo(port);
    if (fd < 0) return {};
    std::string response;
    const auto deadline = Clock::now() + timeout;
    if (sendText(fd, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n"))
        while (Clock::now() < deadline && readSome(fd, response, 50ms)) {
            if (headers_only && response.find("\r\n\r\n") != std::string::npos) break;
        }
    ::close(fd);
    const size_t split = response.find("\r\n\r\n");
    if (response.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos) return {};
    return {std::atoi(response.c_str() + 9), response.substr(0, split + 2), response.substr(split + 4)};
}

Json state(uint16_t port)
{
    const HttpResponse response = httpGet(port, "/state");
    return response.status == 200 ? Json::parse(response.body, nullptr, false) : Json();
}

// The number of pages streaming now, as the view counts them; -1 without an answer.
int openStreams(uint16_t port)
{
    const HttpResponse response = httpGet(port, "/state");
    const size_t at = response.headers.find("X-Tavelin-Streams: ");
    return at == std::string::npos ? -1 : std::atoi(response.headers.c_str() + at + 19);
}

// A page's stream: the snapshots of /events as they come. Each event is written whole in
// one chunk, so its "data: ...\n\n" is contiguous in the bytes.
class EventStream {
public:
    explicit EventStream(uint16_t port, int receiveBuffer = 0) : fd_(connectTo(port, receiveBuffer))
    {
        if (fd_ >= 0) sendText(fd_, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    ~EventStream() { close(); }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The next snapshot, waiting at most `timeout`; null when none came or the stream ended.
    Json next(std::chrono::milliseconds timeout = 3s)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const size_t start = buffer_.find("data: ");
            const size_t end = start == std::string::npos ? start : buffer_.find("\n\n", start);
            if (end != std::string::npos) {
                Json event = Json::parse(buffer_.substr(start + 6, end - start - 6), nullptr, false);
                buffer_.erase(0, end + 2);
                return event;
            }
            if (fd_ < 0 || Clock::now() >= deadline || !readSome(fd_, buffer_, 20ms)) return Json();
        }
    }

    // Whether the server closed the stream within `timeout`, reading whatever it sent.
    bool endsWithin(std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        std::string discard;
        while (Clock::now() < deadline) {
            if (!readSome(fd_, discard, 20ms)) return true;
            discard.clear();
        }
        return false;
    }

private:
    int fd_;
    std::string buffer_;
};

// tavelin view on a host, serving on a free loopback port.
class View {
public:
    explicit View(const std::vector<std::string>& arguments) : process(TAVELIN_CLI_PATH, withHttp(arguments))
    {
        for (int line = 0; line < 4 && port == 0; ++line) {
            const auto text = process.readLine(10s);
            if (!text) break;
            if (text->rfind("serving http://127.0.0.1:", 0) == 0)
                port = static_cast<uint16_t>(std::atoi(text->c_str() + std::strlen("serving http://127.0.0.1:")));
        }
        EXPECT_NE(port, 0) << "no serving line: " << process.output() << process.errors();
    }

    // The first snapshot for which `done` holds; null when none does within `timeout`.
    template <class Done>
    Json waitFor(Done&& done, std::chrono::milliseconds timeout = 10s)
    {
        Json found;
        WaitUntil(
            [&] {
                const Json json = state(port);
                if (json.is_object() && done(json)) found = json;
                return !found.is_null();
            },
            timeout);
        return found;
    }

    ChildProcess process;
    uint16_t port = 0;

private:
    static std::vector<std::string> withHttp(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "view");
        arguments.insert(arguments.end(), {"--http", "127.0.0.1:0"});
        return arguments;
    }
};

bool hasAvatars(const Json& json, size_t count)
{
    if (!json.contains("avatars") || json["avatars"].size() != count) return false;
    for (const Json& avatar : json["avatars"])
        if (avatar["joints"].empty()) return false;
    return true;
}

const Json* avatarSource(const Json& json, const std::string& key)
{
    for (const Json& source : json["sources"])
        if (source["source"] == key) return &source;
    return nullptr;
}

TEST(CliView, SnapshotHoldsWhatTheLibraryReadsInTheChosenConvention)
{
    struct Case {
        const char* preset;
        ETVLPreDefinedRenderSettings kind;
        const char* handedness;
        const char* unit;
        const char* up;
    };
    const Case cases[] = {
        {"default", TVLPreDefinedRenderSettings_Default, "right", "cm", "Y"},
        {"unity3d", TVLPreDefinedRenderSettings_Unity3D, "left", "m", "Y"},
        {"unreal4", TVLPreDefinedRenderSettings_Unreal4, "left", "cm", "Z"},
    };
    Hostsim host({"--tcp", "127.0.0.1:0", "--avatars", "2", "--still"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        View view({"--tcp", "127.0.0.1:" + std::to_string(host.port), "--preset", c.preset});
        const Json snapshot = view.waitFor([](const Json& json) { return hasAvatars(json, 2); });
        ASSERT_FALSE(snapshot.is_null()) << view.process.errors();
        EXPECT_EQ(snapshot["state"], "receiving");
        EXPECT_EQ(snapshot["convention"]["preset"], c.preset);
        EXPECT_EQ(snapshot["convention"]["handedness"], c.handedness);
        EXPECT_EQ(snapshot["convention"]["unit"], c.unit);
        EXPECT_EQ(snapshot["convention"]["up"], c.up);

        // The same host read by the library directly, in the same convention.
        LiveApplication app;
        uint64_t render = 0;
        ASSERT_EQ(app.api.render->GetPreDefRenderSettings(c.kind, &render), TVLError_None);
        ASSERT_EQ(app.api.application->SetApplicationRenderSettings(render, app.handle), TVLError_None);
        app.openTcp(host.port);
        for (const Json& avatar : snapshot["avatars"]) {
            const uint32_t index = avatar["index"];
            const uint64_t handle = waitForAvatar(app, index);
            ASSERT_NE(handle, 0u) << "avatar " << index;
            const char* name = nullptr;
            ASSERT_EQ(app.api.avatar->GetAvatarName(&name, handle), TVLError_None);
            EXPECT_EQ(avatar["name"], name);
            uint32_t jointCount = 0;
            ASSERT_EQ(app.api.avatar->GetAvatarJoints(nullptr, &jointCount, handle), TVLError_None);
            ASSERT_EQ(avatar["joints"].size(), jointCount);
            for (const Json& joint : avatar["joints"]) {
                const std::string jointName = joint["name"];
                SCOPED_TRACE(jointName);
                const uint64_t jointHandle = jointNamed(app, handle, jointName.c_str());
                float p[3] = {}, q[4] = {}, lp[3] = {}, lq[4] = {};
                ASSERT_EQ(app.api.joint->GetJointGlobalPosition(&p[0], &p[1], &p[2], jointHandle), TVLError_None);
                ASSERT_EQ(app.api.joint->GetJointGlobalRotation(&q[0], &q[1], &q[2], &q[3], jointHandle), TVLError_None);
                ASSERT_EQ(app.api.joint->GetJointLocalPosition(&lp[0], &lp[1], &lp[2], jointHandle), TVLError_None);
                ASSERT_EQ(app.api.joint->GetJointLocalRotation(&lq[0], &lq[1], &lq[2], &lq[3], jointHandle),
                          TVLError_None);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(joint["p"][i].get<double>(), p[i], 1e-5);
                    EXPECT_NEAR(joint["lp"][i].get<double>(), lp[i], 1e-5);
                }
                for (int i = 0; i < 4; ++i) {
                    EXPECT_NEAR(joint["q"][i].get<double>(), q[i], 1e-5);
                    EXPECT_NEAR(joint["lq"][i].get<double>(), lq[i], 1e-5);
                }
                // The parent the page draws a bone to lists this joint among its children.
                const int parent = joint["parent"];
                if (parent < 0) continue;
                const std::string parentName = avatar["joints"][static_cast<size_t>(parent)]["name"];
                const uint64_t parentHandle = jointNamed(app, handle, parentName.c_str());
                uint64_t children[16] = {};
                uint32_t childCount = 16;
                ASSERT_EQ(app.api.joint->GetJointChild(children, &childCount, parentHandle), TVLError_None);
                EXPECT_NE(std::find(children, children + childCount, jointHandle), children + childCount)
                    << "drawn under " << parentName;
            }
        }
        view.process.signal(SIGINT);
        EXPECT_EQ(view.process.waitForExit(10s), 0);
    }
}

TEST(CliView, ManyPagesAStalledOneAndAReloadDoNotHoldUpTheReceiveLoop)
{
    Hostsim host({"--tcp", "127.0.0.1:0", "--avatars", "2", "--still"});
    View view({"--tcp", "127.0.0.1:" + std::to_string(host.port)});
    const Json first = view.waitFor([](const Json& json) { return hasAvatars(json, 2); });
    ASSERT_FALSE(first.is_null()) << view.process.errors();

    // A page that asks for the stream and never reads it: a tiny receive buffer fills
    // at once, and then every write to it blocks.
    EventStream stalled(view.port, 4096);

    // Pages that read: each must get snapshots, whole and never older than the one before.
    constexpr int kPages = 12;
    constexpr int kSnapshotsEach = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> pages;
    std::vector<int> received(kPages, 0);
    for (int i = 0; i < kPages; ++i)
        pages.emplace_back([&, i] {
            EventStream stream(view.port);
            double lastTime = -1;
            while (received[static_cast<size_t>(i)] < kSnapshotsEach) {
                const Json snapshot = stream.next(5s);
                if (!snapshot.is_object() || !hasAvatars(snapshot, 2) || snapshot["t"].get<double>() <= lastTime) {
                    ++failures;
                    return;
                }
                lastTime = snapshot["t"];
                ++received[static_cast<size_t>(i)];
            }
        });
    // A page reloaded a few times: every new stream starts with a current snapshot.
    for (int reload = 0; reload < 3; ++reload) {
        EventStream stream(view.port);
        const Json snapshot = stream.next(3s);
        ASSERT_TRUE(hasAvatars(snapshot, 2)) << "reload " << reload << ": " << snapshot.dump().substr(0, 200);
    }
    for (std::thread& page : pages) page.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kPages; ++i) EXPECT_EQ(received[static_cast<size_t>(i)], kSnapshotsEach) << "page " << i;

    // The receive loop kept pace with the host all along: every frame index since the
    // first snapshot is counted, received or merged by the library into a newer one,
    // and the view's newest frame is close to what a fresh client reads now.
    const Json last = state(view.port);
    ASSERT_TRUE(hasAvatars(last, 2));
    LiveApplication app;
    app.openTcp(host.port);
    for (const char* key : {"avatar 0", "avatar 1"}) {
        SCOPED_TRACE(key);
        const Json* before = avatarSource(first, key);
        const Json* after = avatarSource(last, key);
        ASSERT_TRUE(before && after);
        const uint64_t indexes = (*after)["frame"].get<uint64_t>() - (*before)["frame"].get<uint64_t>();
        const uint64_t counted = (*after)["frames"].get<uint64_t>() - (*before)["frames"].get<uint64_t>() +
                                 (*after)["gaps"].get<uint64_t>() - (*before)["gaps"].get<uint64_t>();
        EXPECT_EQ(counted, indexes);
        EXPECT_GT(indexes, 0u);
    }
    const uint64_t avatar = waitForAvatar(app, 0);
    ASSERT_NE(avatar, 0u);
    // A sanitizer build may fall behind while a dozen pages stream; it must catch up.
    int64_t behind = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            app.poll();
            uint32_t libraryFrame = 0;
            app.api.avatar->GetAvatarPostureIndex(&libraryFrame, avatar);
            const Json now = state(view.port);
            const Json* source = now.is_object() ? avatarSource(now, "avatar 0") : nullptr;
            behind = source ? static_cast<int64_t>(libraryFrame) - (*source)["frame"].get<int64_t>() : 1000;
            return behind < 30;
        },
        10s))
        << "the view's newest frame lags the host by " << behind << " frames";

    // The stalled page is dropped once its writes time out, freeing its thread; the
    // others have closed, so no stream is left open, and the stalled socket then ends.
    EXPECT_EQ(openStreams(view.port) > 0, true) << "the stalled page counts as open until dropped";
    EXPECT_TRUE(WaitUntil([&] { return openStreams(view.port) == 0; }, 20s))
        << "a page that never reads is kept forever: " << openStreams(view.port) << " streams open";
    EXPECT_TRUE(stalled.endsWithin(15s)) << "the stalled page's connection is never closed";
    view.process.signal(SIGTERM);
    EXPECT_EQ(view.process.waitForExit(10s), 0) << view.process.errors();
}

TEST(CliView, SaysWhenTheStreamStopsAndWhenAReplayEnds)
{
    const std::string recording = ::testing::TempDir() + "cli_view_replay.tvlrec";
    {
        Hostsim host({"--tcp", "127.0.0.1:0", "--avatars", "2", "--still"});
        View view({"--tcp", "127.0.0.1:" + std::to_string(host.port)});
        ASSERT_FALSE(view.waitFor([](const Json& json) { return json["state"] == "receiving"; }).is_null());
        ChildProcess record(TAVELIN_CLI_PATH,
                            {"record", "--tcp", "127.0.0.1:" + std::to_string(host.port), recording, "--duration", "1"});
        EXPECT_EQ(record.waitForExit(15s), 0) << record.errors();
        host.process.signal(SIGTERM);
        const Json stopped = view.waitFor([](const Json& json) { return json["state"] == "stopped"; });
        ASSERT_FALSE(stopped.is_null()) << "the view never said the stream stopped";
        EXPECT_GE(stopped["quiet"].get<double>(), 1.0);
        EXPECT_TRUE(hasAvatars(stopped, 2)) << "the last pose stays on the page";
    }
    // The same take with its first chunk stamped after all the others, as a clock step
    // while recording leaves it: the later chunks are due at once, not never.
    const std::string stepped = ::testing::TempDir() + "cli_view_replay_stepped.tvlrec";
    {
        tavelin_cli::RecordingReader reader(recording);
        tavelin_cli::RecordingWriter writer(stepped, reader.header());
        bool first = true;
        while (const auto chunk = reader.next()) {
            writer.write(first ? chunk->timeMicroseconds + 60'000'000 : chunk->timeMicroseconds, chunk->bytes.data(),
                         chunk->bytes.size());
            first = false;
        }
    }
    std::vector<uint64_t> lastFrames;
    for (const std::string& file : {recording, stepped}) {
        SCOPED_TRACE(file);
        View replay({"--replay", file});
        // A take of one second may have played out before the page's first answer on a
        // loaded machine (the stepped one is fed all at once anyway): the ended view
        // still shows both avatars at the take's last frame.
        EXPECT_FALSE(replay
                         .waitFor([](const Json& json) {
                             return hasAvatars(json, 2) && (json["state"] == "receiving" || json["state"] == "ended");
                         })
                         .is_null())
            << replay.process.errors();
        const Json ended = replay.waitFor([](const Json& json) { return json["state"] == "ended"; });
        ASSERT_FALSE(ended.is_null());
        const Json* avatar = avatarSource(ended, "avatar 0");
        ASSERT_TRUE(avatar);
        lastFrames.push_back((*avatar)["frame"].get<uint64_t>());
    }
    // Both reached the take's last frame.
    EXPECT_EQ(lastFrames[0], lastFrames[1]);
    std::remove(recording.c_str());
    std::remove(stepped.c_str());
}

// On loopback the view answers only requests addressed to loopback: a page elsewhere
// that rebinds its own name to 127.0.0.1 must not read the stream.
TEST(CliView, AnswersOnlyRequestsAddressedToLoopback)
{
    Hostsim host({"--tcp", "127.0.0.1:0", "--still"});
    View view({"--tcp", "127.0.0.1:" + std::to_string(host.port)});
    ASSERT_FALSE(view.waitFor([](const Json& json) { return hasAvatars(json, 1); }).is_null());
    struct Case {
        std::string host;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1:" + std::to_string(view.port), 200},
        {"localhost:" + std::to_string(view.port), 200},
        {"localhost", 200},
        {"attacker.example:" + std::to_string(view.port), 403},
        {"127.0.0.1.attacker.example", 403},
        {"", 403},
    };
    for (const Case& c : cases) {
        for (const char* path : {"/state", "/events", "/"}) {
            // /events streams on: its status line is all this needs. Every answer comes at
            // once; the deadline only bounds a server that never answers, so it is long
            // enough for a sanitized server on a busy machine.
            const bool stream = std::string(path) == "/events";
            const HttpResponse response = httpGet(view.port, path, 20s, c.host, stream);
            EXPECT_EQ(response.status, c.status) << "Host: " << c.host << " " << path;
        }
    }
}

TEST(CliView, ShowsTheReceiveCountsAndSaysWhenTheHostSendsCalcData)
{
    Hostsim host({"--tcp", "127.0.0.1:0", "--calc", "qda", "--still"});
    const std::string address = "127.0.0.1:" + std::to_string(host.port);
    {
        View view({"--tcp", address});
        const Json snapshot = view.waitFor([](const Json& json) { return json["hint"].is_string(); });
        ASSERT_FALSE(snapshot.is_null()) << view.process.errors();
        EXPECT_EQ(snapshot["hint"], "bytes are arriving but none form a frame of the kind you asked for: is the host "
                                    "sending calc data? try --calc");
        EXPECT_GT(snapshot["received"]["bytesSkipped"].get<uint64_t>(), 0u) << snapshot["received"].dump();
        EXPECT_EQ(snapshot["received"]["skeletonFrames"], 0u) << snapshot["received"].dump();
    }
    View view({"--tcp", address, "--calc"});
    const Json snapshot = view.waitFor([](const Json& json) { return hasAvatars(json, 1); });
    ASSERT_FALSE(snapshot.is_null()) << view.process.errors();
    EXPECT_GT(snapshot["received"]["calcFrames"].get<uint64_t>(), 0u) << snapshot["received"].dump();
    EXPECT_TRUE(snapshot["hint"].is_null()) << snapshot.dump();
}

TEST(CliView, CommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message; // in standard error
    };
    const std::vector<Case> cases = {
        {{"view"}, 2, "--replay FILE"},
        {{"view", "--tcp", "127.0.0.1:1", "--replay", "x"}, 2, "excludes"},
        {{"view", "--replay", "x", "--calc"}, 2, "excludes"},
        {{"view", "--udp", "7001", "--http", "127.0.0.1:99999"}, 2, "--http takes"},
        {{"view", "--udp", "7001", "--preset", "maya"}, 2, "--preset takes"},
        {{"view", "--replay", "/nonexistent/recording"}, 1, "tavelin view:"},
        {{"view", "--tcp", "127.0.0.1:1", "--loop"}, 2, "--replay"},
        {{"view", "--udp", "7001", "--speed", "2"}, 2, "--replay"},
        {{"view", "--replay", "x", "--speed", "0"}, 2, "--speed"},
        {{"view", "--replay", "x", "--speed", "fast"}, 2, "--speed"},
    };
    for (const Case& c : cases) {
        ChildProcess tool(TAVELIN_CLI_PATH, c.arguments);
        EXPECT_EQ(tool.waitForExit(10s), c.status) << c.arguments.back();
        EXPECT_NE(tool.errors().find(c.message), std::string::npos) << tool.errors();
    }
}

TEST(CliView, WarnsThatThePageHasNoAuthenticationOffLoopback)
{
    Hostsim host({"--tcp", "127.0.0.1:0", "--still"});
    ChildProcess view(TAVELIN_CLI_PATH,
                      {"view", "--tcp", "127.0.0.1:" + std::to_string(host.port), "--http", "0.0.0.0:0"});
    EXPECT_TRUE(WaitUntil(
        [&] {
            view.readLine(50ms);
            return view.errors().find("no authentication") != std::string::npos;
        },
        10s))
        << view.output() << view.errors();
    view.signal(SIGINT);
    EXPECT_EQ(view.waitForExit(10s), 0) << view.errors();
}

// A replay takes its speed: at half speed a take lasts twice as long as recorded (a
// lower bound, which load cannot break); in a loop at four times the speed, the take's
// frames come again and again and the replay never ends.
TEST(CliView, AReplayTakesItsSpeedAndLoops)
{
    const std::string recording = ::testing::TempDir() + "cli_view_loop.tvlrec";
    {
        Hostsim host({"--tcp", "127.0.0.1:0", "--still"});
        ChildProcess record(TAVELIN_CLI_PATH, {"record", "--tcp", "127.0.0.1:" + std::to_string(host.port),
                                               recording, "--duration", "0.5"});
        ASSERT_EQ(record.waitForExit(15s), 0) << record.errors();
    }
    double recordedSeconds = 0;
    {
        tavelin_cli::RecordingReader reader(recording);
        std::optional<uint64_t> first, last;
        while (const auto chunk = reader.next()) {
            if (!first) first = chunk->timeMicroseconds;
            last = chunk->timeMicroseconds;
        }
        ASSERT_TRUE(first && last);
        recordedSeconds = static_cast<double>(*last - *first) / 1e6;
    }
    View slow({"--replay", recording, "--speed", "0.5"});
    const Json ended = slow.waitFor([](const Json& json) { return json["state"] == "ended"; });
    ASSERT_FALSE(ended.is_null()) << slow.process.errors();
    EXPECT_GE(ended["t"].get<double>(), recordedSeconds / 0.5 * 0.95);
    const Json* avatar = avatarSource(ended, "avatar 0");
    ASSERT_TRUE(avatar);
    const uint64_t recorded = (*avatar)["frames"].get<uint64_t>();
    ASSERT_GT(recorded, 0u);

    View looping({"--replay", recording, "--speed", "4", "--loop"});
    const Json thrice = looping.waitFor(
        [&](const Json& json) {
            EXPECT_NE(json["state"], "ended");
            const Json* source = avatarSource(json, "avatar 0");
            return source && (*source)["frames"].get<uint64_t>() >= 3 * recorded;
        },
        20s);
    EXPECT_FALSE(thrice.is_null()) << looping.process.errors();
    std::remove(recording.c_str());
}

// A second view on the first one's port: it says the port is in use and exits 1,
// instead of serving beside the first and answering every other request.
TEST(CliView, ASecondViewOnABusyPortSaysSo)
{
    Hostsim host({"--tcp", "127.0.0.1:0", "--still"});
    const std::string tcp = "127.0.0.1:" + std::to_string(host.port);
    View first({"--tcp", tcp});
    ASSERT_NE(first.port, 0);
    ChildProcess second(TAVELIN_CLI_PATH, {"view", "--tcp", tcp, "--http", "127.0.0.1:" + std::to_string(first.port)});
    EXPECT_EQ(second.waitForExit(10s), 1) << second.output() << second.errors();
    EXPECT_NE(second.errors().find("port in use"), std::string::npos) << second.errors();
    EXPECT_EQ(second.output().find("serving"), std::string::npos) << second.output();
}

} // namespace
