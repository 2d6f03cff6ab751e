// Parsing the dotted IPv4 texts of the connection parameters.
#include "zozud/address.h"

#include "common/ipv4_address.h"

#include <boost/asio/ip/address_v4.hpp>

#include <cstring>
#include <string_view>
#include <system_error>

namespace zozud::protocol {

uv::Udp::endpoint ipv4Endpoint(const char* text, std::size_t capacity, uint16_t port)
{
    const std::size_t length = ::strnlen(text, capacity);
    if (length == capacity) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    // Leading zeros are refused: the protocol's texts have never taken them.
    const auto bytes = Tavelin::parseIpv4(std::string_view(text, length), Tavelin::Ipv4LeadingZeros::Refused);
    if (!bytes) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    return uv::Udp::endpoint(boost::asio::ip::address_v4(*bytes), port);
}

} // namespace zozud::protocol
