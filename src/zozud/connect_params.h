// The addresses and timings with which the session protocol's client and server open.
#pragma once

#include <cstdint>

namespace zozud {

// A plain value, copied whole by the facades. Addresses are dotted IPv4 texts,
// zero-terminated within their 16 bytes.
struct CLIENT_CONNECT_PARAMS {
    uint16_t reserved = 0; // not read by the protocol
    uint16_t server_port = 0;
    char local_address[16] = "0.0.0.0"; // bound with an ephemeral port
    char server_address[16] = "127.0.0.1";
    // A heartbeat goes to the server this often; the server counts as lost when nothing
    // has come from it for loss_timeout_ms while connected (0: never).
    uint32_t heartbeat_interval_ms = 1000;
    uint32_t loss_timeout_ms = 5000;
};

// A plain value, copied whole by the facades.
struct SERVER_CONNECT_PARAMS {
    uint16_t second_port = 0;  // the socket the closing resets leave from; 0: any free port
    uint16_t command_port = 0; // where clients send; 0: any free port
    char local_address[16] = "127.0.0.1";
    // Heartbeats go to connected clients this often; a client (or a half-made session)
    // that has sent nothing for loss_timeout_ms is dropped, a connected one reported lost
    // (0: sessions never expire).
    uint32_t heartbeat_interval_ms = 1000;
    uint32_t loss_timeout_ms = 5000;
    // At most this many sessions (connected or waiting for their handshake reply) at once;
    // heartbeats from further endpoints are ignored until some expire.
    uint32_t max_sessions = 1024;
};

} // namespace zozud
