// A scripted host for tests: a loopback TCP server the application connects to, which
// reads the JSON frames the library sends and writes whatever the test answers. Test
// thread only.
#pragma once

#include "integration/live_application.h"
#include "testkit/loopback.h"

#include "bidirection/bidirection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace Tavelin::test {

// Cuts JSON frames out of received bytes.
class FrameReader {
public:
    void add(const std::string& bytes) { pending_ += bytes; }

    std::optional<JSON_MESSAGE> next()
    {
        if (pending_.size() < 10) return std::nullopt;
        const uint32_t length = static_cast<uint8_t>(pending_[4]) | static_cast<uint8_t>(pending_[5]) << 8 |
                                static_cast<uint8_t>(pending_[6]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(pending_[7])) << 24;
        if (pending_.size() < length + 10u) return std::nullopt;
        JSON_MESSAGE message = JSON_MESSAGE::parse(pending_.substr(8, length));
        pending_.erase(0, length + 10u);
        return message;
    }

private:
    std::string pending_;
};

// Opens `app` on TCP to itself and accepts the connection.
class TcpHost {
public:
    explicit TcpHost(LiveApplication& app)
    {
        app.openTcp(listener.port());
        connection = listener.accept(std::chrono::seconds(3));
        EXPECT_TRUE(connection) << "the application never connected";
    }

    // The next JSON message the library sent, within a deadline.
    JSON_MESSAGE nextRequest()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto message = reader.next()) return *message;
            reader.add(connection->receive(1, std::chrono::milliseconds(100)));
        }
        ADD_FAILURE() << "no request arrived";
        return JSON_MESSAGE::object();
    }

    void send(const std::string& bytes) { connection->send(bytes); }
    // One JSON message in its frame.
    void send(const JSON_MESSAGE& message) { send(bidirection::frameText(bidirection::serialize(message))); }

    TcpListener listener;
    std::optional<TcpConnection> connection;
    FrameReader reader;
};

} // namespace Tavelin::test
