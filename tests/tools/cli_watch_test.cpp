// `tavelin watch` and `tavelin command` against tavelin-hostsim over loopback: the live
// view lists every source the host sends with its rate and frames; a command's exit
// status follows the host's result.
#include "tools/hostsim.h"
#include "support/loopback.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace {

using namespace std::chrono_literals;
using namespace Tavelin::test;
using Json = nlohmann::json;

// The first --json line for which `done` holds; null when none comes in time.
template <class Done>
Json watchUntil(ChildProcess& watch, Done&& done, std::chrono::seconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = watch.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!line) break;
        const Json json = Json::parse(*line, nullptr, false);
        if (!json.is_discarded() && done(json)) return json;
    }
    return Json();
}

TEST(CliWatch, JsonListsEverySourceWithItsRate)
{
    struct Case {
        const char* what;
        std::vector<std::string> hostArguments;
        std::set<std::string> sources;
    };
    const std::vector<Case> cases = {
        {"two avatars", {"--avatars", "2", "--still"}, {"avatar 0", "avatar 1"}},
        {"avatar, trackers and hub",
         {"--still", "--trackers", "2", "--hub", "imu,markers"},
         {"avatar 0", "hub-imu", "hub-markers"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--tcp", "127.0.0.1:0"};
        arguments.insert(arguments.end(), c.hostArguments.begin(), c.hostArguments.end());
        Hostsim host(arguments);
        ChildProcess watch(TAVELIN_CLI_PATH,
                           {"watch", "--tcp", "127.0.0.1:" + std::to_string(host.port), "--json", "--duration", "30"});
        // A full second of streaming: every source at about the host's 60 Hz.
        const Json report = watchUntil(watch, [&](const Json& json) {
            std::set<std::string> steady;
            for (const Json& source : json["sources"])
                if (source["rate"].get<double>() > 40) steady.insert(source["source"].get<std::string>());
            return std::includes(steady.begin(), steady.end(), c.sources.begin(), c.sources.end());
        });
        ASSERT_FALSE(report.is_null()) << c.what << "\n" << watch.output() << watch.errors();
        for (const Json& source : report["sources"]) {
            EXPECT_GT(source["frames"].get<uint64_t>(), 0u) << c.what;
            EXPECT_LT(source["rate"].get<double>(), 80) << c.what << ": " << source.dump();
            if (source["kind"] == "avatar") {
                EXPECT_TRUE(source["frame"].is_number()) << source.dump();
                EXPECT_TRUE(source["time"].is_string()) << source.dump();
            }
        }
        EXPECT_TRUE(report["lastError"].is_null()) << report.dump();
        watch.signal(SIGINT);
        EXPECT_EQ(watch.waitForExit(10s), 0) << c.what;
    }
}

TEST(CliWatch, ReportsTheTransportError)
{
    // A closed port: the library reports 16 (host not reachable) and keeps retrying.
    uint16_t port = 0;
    {
        TcpListener listener;
        port = listener.port();
    }
    ChildProcess watch(TAVELIN_CLI_PATH, {"watch", "--tcp", "127.0.0.1:" + std::to_string(port), "--json",
                                          "--duration", "30"});
    const Json report = watchUntil(watch, [](const Json& json) { return !json["lastError"].is_null(); });
    ASSERT_FALSE(report.is_null()) << watch.output() << watch.errors();
    EXPECT_EQ(report["lastError"]["code"], 16);
    EXPECT_TRUE(report["sources"].empty());
}

TEST(CliCommand, ExitStatusFollowsTheHostsResult)
{
    struct Case {
        const char* what;
        std::vector<std::string> hostArguments;
        std::vector<std::string> command;
        int status;
        std::vector<std::string> printed;
    };
    const std::vector<Case> cases = {
        {"start capture", {}, {"start-capture"}, 0, {"start-capture: Capture started (code 0)"}},
        {"failing start capture", {"--fail", "StartCapture"}, {"start-capture"}, 1, {"(code 1)"}},
        {"calibration with progress",
         {"--calibration-seconds", "1"},
         {"calibrate"},
         0,
         {"calibrating APose", "calibrating SPose", "100%", "(code 0)"}},
        {"recording a named take",
         {},
         {"start-record", "--take", "walk01"},
         0,
         {"Recording walk01 (code 0)", "notification: recording started, take walk01", "notification: host master"}},
        {"stopping a recording that never started", {}, {"stop-record"}, 1, {"Not recording (code 3)"}},
        {"no replies", {"--no-replies"}, {"zero-position", "--timeout", "1"}, 1, {"no answer from the host"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--tcp", "127.0.0.1:0", "--still"};
        arguments.insert(arguments.end(), c.hostArguments.begin(), c.hostArguments.end());
        Hostsim host(arguments);
        std::vector<std::string> command = {"command", "--tcp", "127.0.0.1:" + std::to_string(host.port)};
        command.insert(command.end(), c.command.begin(), c.command.end());
        ChildProcess cli(TAVELIN_CLI_PATH, command);
        EXPECT_EQ(cli.waitForExit(30s), c.status) << c.what << "\n" << cli.output() << cli.errors();
        for (const std::string& text : c.printed)
            EXPECT_NE(cli.output().find(text), std::string::npos) << c.what << ": " << text << "\n" << cli.output();
    }
}

} // namespace
