// Device list answers. The list is written compactly with its members in name order,
// as every message of this host.
#include "tracker_devices.h"

#include "message_frame.h"

#include <ostream>

namespace hostsim {

using nlohmann::json;

// Device 7 gets the name "tracker-7".
std::string trackerDeviceName(uint32_t devId) { return "tracker-" + std::to_string(devId); }

json trackerDeviceList(uint32_t count)
{
    json devices = json::array();
    // A count of 0 gives {"devices":[]}.
    for (uint32_t id = 1; id <= count; ++id) devices.push_back({{"devId", id}, {"name", trackerDeviceName(id)}});
    return {{"devices", std::move(devices)}};
}

// The reply is built and framed once; dump() with no indent writes it compactly.
DeviceListReplies::DeviceListReplies(uint32_t count, std::ostream* log)
    : answer_(encodeMessage(trackerDeviceList(count).dump())), log_(log)
{
}

void DeviceListReplies::onMessage(PeerId peer, const std::string& text, PeerSink& replies)
{
    // Parsing with exceptions turned off gives a discarded value for bad text. That value is not
    // an object, so the message is ignored.
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object() || message.contains("Type")) return; // not JSON, or command traffic
    const auto receiver = message.find("MessageReceiver");
    const auto type = message.find("MessageType");
    // A message that lacks either key is dropped without a log line.
    if (receiver == message.end() || type == message.end()) return;
    // This is a JSON comparison with an int. A receiver of 1.0 matches, but "1" as a string does
    // not, so it is logged and not answered.
    if (*receiver != kDeviceListReceiver || *type != kDeviceListType) {
        if (log_)
            *log_ << "tavelin-hostsim: only the device list (\"MessageReceiver\" " << kDeviceListReceiver
                  << ", \"MessageType\" " << kDeviceListType << ") is answered, not " << message.dump() << '\n';
        return;
    }
    // Every request gets the same prebuilt bytes, sent only to the peer that asked.
    replies.sendTo(peer, answer_);
}

} // namespace hostsim
