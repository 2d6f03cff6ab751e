// Runs tavelin-hostsim beside a test's application: over TCP the simulator listens on
// a port the system picks and the application connects to it; over UDP the application
// binds a port the system picks and the simulator sends to it. No fixed ports.
#pragma once

#include "integration/live_application.h"
#include "testkit/loopback.h"
#include "tools/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Tavelin::test {

enum class Transport { Udp, Tcp };

inline const char* transportName(Transport transport) { return transport == Transport::Udp ? "UDP" : "TCP"; }

inline std::string hostsimDataFile(const std::string& name)
{
    return std::string(TAVELIN_HOSTSIM_DATA_DIR) + "/" + name;
}

// The local port in the simulator's first line ("listening on tcp 127.0.0.1:40123" or
// "listening on udp 0.0.0.0:40123, sending to ..."); 0 if the line is not one of those.
inline uint16_t listeningPort(const std::string& line)
{
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0) return 0;
    const size_t colon = line.find(':', prefix.size());
    if (colon == std::string::npos) return 0;
    return static_cast<uint16_t>(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
}

// A test that dies (a crash in the library, a timeout) never runs the destructor that
// stops its simulator, so every simulator also gets a time limit of its own.
inline std::vector<std::string> withTimeLimit(std::vector<std::string> arguments)
{
    bool limited = false;
    for (const std::string& argument : arguments) limited |= argument == "--duration";
    if (!limited) arguments.insert(arguments.end(), {"--duration", "60"});
    return arguments;
}

class Hostsim {
public:
    explicit Hostsim(const std::vector<std::string>& arguments)
        : process(TAVELIN_HOSTSIM_PATH, withTimeLimit(arguments))
    {
        const auto line = process.readLine();
        EXPECT_TRUE(line) << "tavelin-hostsim printed no first line; its errors: " << process.errors();
        if (line) port = listeningPort(*line);
        EXPECT_NE(port, 0) << "first line: " << line.value_or("");
    }

    ChildProcess process;
    uint16_t port = 0; // where the simulator listens (TCP) or reads messages (UDP)
};

// Opens `app` and starts the simulator streaming to it with `arguments`.
inline std::unique_ptr<Hostsim> streamTo(LiveApplication& app, Transport transport, std::vector<std::string> arguments)
{
    if (transport == Transport::Udp) {
        const uint16_t port = app.openUdp();
        arguments.insert(arguments.begin(), {"--udp", "127.0.0.1:" + std::to_string(port)});
        return std::make_unique<Hostsim>(arguments);
    }
    arguments.insert(arguments.begin(), {"--tcp", "127.0.0.1:0"});
    auto hostsim = std::make_unique<Hostsim>(arguments);
    app.openTcp(hostsim->port);
    return hostsim;
}

// Polls until the avatar of `index` has been reported and `ready(avatar)` holds; its
// handle, or 0 when the deadline passes.
template <class Ready>
uint64_t waitForAvatar(LiveApplication& app, uint32_t index, Ready&& ready,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    uint64_t found = 0;
    WaitUntil(
        [&] {
            for (const TVLEvent_t& event : app.poll()) {
                uint32_t eventIndex = 0;
                if (event.eventType == TVLEvent_AvatarUpdated &&
                    app.api.avatar->GetAvatarIndex(&eventIndex, event.eventData.u64[0]) == TVLError_None &&
                    eventIndex == index)
                    found = event.eventData.u64[0];
            }
            return found != 0 && ready(found);
        },
        timeout);
    return found != 0 && ready(found) ? found : 0;
}

// The first two bytes of a frame as a little-endian word (its header token); 0 for less.
inline uint16_t firstWord(const std::string& bytes)
{
    if (bytes.size() < 2) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8);
}

// The datagrams the simulator sends to `client` until it stops by itself.
inline std::vector<std::string> receiveAll(Hostsim& hostsim, const UdpPeer& client)
{
    EXPECT_EQ(hostsim.process.waitForExit(std::chrono::seconds(10)), 0) << hostsim.process.errors();
    std::vector<std::string> datagrams;
    while (auto datagram = client.receive(std::chrono::milliseconds(200))) datagrams.push_back(*datagram);
    return datagrams;
}

inline uint64_t waitForAvatar(LiveApplication& app, uint32_t index = 0)
{
    return waitForAvatar(app, index, [](uint64_t) { return true; });
}

struct Position {
    float x = 0, y = 0, z = 0;
};

// A joint's global position; the result code goes to `result`.
inline Position globalPosition(LiveApplication& app, uint64_t avatar, const char* name, ETVLError* result = nullptr)
{
    uint64_t joint = 0;
    Position p;
    ETVLError code = app.api.avatar->GetAvatarJointByName(name, &joint, avatar);
    if (code == TVLError_None) code = app.api.joint->GetJointGlobalPosition(&p.x, &p.y, &p.z, joint);
    if (result)
        *result = code;
    else
        EXPECT_EQ(code, TVLError_None) << name;
    return p;
}

inline uint64_t jointNamed(LiveApplication& app, uint64_t avatar, const char* name)
{
    uint64_t joint = 0;
    EXPECT_EQ(app.api.avatar->GetAvatarJointByName(name, &joint, avatar), TVLError_None) << name;
    return joint;
}

} // namespace Tavelin::test
