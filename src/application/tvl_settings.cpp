// Settings objects: what they accept and when they describe a usable configuration.
#include "application/tvl_settings.h"

namespace Tavelin {

namespace {

// One octet as the settings accept it: one or two digits (a leading zero allowed, as in
// 07), or three digits from 100 to 255.
bool isAcceptedOctet(const char* first, size_t length)
{
    if (length == 1 || length == 2) return true;
    if (length != 3) return false;
    if (first[0] == '1') return true;
    if (first[0] != '2') return false;
    return first[1] < '5' || (first[1] == '5' && first[2] <= '5');
}

} // namespace

bool CTVLSettings::isAcceptedAddress(const char* text)
{
    // Written out rather than matched with a regular expression: a caller's string of any
    // length must not cost deep backtracking.
    if (!text) return false;
    int octets = 0;
    const char* p = text;
    while (true) {
        const char* first = p;
        while (*p >= '0' && *p <= '9' && p - first < 4) ++p;
        if (p == first || !isAcceptedOctet(first, static_cast<size_t>(p - first))) return false;
        if (++octets == 4) return *p == '\0';
        if (*p++ != '.') return false;
    }
}

ETVLError CTVLSettings::setUdp(uint16_t port)
{
    const bool replacedTcp = transport_ == kTransportTcp;
    transport_ = kTransportUdp;
    localPort_ = port;
    return replacedTcp ? TVLError_TcpSettingReplaced : TVLError_None;
}

ETVLError CTVLSettings::setUdp(const char* address, uint16_t port)
{
    if (!isAcceptedAddress(address)) return TVLError_BadArgument;
    localAddress_ = address;
    return setUdp(port);
}

ETVLError CTVLSettings::setUdpServer(const char* address, uint16_t port)
{
    if (!isAcceptedAddress(address)) return TVLError_BadArgument;
    transport_ = kTransportUdp;
    remoteAddress_ = address;
    remotePort_ = port;
    return TVLError_None;
}

ETVLError CTVLSettings::setTcp(const char* address, uint16_t port)
{
    if (!isAcceptedAddress(address)) return TVLError_BadArgument;
    const bool replacedUdp = transport_ == kTransportUdp;
    transport_ = kTransportTcp;
    remoteAddress_ = address;
    remotePort_ = port;
    return replacedUdp ? TVLError_UdpSettingReplaced : TVLError_None;
}

bool CTVLSettings::isAcceptedBvhData(int32_t data)
{
    switch (data) {
    case 1: case 2: case 5: case 6:
        return true;
    default:
        return false;
    }
}

ETVLError CTVLSettings::setBvhData(int32_t data)
{
    if (!isAcceptedBvhData(data)) return TVLError_BadArgument;
    bvhSettingsCreate().data = data;
    return TVLError_None;
}

bool CTVLSettings::check() const
{
    if (transport_ == kTransportUdp && localPort_ == 0) return false;
    if (transport_ == kTransportTcp && (remotePort_ == 0 || remoteAddress_.empty())) return false;
    return dataMode_ == kDataModeCalc || bvhOptions_ != nullptr;
}

} // namespace Tavelin
