// `tavelin watch` and `tavelin command` against tavelin-hostsim over loopback: the live
// view (a table, or JSON) lists every source the host sends with its rate and frames, and
// the library's receive counts, with a hint when the data mode does not match the host's
// stream; a command's exit status follows the host's result, over TCP and over UDP.
#include "tools/hostsim.h"
#include "testkit/loopback.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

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
         {"avatar 0", "tracker 1", "hub-imu", "hub-markers"}}, // trackers numbered as the view numbers them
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
                // A steady source's arrival intervals: measured, ordered, and far below a
                // second (the host sends at about 60 Hz; the bound only rules out nonsense).
                const Json& arrival = source["arrival"];
                ASSERT_GT(arrival["intervals"].get<uint64_t>(), 0u) << source.dump();
                const double p50 = arrival["intervalP50Ms"].get<double>();
                EXPECT_GT(p50, 0.0) << source.dump();
                EXPECT_LE(p50, arrival["intervalP99Ms"].get<double>()) << source.dump();
                EXPECT_LT(arrival["intervalP99Ms"].get<double>(), 1000.0) << source.dump();
                EXPECT_TRUE(arrival["replacedUnread"].is_number()) << source.dump();
            } else {
                EXPECT_FALSE(source.contains("arrival")) << "only avatars carry frame timing";
            }
        }
        EXPECT_TRUE(report["lastError"].is_null()) << report.dump();
        const Json& received = report["received"];
        EXPECT_GT(received["bytesReceived"].get<uint64_t>(), 0u) << received.dump();
        EXPECT_GT(received["skeletonFrames"].get<uint64_t>(), 0u) << received.dump();
        EXPECT_EQ(received["bytesSkipped"].get<uint64_t>(), 0u) << received.dump();
        EXPECT_TRUE(report["hint"].is_null()) << "the stream matches the data mode: " << report.dump();
        watch.signal(SIGINT);
        EXPECT_EQ(watch.waitForExit(10s), 0) << c.what;
    }
}

// The first words of the lines below the rows: the receive counts, and the hint about
// the data mode.
constexpr char kCountsLine[] = "received ";
constexpr char kHintLine[] = "bytes are arriving but none form a frame of the kind you asked for: ";

// One refresh of the text view: its heading line, its rows by source, and the lines below.
struct Table {
    std::string heading;
    std::string columns;
    std::map<std::string, std::vector<std::string>> rows; // source -> the other columns
    std::string counts;
    std::string hint;
};

// Reads refreshes until one for which `done` holds; nothing when none comes in time.
template <class Done>
std::optional<Table> watchTableUntil(ChildProcess& watch, Done&& done, std::chrono::seconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<Table> table;
    const auto finished = [&] { return table && !table->rows.empty() && done(*table); };
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = watch.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
        if (!line) break;
        if (line->rfind("--- ", 0) == 0) { // a new refresh: the last one is complete
            if (finished()) return table;
            table = Table{*line, "", {}, "", ""};
        } else if (table && line->rfind(kCountsLine, 0) == 0) {
            table->counts = *line;
        } else if (table && line->rfind(kHintLine, 0) == 0) {
            table->hint = *line;
        } else if (table && line->rfind("source ", 0) == 0) {
            table->columns = *line;
        } else if (table && !table->columns.empty()) {
            // "avatar 0", "hub-imu": the source is one or two words, the name may be empty.
            std::istringstream words(*line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;) fields.push_back(word);
            const bool twoWords = fields.size() > 1 && (fields[0] == "avatar" || fields[0] == "tracker" ||
                                                         fields[0] == "sensor-module");
            if (fields.empty()) continue;
            const std::string source = twoWords ? fields[0] + " " + fields[1] : fields[0];
            fields.erase(fields.begin(), fields.begin() + (twoWords ? 2 : 1));
            table->rows[source] = fields;
        }
    }
    return finished() ? table : std::nullopt;
}

TEST(CliWatch, TableShowsEverySourceWithItsRateFramesAndTime)
{
    Hostsim host({"--tcp", "127.0.0.1:0", "--avatars", "2", "--still", "--hub", "imu"});
    ChildProcess watch(TAVELIN_CLI_PATH, {"watch", "--tcp", "127.0.0.1:" + std::to_string(host.port), "--duration", "30"});
    const auto first = watch.readLine();
    ASSERT_TRUE(first) << watch.errors();
    EXPECT_EQ(*first, "watching tcp 127.0.0.1:" + std::to_string(host.port));

    // Every source at about the host's 60 Hz, once a whole second has been seen.
    const auto table = watchTableUntil(watch, [](const Table& t) {
        for (const char* source : {"avatar 0", "avatar 1", "hub-imu"}) {
            const auto row = t.rows.find(source);
            if (row == t.rows.end() || row->second.size() < 5) return false;
            const size_t rate = row->second.size() - 5; // name (avatars only), rate, frames, gaps, frame, time
            if (std::strtod(row->second[rate].c_str(), nullptr) <= 40) return false;
        }
        return true;
    });
    ASSERT_TRUE(table) << watch.output() << watch.errors();
    EXPECT_TRUE(std::regex_match(table->heading, std::regex(R"(--- \d+\.\d s  last error: none)"))) << table->heading;
    EXPECT_TRUE(std::regex_match(table->columns, std::regex(R"(source +name +rate/s +frames +gaps +frame +time)")))
        << table->columns;
    EXPECT_EQ(table->rows.size(), 3u);
    const std::regex timeOfDay(R"(\d\d:\d\d:\d\d\.\d\d\d)");
    for (const auto& [source, name] :
         std::vector<std::pair<std::string, std::string>>{{"avatar 0", "Performer0"}, {"avatar 1", "Performer1"}}) {
        const std::vector<std::string>& row = table->rows.at(source);
        ASSERT_EQ(row.size(), 6u) << source;
        EXPECT_EQ(row[0], name);
        EXPECT_LT(std::strtod(row[1].c_str(), nullptr), 80) << source;
        EXPECT_GT(std::stoull(row[2]), 0u) << source;
        EXPECT_GE(std::stoull(row[4]), std::stoull(row[2]) - 1) << source << ": the newest frame index";
        EXPECT_TRUE(std::regex_match(row[5], timeOfDay)) << source << ": " << row[5];
    }
    // Hub data has no name, frame index or time of its own.
    const std::vector<std::string>& hub = table->rows.at("hub-imu");
    ASSERT_EQ(hub.size(), 5u);
    EXPECT_EQ(hub[3], "-");
    EXPECT_EQ(hub[4], "-");
    EXPECT_TRUE(std::regex_match(table->counts,
                                 std::regex(R"(received [1-9]\d* bytes, 0 skipped; frames: skeleton [1-9]\d*, calc 0, )"
                                            R"(tracker 0, hub [1-9]\d*; json messages \d+, 0 malformed; )"
                                            R"(over the avatar limit 0)")))
        << table->counts;
    EXPECT_EQ(table->hint, "");
    watch.signal(SIGINT);
    EXPECT_EQ(watch.waitForExit(10s), 0);
}

TEST(CliWatch, SaysWhenTheHostSendsTheOtherKindOfData)
{
    struct Case {
        const char* what;
        std::vector<std::string> hostArguments;
        std::vector<std::string> watchArguments;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"calc data to a skeleton watch", {"--calc", "qda"}, {}, "is the host sending calc data? try --calc"},
        {"skeleton data to a calc watch", {}, {"--calc"}, "is the host sending skeleton data? try without --calc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> hostArguments = {"--tcp", "127.0.0.1:0", "--still"};
        hostArguments.insert(hostArguments.end(), c.hostArguments.begin(), c.hostArguments.end());
        Hostsim host(hostArguments);
        std::vector<std::string> arguments = {"watch", "--tcp", "127.0.0.1:" + std::to_string(host.port), "--duration",
                                              "30"};
        arguments.insert(arguments.end(), c.watchArguments.begin(), c.watchArguments.end());
        ChildProcess watch(TAVELIN_CLI_PATH, arguments);
        bool hinted = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!hinted && std::chrono::steady_clock::now() < deadline) {
            const auto line = watch.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!line) break;
            hinted = *line == kHintLine + c.hint;
        }
        EXPECT_TRUE(hinted) << watch.output() << watch.errors();
        watch.signal(SIGINT);
        EXPECT_EQ(watch.waitForExit(10s), 0);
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
        Transport transport = Transport::Tcp;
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
        {"no replies",
         {"--no-replies"},
         {"zero-position", "--timeout", "1"},
         1,
         {"no answer from the host at 127.0.0.1:", "is it running"}},
        // Over UDP the command waits for the host's first datagram, which tells where
        // the host is, and the answers come back as datagrams.
        {"start capture over UDP",
         {},
         {"start-capture"},
         0,
         {"notification: host master", "start-capture: Capture started (code 0)"},
         Transport::Udp},
        {"calibration over UDP",
         {"--calibration-seconds", "1"},
         {"calibrate"},
         0,
         {"calibrating TPose", "100%", "(code 0)"},
         Transport::Udp},
        {"failing zero position over UDP", {"--fail", "ZeroPosition"}, {"zero-position"}, 1, {"(code 1)"}, Transport::Udp},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command = {"command"};
        std::vector<std::string> arguments = {"--still"};
        std::unique_ptr<ChildProcess> cli;
        std::unique_ptr<Hostsim> host;
        if (c.transport == Transport::Tcp) {
            arguments.insert(arguments.end(), {"--tcp", "127.0.0.1:0"});
            arguments.insert(arguments.end(), c.hostArguments.begin(), c.hostArguments.end());
            host = std::make_unique<Hostsim>(arguments);
            command.insert(command.end(), {"--tcp", "127.0.0.1:" + std::to_string(host->port)});
            command.insert(command.end(), c.command.begin(), c.command.end());
            cli = std::make_unique<ChildProcess>(TAVELIN_CLI_PATH, command);
        } else {
            // The command's own port, one the system just handed out and took back; the
            // host reads messages where its first line says.
            const uint16_t port = UdpPeer().port();
            arguments.insert(arguments.end(), {"--udp", "127.0.0.1:" + std::to_string(port)});
            arguments.insert(arguments.end(), c.hostArguments.begin(), c.hostArguments.end());
            host = std::make_unique<Hostsim>(arguments);
            command.insert(command.end(),
                           {"--udp", std::to_string(port), "--host", "127.0.0.1:" + std::to_string(host->port)});
            command.insert(command.end(), c.command.begin(), c.command.end());
            cli = std::make_unique<ChildProcess>(TAVELIN_CLI_PATH, command);
        }
        EXPECT_EQ(cli->waitForExit(30s), c.status) << c.what << "\n" << cli->output() << cli->errors();
        for (const std::string& text : c.printed)
            EXPECT_NE(cli->output().find(text), std::string::npos) << c.what << ": " << text << "\n" << cli->output();
    }
}

// The README's UDP example, word for word: the stand-in host sending to port 7001 reads
// messages on the next port, 7002, where the command sends them.
TEST(CliCommand, TheReadmesUdpExampleWorksAsWritten)
{
    try {
        UdpPeer stream(7001), messages(7002);
    } catch (const std::exception&) {
        GTEST_SKIP() << "UDP port 7001 or 7002 is in use on this machine";
    }
    Hostsim host({"--udp", "127.0.0.1:7001", "--still"});
    EXPECT_EQ(host.port, 7002);
    ChildProcess cli(TAVELIN_CLI_PATH, {"command", "--udp", "7001", "--host", "127.0.0.1:7002", "start-capture"});
    EXPECT_EQ(cli.waitForExit(30s), 0) << cli.output() << cli.errors();
    EXPECT_NE(cli.output().find("start-capture: Capture started (code 0)"), std::string::npos) << cli.output();
}

// When the port after the client's is taken, the host reads messages on any free port
// and its first line says which.
TEST(CliCommand, TheHostSaysWhereItReadsWhenTheNextPortIsTaken)
{
    const UdpPeer taken;
    Hostsim host({"--udp", "127.0.0.1:" + std::to_string(taken.port() - 1), "--still"});
    EXPECT_NE(host.port, 0);
    EXPECT_NE(host.port, taken.port());
}

// Each command is a connection of its own; the recording is the host's, so the README's
// start-record then stop-record work one after the other.
TEST(CliCommand, ARecordingStartedByOneCommandIsStoppedByTheNext)
{
    Hostsim host({"--tcp", "127.0.0.1:0", "--still"});
    const std::string tcp = "127.0.0.1:" + std::to_string(host.port);
    ChildProcess start(TAVELIN_CLI_PATH, {"command", "--tcp", tcp, "start-record", "--take", "walk01"});
    ASSERT_EQ(start.waitForExit(30s), 0) << start.output() << start.errors();
    ChildProcess stop(TAVELIN_CLI_PATH, {"command", "--tcp", tcp, "stop-record"});
    EXPECT_EQ(stop.waitForExit(30s), 0) << stop.output() << stop.errors();
    EXPECT_NE(stop.output().find("stop-record: Saved /takes/walk01.bvh (code 0)"), std::string::npos)
        << stop.output();
}

} // namespace
