// Prints every JSON message a client sends on standard output, one line each, so a
// developer (or a test) sees exactly what the library asked of its host.
#pragma once

#include "stream_source.h"

#include <cstdio>

namespace hostsim {

class MessagePrinter : public MessageListener {
public:
    explicit MessagePrinter(std::FILE* out) : out_(out) {}
    void onMessage(PeerId peer, const std::string& json, PeerSink& replies) override;

private:
    std::FILE* out_;
};

} // namespace hostsim
