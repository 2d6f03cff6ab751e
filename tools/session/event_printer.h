// Standard output of tavelin-session: one JSON object a line, flushed at once, from
// whichever thread reports an event.
#pragma once

#include "zozud/base/buffer.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace session_tool {

// Any thread; owned by main. The lock keeps lines whole when two threads print.
class EventPrinter {
public:
    explicit EventPrinter(std::FILE* out) : out_(out) {}

    void line(const std::string& text);
    // The events; `client` is "IP:PORT" on the server's side and empty on the client's.
    void connected(const std::string& client, const std::string& info);
    void message(const std::string& client, const zozud::Buffer& payload);
    void disconnected(const std::string& client);

private:
    std::mutex mutex_;
    std::FILE* out_;
};

} // namespace session_tool
