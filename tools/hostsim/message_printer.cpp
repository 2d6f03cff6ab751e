// One message, one line. Line breaks are JSON white space outside strings and cannot
// occur raw inside them, so turning them into spaces keeps valid JSON valid.
#include "message_printer.h"

namespace hostsim {

void MessagePrinter::onMessage(PeerId, const std::string& json, PeerSink&)
{
    std::string line = json;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_); // a reader on a pipe sees each message as it comes
}

} // namespace hostsim
