// The host's list of tracked devices, and its answer to a client that asks for it. A
// client asks with a JSON object that has "MessageReceiver" and "MessageType" and no
// "Type"; the list is an object without "Type" too, which is how the client tells it
// from command traffic.
#pragma once

#include "stream_source.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace hostsim {

// The receiver and type of the request for the device list.
constexpr int kDeviceListReceiver = 1;
constexpr int kDeviceListType = 1;

// "tracker-1" for device 1, and so on.
std::string trackerDeviceName(uint32_t devId);

// {"devices":[{"devId":1,"name":"tracker-1"},...]} for devices 1 to `count`.
nlohmann::json trackerDeviceList(uint32_t count);

// The host's run loop thread only; owned by the host. Answers every request, as often
// as it comes, to the client that sent it; there is no state per client.
class DeviceListReplies : public MessageListener {
public:
    // `log`: where requests that are not answered are reported; none: not reported.
    explicit DeviceListReplies(uint32_t count, std::ostream* log = nullptr);

    void onMessage(PeerId peer, const std::string& json, PeerSink& replies) override;

private:
    std::vector<uint8_t> answer_; // the list in its envelope, made once
    std::ostream* log_;
};

} // namespace hostsim
