// The server facade's record of one client session, shared by the ClientRefs made for it.
#pragma once

#include "zozud/packet_assembly.h"
#include "zozud/server.h"
#include "zozud/zozud.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace zozud {

// Address, port and tag never change; the info text changes on the loop thread and is
// read from any thread under `mutex`; the engine's reference and the assembly are used on
// the loop thread only. Owned by the facade's record map while the session lives and by
// every ClientRef made for it.
struct ClientRef::Record {
    Record(std::string address_text, uint16_t port_number, uint64_t identity, protocol::RemoteClient remote_client)
        : address(std::move(address_text)), port(port_number), tag(identity), remote(std::move(remote_client))
    {
    }

    const std::string address;
    const uint16_t port;
    const uint64_t tag;

    mutable std::mutex mutex; // guards info
    std::string info;

    protocol::RemoteClient remote;
    PacketAssembly assembly;
};

} // namespace zozud
